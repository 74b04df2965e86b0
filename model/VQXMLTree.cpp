#include "model/VQXMLTree.h"

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringTable.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Comments, processing instructions and the document type stay in the tree as nodes; references
// are left alone (parse_escapes off) so our own decoding applies. pugixml never loads a DTD or
// an external entity and never expands an internal one: a DOCTYPE is kept as text.
constexpr unsigned ParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
    pugi::parse_doctype | pugi::parse_eol | pugi::parse_wconv_attribute;

bool isXMLWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0x80;
}

bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

enum class RefKind { None, Hex, Decimal, Named };

// A well-formed reference starting at text[at] == '&': its kind, and the index of its ';'.
// Hexadecimal "&#x" + hex digits, decimal "&#" + digits, or "&" + an XML name.
RefKind scanReference(QStringView text, qsizetype at, qsizetype *semicolon)
{
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    RefKind kind;
    if (i < n && text[i] == u'#') {
        ++i;
        if (i < n && text[i] == u'x') {
            ++i;
            kind = RefKind::Hex;
            const qsizetype start = i;
            while (i < n && hexValue(text[i].unicode()) >= 0)
                ++i;
            if (i == start)
                return RefKind::None;
        } else {
            kind = RefKind::Decimal;
            const qsizetype start = i;
            while (i < n && text[i] >= u'0' && text[i] <= u'9')
                ++i;
            if (i == start)
                return RefKind::None;
        }
    } else {
        if (i >= n || !isNameStart(text[i].unicode()))
            return RefKind::None;
        kind = RefKind::Named;
        ++i;
        while (i < n && isNameChar(text[i].unicode()))
            ++i;
    }
    if (i >= n || text[i] != u';')
        return RefKind::None;
    *semicolon = i;
    return kind;
}

// The five predefined entities; 0 for any other name.
char16_t predefinedEntity(QStringView name)
{
    if (name == u"amp")
        return u'&';
    if (name == u"lt")
        return u'<';
    if (name == u"gt")
        return u'>';
    if (name == u"quot")
        return u'"';
    if (name == u"apos")
        return u'\'';
    return 0;
}

// The code point of a well-formed numeric reference (name without "&" and ";"): decimal, or
// hexadecimal of one to six digits, at most U+10FFFF. Nothing for any other.
std::optional<char32_t> numericReferenceValue(QStringView name, RefKind kind)
{
    const bool hex = kind == RefKind::Hex;
    const QStringView digits = name.mid(hex ? 2 : 1);
    if (hex && digits.size() > 6)
        return std::nullopt;
    char32_t code = 0;
    for (const QChar c : digits) {
        code = code * (hex ? 16 : 10) + char32_t(hexValue(c.unicode()));
        if (code > 0x10FFFF)
            return std::nullopt;
    }
    return code;
}

