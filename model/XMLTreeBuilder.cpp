/*
 * Produces XML text in two ways that share one format. XMLTreeBuilder grows a pugixml document in
 * memory, tracks the insertion point in m_toAdd and serialises the nodes on request; XMLDataWriter
 * appends bytes straight to a buffer and keeps the names of open elements in m_open. Both begin
 * each element on a new line, order attributes with attributeNameLess and write the attribute
 * values they are given as they stand, so callers escape them first. An element added as not empty
 * stays open for further content until closeLastOpenElement.
 */
#include "model/XMLTreeBuilder.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Paths.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Used with sizeof - 1 so that the terminating zero byte does not reach the output.
constexpr char Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The escape set over ASCII: the control characters and & ; < > ' " (U+007F is not in it);
// every unit above U+007F is in it as well.
constexpr std::array<bool, 128> asciiEscapeSet = [] {
    std::array<bool, 128> set{};
    for (int c = 0; c < 0x20; ++c)
        set[c] = true;
    for (char c : {'&', ';', '<', '>', '\'', '"'})
        set[size_t(c)] = true;
    return set;
}();

// Bytes of UTF-8 text that are copied as they are: ASCII outside the escape set.
constexpr std::array<bool, 256> plainUtf8Byte = [] {
    std::array<bool, 256> plain{};
    // Bytes from 128 up stay false, which makes appendEscapedUtf8 stop there and decode them.
    for (int c = 0; c < 128; ++c)
        plain[size_t(c)] = !asciiEscapeSet[size_t(c)];
    return plain;
}();

inline bool inEscapeSet(char16_t c)
{
    // The range test comes first because the table has only 128 entries.
    return c >= 128 || asciiEscapeSet[c];
}

// The reference written for one unit of the escape set; numeric ones are built in buffer.
inline QByteArrayView entityFor(char16_t c, char (&buffer)[8])
{
    // The result points into a literal or into buffer, so the caller's buffer must outlive its
    // use.
    switch (c) {
    case u'"':
        return QByteArrayView("&quot;", 6);
    case u'\'':
        return QByteArrayView("&apos;", 6);
    case u'&':
        return QByteArrayView("&amp;", 5);
    case u'<':
        return QByteArrayView("&lt;", 4);
    case u'>':
        return QByteArrayView("&gt;", 4);
    // Four hexadecimal digits fill the buffer exactly, with no terminating zero: U+00E9 gives
    // "&#x00e9;" and a line feed "&#x000a;". A character beyond the basic plane arrives as two
    // units and gives two references.
    default: {
        static constexpr char hex[] = "0123456789abcdef";
        buffer[0] = '&';
        buffer[1] = '#';
        buffer[2] = 'x';
        buffer[3] = hex[(c >> 12) & 0xF];
        buffer[4] = hex[(c >> 8) & 0xF];
        buffer[5] = hex[(c >> 4) & 0xF];
        buffer[6] = hex[c & 0xF];
        buffer[7] = ';';
        return QByteArrayView(buffer, 8);
    }
    }
}

// Writes without a bounds check and returns the position after the last unit; escapedString has
// sized the target beforehand.
inline char16_t *putLatin1(char16_t *out, QByteArrayView text)
{
    for (char c : text)
        *out++ = char16_t(c);
    return out;
}

#ifndef NDEBUG
// What the builder is given must already be escaped: ASCII, no raw "<" or double quote, and
// every "&" beginning a reference.
bool isEscapedText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 128 || c == u'<' || c == u'"')
            return false;
        if (c == u'&') {
            // Asks only for a later ";" with something in between: "&;" fails, while the name
            // itself is not looked up.
            const qsizetype semicolon = text.indexOf(u';', i);
            if (semicolon < 0 || semicolon == i + 1)
                return false;
        }
    }
    return true;
}
#define VQ_CHECK_ESCAPED(text) VQ_ASSERT(isEscapedText(text), "XML value or text given unescaped")
#else
// Here the argument is not evaluated, so an argument must have no side effects.
#define VQ_CHECK_ESCAPED(text) ((void)0)
#endif

void appendPCData(pugi::xml_node parent, const QString &text)
{
    // set_value takes a zero-terminated string and copies it, so the bytes may go when this
    // returns.
    const QByteArray utf8 = text.toUtf8();
    parent.append_child(pugi::node_pcdata).set_value(utf8.constData());
}

}  // namespace