// Appends one text node's contribution under the element-text rule; answers whether anything
// (even an empty-looking unit such as U+0000) contributed.
//
// "&#x" with four digits is the writer's own form, one reference per UTF-16 unit, and gives that
// unit whatever it is. Any other numeric reference gives its character; a surrogate only as one
// half of a pair with the reference right next to it. The five entities give their character;
// everything else that looks like a reference is logged and dropped.
bool appendElementText(QString &out, const char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) {
        out += text;
        return !text.isEmpty();
    }
    // Never longer than the text: every reference is longer than what it stands for.
    out.reserve(out.size() + text.size());
    const QStringView view(text);
    bool contributed = false;
    qsizetype pos = 0;
    // Where the last decoded reference ended, when it left a high surrogate at the end of out.
    qsizetype openHighEnd = -1;
    const auto numericAt = [&](qsizetype at, qsizetype *semicolon) -> std::optional<char32_t> {
        const RefKind kind = scanReference(view, at, semicolon);
        if (kind != RefKind::Hex && kind != RefKind::Decimal)
            return std::nullopt;
        return numericReferenceValue(view.mid(at + 1, *semicolon - at - 1), kind);
    };
    while (amp >= 0) {
        qsizetype semicolon = -1;
        const RefKind kind = scanReference(view, amp, &semicolon);
        if (kind == RefKind::None) {
            amp = text.indexOf(u'&', amp + 1);  // a stray "&" stays part of the text
            continue;
        }
        if (amp > pos) {
            out += view.mid(pos, amp - pos);
            contributed = true;
        }
        const QStringView name = view.mid(amp + 1, semicolon - amp - 1);
        const bool adjacentToOpenHigh = openHighEnd == amp;
        openHighEnd = -1;
        qsizetype end = semicolon + 1;
        bool decoded = false;
        if (kind == RefKind::Named) {
            if (const char16_t c = predefinedEntity(name)) {
                out += QChar(c);
                decoded = true;
            }
        } else if (kind == RefKind::Hex && name.size() == 6) {
            const char16_t unit = char16_t(*numericReferenceValue(name, kind));
            out += QChar(unit);
            decoded = true;
            if (QChar::isHighSurrogate(unit))
                openHighEnd = end;
        } else if (const std::optional<char32_t> code = numericReferenceValue(name, kind)) {
            if (QChar::requiresSurrogates(*code)) {
                out += QChar(QChar::highSurrogate(*code));
                out += QChar(QChar::lowSurrogate(*code));
                decoded = true;
            } else if (QChar::isLowSurrogate(*code)) {
                if (adjacentToOpenHigh) {
                    out += QChar(char16_t(*code));
                    decoded = true;
                }
            } else if (QChar::isHighSurrogate(*code)) {
                qsizetype nextSemicolon = -1;
                const std::optional<char32_t> next =
                    end < view.size() && view[end] == u'&' ? numericAt(end, &nextSemicolon) : std::nullopt;
                if (next && QChar::isLowSurrogate(*next)) {
                    out += QChar(char16_t(*code));
                    out += QChar(char16_t(*next));
                    decoded = true;
                    end = nextSemicolon + 1;
                }
            } else {
                out += QChar(char16_t(*code));
                decoded = true;
            }
        }
        if (decoded)
            contributed = true;
        else
            platform::log(QStringLiteral("unknown entity %@"), {platform::Value(name.toString())});
        pos = end;
        amp = text.indexOf(u'&', pos);
    }
    if (pos < text.size()) {
        out += view.mid(pos);
        contributed = true;
    }
    return contributed;
}

bool isWhitespaceOnly(const char *s)
{
    for (; *s; ++s) {
        if (!isXMLWhitespace(*s))
            return false;
    }
    return true;
}

VQXMLNodeTypeCode typeCodeOf(const pugi::xml_node &node)
{
    switch (node.type()) {
    case pugi::node_document:
        return VQXMLNodeTypeDocument;
    case pugi::node_element:
        return VQXMLNodeTypeElement;
    case pugi::node_pcdata:
        // A parsed tree holds no whitespace-only text; a built one holds the builder's line feeds.
        return isWhitespaceOnly(node.value()) ? VQXMLNodeTypeWhitespace : VQXMLNodeTypeText;
    case pugi::node_cdata:
        return VQXMLNodeTypeCDATASection;
    case pugi::node_comment:
        return VQXMLNodeTypeComment;
    case pugi::node_pi:
    case pugi::node_declaration:
        return VQXMLNodeTypeProcessingInstruction;
    case pugi::node_doctype:
        return VQXMLNodeTypeDocumentType;
    case pugi::node_null:
        break;
    }
    return VQXMLNodeTypeAny;
}

// What a child is matched by: an element's or a processing instruction's name, else its text.
const char *nodeString(const pugi::xml_node &node)
{
    switch (node.type()) {
    case pugi::node_element:
    case pugi::node_pi:
    case pugi::node_declaration:
        return node.name();
    default:
        return node.value();
    }
}