XMLTreeBuilder::XMLTreeBuilder(const QString &name, const platform::Dictionary &attributes, bool isEmpty)
    : m_treeRef(std::make_shared<pugi::xml_document>())
{
    // Appended before the root so that it comes first in the output.
    m_treeRef->append_child(pugi::node_declaration).set_name("xml");
    m_toAdd = *m_treeRef;
    m_toAdd = appendElement(m_toAdd, name, attributes, isEmpty);
}

// Leaves m_toAdd alone; each caller decides whether the new element becomes the insertion point.
pugi::xml_node XMLTreeBuilder::appendElement(pugi::xml_node parent, const QString &name,
                                             const platform::Dictionary &attributes, bool isEmpty)
{
    // The line feed is a real text node of the parent, placed before the element; VQXMLTree
    // reports it as whitespace.
    parent.append_child(pugi::node_pcdata).set_value("\n");
    const QByteArray utf8Name = name.toUtf8();
    pugi::xml_node element = parent.append_child(utf8Name.constData());

    // Sorted once here, so the tree and the file agree on the order.
    std::vector<const platform::Dictionary::Entry *> sorted;
    sorted.reserve(size_t(attributes.count()));
    for (const platform::Dictionary::Entry &entry : attributes)
        sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto *a, const auto *b) { return XMLDataWriter::attributeNameLess(a->first, b->first); });
    for (const platform::Dictionary::Entry *entry : sorted) {
        const QString value = entry->second.toString();
        VQ_CHECK_ESCAPED(value);
        const QByteArray utf8Key = entry->first.toUtf8();
        const QByteArray utf8Value = value.toUtf8();
        element.append_attribute(utf8Key.constData()).set_value(utf8Value.constData());
    }
    // The mark is kept outside the tree, keyed by the node's address. A childless element without
    // it is written as "<a></a>" and one with it as "<a/>".
    if (isEmpty)
        m_emptyElements.insert(element.internal_object());
    return element;
}

// Guards the methods that take an explicit parent: the ref must share this builder's document and
// be an element or the document node, otherwise an exception is thrown before the tree changes.
pugi::xml_node XMLTreeBuilder::ownNode(const VQXMLTreeRef &ref) const
{
    // Nodes of another document would be changed behind their owner's back.
    if (ref.isNull() || ref.document.get() != m_treeRef.get() ||
        (ref.node.type() != pugi::node_element && ref.node.type() != pugi::node_document)) {
        throw platform::Exception(platform::InvalidArgumentException,
                                  QStringLiteral("XMLTreeBuilder: the parent is not an element of this tree"));
    }
    return ref.node;
}

// An empty element does not become the insertion point, so the next element added is its sibling;
// after any other, the next one is its child.
VQXMLTreeRef XMLTreeBuilder::addElementNamed(const QString &name, const platform::Dictionary &attributes, bool isEmpty)
{
    pugi::xml_node element = appendElement(m_toAdd, name, attributes, isEmpty);
    if (!isEmpty)
        m_toAdd = element;
    return VQXMLTreeRef{m_treeRef, element};
}

// A non-empty element moves the insertion point here from wherever it was, so later
// addElementNamed calls continue inside this element.
VQXMLTreeRef XMLTreeBuilder::addElementNamedToTree(const QString &name, const platform::Dictionary &attributes,
                                                   bool isEmpty, const VQXMLTreeRef &toTree)
{
    pugi::xml_node element = appendElement(ownNode(toTree), name, attributes, isEmpty);
    if (!isEmpty)
        m_toAdd = element;
    return VQXMLTreeRef{m_treeRef, element};
}

void XMLTreeBuilder::closeLastOpenElement()
{
    // The document node has no parent, so surplus calls leave the insertion point there.
    if (pugi::xml_node parent = m_toAdd.parent())
        m_toAdd = parent;
}

void XMLTreeBuilder::addText(const QString &text, const VQXMLTreeRef &toTree)
{
    VQ_CHECK_ESCAPED(text);
    appendPCData(ownNode(toTree), text);
}

void XMLTreeBuilder::addWhitespaceToTree(const QString &text, const VQXMLTreeRef &toTree)
{
    // Unlike addText, this makes no check that the text is escaped; it is written out as given.
    appendPCData(ownNode(toTree), text);
}

void XMLTreeBuilder::addWhitespace(const QString &text)
{
    appendPCData(m_toAdd, text);
}

void XMLTreeBuilder::addReturn()
{
    m_toAdd.append_child(pugi::node_pcdata).set_value("\n");
}

// Recurses once per nesting level. Names and values go out verbatim because they came in escaped;
// escaping again would turn "&amp;" into "&amp;amp;".
void XMLTreeBuilder::appendNode(QByteArray &out, const pugi::xml_node &node) const
{
    switch (node.type()) {
    case pugi::node_declaration:
        out.append(Declaration, qsizetype(sizeof(Declaration) - 1));
        break;
    case pugi::node_pcdata:
        out.append(node.value());
        break;
    case pugi::node_element: {
        const char *name = node.name();
        out.append('<').append(name);
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            out.append(' ').append(a.name()).append("=\"", 2).append(a.value()).append('"');
        // Tested before the children, so nothing below a marked element is written.
        if (m_emptyElements.count(node.internal_object())) {
            out.append("/>", 2);
            break;
        }
        out.append('>');
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            appendNode(out, child);
        out.append("</", 2).append(name).append('>');
        break;
    }
    default:
        break;  // the builder makes no other kind of node
    }
}

QByteArray XMLTreeBuilder::xmlData() const
{
    QByteArray out;
    // Starts from the document's children because appendNode writes nothing for a document node.
    for (pugi::xml_node child = m_treeRef->first_child(); child; child = child.next_sibling())
        appendNode(out, child);
    return out;
}

bool XMLTreeBuilder::writeToPath(const QString &path) const
{
    return platform::paths::writeFileAtomically(path, xmlData());
}

VQXMLTreeRef XMLTreeBuilder::treeRef() const
{
    // The ref shares ownership, so the tree outlives the builder while a ref is held.
    return VQXMLTreeRef{m_treeRef, *m_treeRef};
}

VQXMLTreeRef XMLTreeBuilder::insertionPoint() const
{
    // A snapshot: later additions move m_toAdd but not a ref already handed out.
    return VQXMLTreeRef{m_treeRef, m_toAdd};
}

QString XMLTreeBuilder::escapedString(const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !inEscapeSet(s[first]))
        ++first;
    // Text that needs no escaping is returned as it is, with no new string built.
    if (first == n)
        return text;

    // Exact length first, then one fill: no growing appends on large libraries.
    qsizetype length = n;
    char buffer[8];
    for (qsizetype i = first; i < n; ++i) {
        // The unit itself is already counted in n, hence the - 1. For "a<é" the length is 3 + 3 +
        // 7 = 13, the size of "a&lt;&#x00e9;".
        if (inEscapeSet(s[i]))
            length += entityFor(s[i], buffer).size() - 1;
    }
    QString result(length, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    std::memcpy(out, s, size_t(first) * sizeof(char16_t));
    out += first;
    // Must make the same choices as the counting loop: the result starts uninitialized and has
    // exactly the counted room.
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = s[i];
        if (inEscapeSet(c))
            out = putLatin1(out, entityFor(c, buffer));
        else
            *out++ = c;
    }
    return result;
}

// --- XMLDataWriter ---------------------------------------------------------------------------

bool XMLDataWriter::attributeNameLess(const QString &a, const QString &b)
{
    // Case decides only between names that are otherwise equal, which gives them a fixed order:
    // "B", "a", "A" sort as "A", "a", "B".
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

void XMLDataWriter::grow(qsizetype needed)
{
    // At least doubles, so many small appends cost few reallocations. With 4000 bytes used of
    // 4096, needing 200 gives 8192; needing 10000 gives 14000.
    m_capacity = std::max(m_size + needed, std::max<qsizetype>(m_capacity * 2, 4096));
    m_out.resize(m_capacity);
    // Resizing may move the bytes, so m_data is fetched again. m_out is now longer than what has
    // been written; m_size is the true length.
    m_data = m_out.data();
}

void XMLDataWriter::appendEntity(char16_t c)
{
    char buffer[8];
    append(entityFor(c, buffer));
}

void XMLDataWriter::appendEscaped(QStringView text)
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !inEscapeSet(s[i]))
            ++i;
        if (i > start) {
            // A run of plain ASCII, narrowed straight into the buffer.
            if (i - start > m_capacity - m_size)
                grow(i - start);
            // Taken only after grow, which may have replaced m_data.
            char *d = m_data + m_size;
            for (qsizetype k = start; k < i; ++k)
                *d++ = char(s[k]);
            m_size += i - start;
        }
        if (i == n)
            break;
        // The run stopped at a unit of the escape set. The halves of a surrogate pair are escaped
        // one by one, and the reader joins them again.
        appendEntity(s[i]);
        ++i;
    }
}