[[noreturn]] void raiseParsingError(const QByteArray &data, const pugi::xml_parse_result &result)
{
    const qsizetype size = data.size();
    const qsizetype offset = std::clamp<qsizetype>(qsizetype(result.offset), 0, size);
    const qsizetype line = 1 + std::count(data.constBegin(), data.constBegin() + offset, '\n');
    const qsizetype start = std::max<qsizetype>(0, offset - 75);
    const qsizetype length = std::min<qsizetype>(100, size - start);
    const QString snippet = QString::fromUtf8(data.constData() + start, length);
    const QString reason = platform::format(
        platform::localizedString(QStringLiteral("[%@] %@ on line %@, location %@\n\n%@")),
        {platform::Value(int(result.status)), platform::Value(QString::fromUtf8(result.description())),
         platform::Value(qlonglong(line)), platform::Value(qlonglong(offset)), platform::Value(snippet)});
    throw platform::Exception(QStringLiteral("Parsing Error"), reason);
}

}  // namespace

VQXMLTree::VQXMLTree(VQXMLTreeRef ref)
{
    if (!ref.isNull())
        m_ref = std::move(ref);
}

VQXMLTree VQXMLTree::initWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return VQXMLTree();
    auto document = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        document->load_buffer(data.constData(), size_t(data.size()), ParseOptions, pugi::encoding_auto);
    if (!result)
        raiseParsingError(data, result);
    pugi::xml_node root = *document;
    return VQXMLTree(VQXMLTreeRef{std::move(document), root});
}

VQXMLTree VQXMLTree::initWithBufferInPlace(std::shared_ptr<void> owner, char *data, qsizetype size)
{
    if (!data || size <= 0)
        return VQXMLTree();
    // The document goes before the bytes it points into.
    struct Holder {
        std::shared_ptr<void> bytes;
        pugi::xml_document document;
    };
    auto holder = std::make_shared<Holder>();
    holder->bytes = std::move(owner);
    const pugi::xml_parse_result result =
        holder->document.load_buffer_inplace(data, size_t(size), ParseOptions, pugi::encoding_auto);
    if (!result)
        raiseParsingError(QByteArray::fromRawData(data, size), result);
    std::shared_ptr<const pugi::xml_document> document(holder, &holder->document);
    pugi::xml_node root = holder->document;
    return VQXMLTree(VQXMLTreeRef{std::move(document), root});
}

std::optional<VQXMLTree> VQXMLTree::initWithFragmentInPlace(char *data, qsizetype size)
{
    auto document = std::make_shared<pugi::xml_document>();
    if (size > 0 &&
        !document->load_buffer_inplace(data, size_t(size), ParseOptions | pugi::parse_fragment, pugi::encoding_utf8))
        return std::nullopt;
    pugi::xml_node root = *document;
    return VQXMLTree(VQXMLTreeRef{std::move(document), root});
}

VQXMLNodeTypeCode VQXMLTree::typeCode() const
{
    return isNull() ? VQXMLNodeTypeAny : typeCodeOf(m_ref.node);
}

QString VQXMLTree::name() const
{
    if (isNull() || m_ref.node.type() != pugi::node_element)
        return QString();
    return QString::fromUtf8(m_ref.node.name());
}

std::optional<platform::Dictionary> VQXMLTree::attributes() const
{
    if (isNull() || m_ref.node.type() != pugi::node_element)
        return std::nullopt;
    platform::Dictionary result;
    for (pugi::xml_attribute a = m_ref.node.first_attribute(); a; a = a.next_attribute())
        result.set(QString::fromUtf8(a.name()), platform::Value(QString::fromUtf8(a.value())));
    return result;
}

std::optional<platform::Dictionary> VQXMLTree::unescapedAttributes() const
{
    if (isNull() || m_ref.node.type() != pugi::node_element)
        return std::nullopt;
    // Gathered first: setting them one by one searches the keys each time, which an element of
    // many attributes makes quadratic. A repeated name keeps its first place and its last value.
    std::vector<platform::Dictionary::Entry> entries;
    for (pugi::xml_attribute a = m_ref.node.first_attribute(); a; a = a.next_attribute())
        entries.emplace_back(QString::fromUtf8(a.name()),
                             platform::Value(unescapedAttributeString(QString::fromUtf8(a.value()))));
    return platform::Dictionary::fromEntries(std::move(entries));
}