void XMLDataWriter::appendEscapedUtf8(QByteArrayView utf8)
{
    const char *s = utf8.data();
    const qsizetype n = utf8.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        // The cast matters where char is signed: a byte above 127 would otherwise be a negative
        // index.
        while (i < n && plainUtf8Byte[uchar(s[i])])
            ++i;
        if (i > start)
            append(QByteArrayView(s + start, i - start));
        if (i == n)
            break;
        // An ASCII byte that ended the plain run is in the escape set, so it can be escaped
        // without decoding.
        if (uchar(s[i]) < 0x80) {
            appendEntity(char16_t(uchar(s[i])));
            ++i;
            continue;
        }
        // A run of non-ASCII bytes decodes on its own exactly as within the whole text (an
        // ASCII byte never continues a sequence), except that fromUtf8 drops a byte order mark
        // at its start: only the text's own first one goes.
        qsizetype runStart = i;
        while (i < n && uchar(s[i]) >= 0x80)
            ++i;
        if (runStart > 0) {
            // Marks at the start of a later run are written by hand: "a" followed by the bytes EF
            // BB BF gives "a&#xfeff;". The loop handles several in a row, and the run left over
            // may be empty.
            while (i - runStart >= 3 && std::memcmp(s + runStart, "\xEF\xBB\xBF", 3) == 0) {
                appendEntity(char16_t(0xFEFF));
                runStart += 3;
            }
        }
        appendEscaped(QString::fromUtf8(s + runStart, i - runStart));
    }
}

XMLDataWriter::XMLDataWriter(QByteArrayView name, const platform::Dictionary &attributes, bool isEmpty,
                             qsizetype reserve)
{
    grow(std::max<qsizetype>(reserve, 256));
    append(QByteArrayView(Declaration, qsizetype(sizeof(Declaration) - 1)));
    addElementNamed(name, attributes, isEmpty);
}

XMLDataWriter::XMLDataWriter(Fragment fragment)
{
    // No declaration and no root: elements added at this level become siblings.
    grow(std::max<qsizetype>(fragment.reserve, 256));
}

void XMLDataWriter::addElementNamed(QByteArrayView name, const platform::Dictionary &attributes, bool isEmpty)
{
    beginStartTag(name);
    std::vector<const platform::Dictionary::Entry *> sorted;
    sorted.reserve(size_t(attributes.count()));
    for (const platform::Dictionary::Entry &entry : attributes)
        sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto *a, const auto *b) { return attributeNameLess(a->first, b->first); });
    for (const platform::Dictionary::Entry *entry : sorted) {
        const QString value = entry->second.toString();
        VQ_CHECK_ESCAPED(value);
        addAttribute(entry->first.toUtf8(), value.toUtf8());
    }
    endStartTag(isEmpty);
}

// Only addAttribute calls belong between this and endStartTag, since the tag has no ">" yet. The
// name is pushed at once for the later end tag.
void XMLDataWriter::beginStartTag(QByteArrayView name)
{
    append(QByteArrayView("\n<", 2));
    append(name);
    m_open.emplace_back(name.data(), name.size());
}

// Attributes appear in the order of the calls; sorting is done by addElementNamed, so direct
// callers choose the order themselves.
void XMLDataWriter::addAttribute(QByteArrayView name, QByteArrayView escapedValue)
{
    append(' ');
    append(name);
    append(QByteArrayView("=\"", 2));
    append(escapedValue);
    append('"');
}

void XMLDataWriter::endStartTag(bool isEmpty)
{
    if (isEmpty) {
        append(QByteArrayView("/>", 2));
        // "/>" has already closed the element, so no end tag may follow.
        m_open.pop_back();
    } else {
        append('>');
    }
}

void XMLDataWriter::closeLastOpenElement()
{
    // With nothing open the call does nothing.
    if (m_open.empty())
        return;
    append(QByteArrayView("</", 2));
    append(m_open.back());
    append('>');
    m_open.pop_back();
}

QByteArray XMLDataWriter::takeWritten()
{
    QByteArray written(m_data, m_size);
    // Only the byte count is reset: the buffer and the open elements stay, so writing goes on and
    // the pieces joined in order form the whole output.
    m_size = 0;
    return written;
}

QByteArray XMLDataWriter::takeData()
{
    // End tags are written innermost first, and before the truncation below so that they are
    // included.
    while (!m_open.empty())
        closeLastOpenElement();
    m_out.truncate(m_size);
    m_data = nullptr;
    // Zero capacity sends the next write through grow, which sets m_data again.
    m_size = m_capacity = 0;
    return std::exchange(m_out, QByteArray());
}