QString VQXMLTree::attributeValue(const QString &attributeName) const
{
    if (isNull() || m_ref.node.type() != pugi::node_element)
        return QString();
    const QByteArray key = attributeName.toUtf8();
    const pugi::xml_attribute a = m_ref.node.attribute(key.constData());
    return a ? QString::fromUtf8(a.value()) : QString();
}

std::vector<VQXMLTree> VQXMLTree::allChildren() const
{
    std::vector<VQXMLTree> result;
    if (isNull())
        return result;
    for (pugi::xml_node child = m_ref.node.first_child(); child; child = child.next_sibling())
        result.push_back(VQXMLTree(VQXMLTreeRef{m_ref.document, child}));
    return result;
}

std::vector<VQXMLTree> VQXMLTree::allChildrenWithTagName(const QString &tagName) const
{
    std::vector<VQXMLTree> result;
    if (isNull())
        return result;
    const QByteArray wanted = tagName.toUtf8();
    for (pugi::xml_node child = m_ref.node.first_child(); child; child = child.next_sibling()) {
        if (std::strcmp(nodeString(child), wanted.constData()) == 0)
            result.push_back(VQXMLTree(VQXMLTreeRef{m_ref.document, child}));
    }
    return result;
}

VQXMLTree VQXMLTree::firstChildTagWithName(const QString &tagName) const
{
    return firstChildTagWithName(tagName, VQXMLNodeTypeAny);
}

VQXMLTree VQXMLTree::firstChildTagWithName(const QString &tagName, int typeCode) const
{
    if (isNull())
        return VQXMLTree();
    const QByteArray wanted = tagName.toUtf8();
    for (pugi::xml_node child = m_ref.node.first_child(); child; child = child.next_sibling()) {
        if (typeCode != VQXMLNodeTypeAny && typeCodeOf(child) != typeCode)
            continue;
        if (std::strcmp(nodeString(child), wanted.constData()) == 0)
            return VQXMLTree(VQXMLTreeRef{m_ref.document, child});
    }
    return VQXMLTree();
}

QString VQXMLTree::unescapedContainedText() const
{
    if (isNull())
        return QString();
    pugi::xml_node child = m_ref.node.first_child();
    if (!child)
        return QString();
    QString result;
    bool contributed = false;
    for (; child; child = child.next_sibling()) {
        if (typeCodeOf(child) == VQXMLNodeTypeText)
            contributed |= appendElementText(result, child.value());
    }
    return contributed ? result : QString();
}

QString VQXMLTree::unescapedAttributeString(const QString &raw)
{
    qsizetype amp = raw.indexOf(u'&');
    if (amp < 0)
        return raw;
    const QStringView view(raw);
    QString out;
    out.reserve(raw.size());
    qsizetype pos = 0;
    while (amp >= 0) {
        qsizetype semicolon = -1;
        const RefKind kind = scanReference(view, amp, &semicolon);
        if (kind == RefKind::None) {
            amp = raw.indexOf(u'&', amp + 1);  // a lone "&" stays as written
            continue;
        }
        const QStringView name = view.mid(amp + 1, semicolon - amp - 1);
        bool replaced = false;
        char32_t code = 0;
        if (kind == RefKind::Named) {
            if (const char16_t c = predefinedEntity(name)) {
                code = c;
                replaced = true;
            }
        } else {
            // Digits of any length; anything beyond the Unicode range stays as written.
            const int base = kind == RefKind::Hex ? 16 : 10;
            replaced = true;
            for (qsizetype k = kind == RefKind::Hex ? 2 : 1; k < name.size(); ++k) {
                code = code * base + char32_t(hexValue(name[k].unicode()));
                if (code > 0x10FFFF) {
                    replaced = false;
                    break;
                }
            }
        }
        if (replaced) {
            out += view.mid(pos, amp - pos);
            if (code > 0xFFFF) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(char16_t(code));  // surrogates too: the writer's pairs join here
            }
            pos = semicolon + 1;
            amp = raw.indexOf(u'&', pos);
        } else {
            amp = raw.indexOf(u'&', semicolon + 1);
        }
    }
    out += view.mid(pos);
    return out;
}
