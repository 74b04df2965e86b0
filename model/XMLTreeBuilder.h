#pragma once

// The XML writer: builds a document tree and serialises it in the program's one layout.
//
//     <?xml version="1.0" encoding="utf-8"?>
//     <root a="1">
//     <child b="&amp;"/></root>
//
// A line feed precedes every element; attributes are written sorted by name case-insensitively
// (ties case-sensitively); an element made empty is written "<name .../>". Names, values and
// texts are written exactly as given: callers pass every value and text through escapedString
// first, which makes the whole file plain ASCII.
//
// The tree is the same kind the reader walks, so an added element can be wrapped in a
// VQXMLTree (which then shares the document and keeps it alive).

#include "model/VQXMLTree.h"
#include "platform/foundation/Value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

class XMLTreeBuilder {
public:
    // A new document: the declaration, then the root element (after a line feed), which becomes
    // the insertion point. Attribute values are taken as strings.
    XMLTreeBuilder(const QString &name, const platform::Dictionary &attributes = {}, bool isEmpty = false);
    XMLTreeBuilder(const XMLTreeBuilder &) = delete;
    XMLTreeBuilder &operator=(const XMLTreeBuilder &) = delete;

    // Adds an element at the insertion point (after a line feed); a non-empty element becomes
    // the insertion point. Answers the element.
    VQXMLTreeRef addElementNamed(const QString &name, const platform::Dictionary &attributes, bool isEmpty);
    // The same under the given element of this builder's tree; the insertion point moves to the
    // new element when it is non-empty.
    VQXMLTreeRef addElementNamedToTree(const QString &name, const platform::Dictionary &attributes, bool isEmpty,
                                       const VQXMLTreeRef &toTree);
    // The insertion point moves to its parent.
    void closeLastOpenElement();
    // Appends a text node under the given element, written exactly as given.
    void addText(const QString &text, const VQXMLTreeRef &toTree);
    void addWhitespaceToTree(const QString &text, const VQXMLTreeRef &toTree);
    void addWhitespace(const QString &text);
    // One line feed at the insertion point.
    void addReturn();

    // The serialised document, UTF-8 (ASCII when every value and text was escaped).
    QByteArray xmlData() const;
    // Writes xmlData through a temporary file renamed into place; on failure the old file
    // stays as it was and the answer is false.
    bool writeToPath(const QString &path) const;

    // The text with every character outside U+0020..U+007F and each of & ; < > ' " replaced:
    // the five by their named entities, the others by "&#x" + four lower-case hexadecimal
    // digits of the UTF-16 unit + ";" (so a character beyond the basic plane gives two). A text
    // without such characters is answered itself (shared, not copied).
    static QString escapedString(const QString &text);

    // The document node and the insertion point, for wrapping in a VQXMLTree.
    VQXMLTreeRef treeRef() const;
    VQXMLTreeRef insertionPoint() const;

private:
    pugi::xml_node appendElement(pugi::xml_node parent, const QString &name, const platform::Dictionary &attributes,
                                 bool isEmpty);
    pugi::xml_node ownNode(const VQXMLTreeRef &ref) const;
    void appendNode(QByteArray &out, const pugi::xml_node &node) const;

    std::shared_ptr<pugi::xml_document> m_treeRef;
    pugi::xml_node m_toAdd;
    // Elements made empty: written "<name/>" whatever was added to them later.
    std::unordered_set<const pugi::xml_node_struct *> m_emptyElements;
};

// The same layout written straight into bytes, for documents that are only saved (the library
// file): no tree is built. Elements are added at the innermost open one only; what is still open
// when the data is taken is closed then, as the builder's serialisation does.
//
// Attributes are written in the order given, so callers give them sorted as the builder sorts
// them (sortedAttributeOrder). Escaping happens while writing (escapedString's rules), so the
// bytes equal those of the builder given the escaped texts.
class XMLDataWriter {
public:
    // The declaration, then the root element, as XMLTreeBuilder's constructor; the attribute
    // values are already escaped. reserve is a guess at the document's size in bytes.
    XMLDataWriter(QByteArrayView name, const platform::Dictionary &attributes = {}, bool isEmpty = false,
                  qsizetype reserve = 0);
    // A writer of a run of elements to be appended to another writer: no declaration, no root.
    struct Fragment {
        qsizetype reserve = 0;
    };
    explicit XMLDataWriter(Fragment fragment);
    XMLDataWriter(const XMLDataWriter &) = delete;
    XMLDataWriter &operator=(const XMLDataWriter &) = delete;

    // addElementNamed of the builder (values already escaped, sorted here).
    void addElementNamed(QByteArrayView name, const platform::Dictionary &attributes, bool isEmpty);

    // An element in steps: a line feed and "<name", attributes, then the end of the start tag.
    void beginStartTag(QByteArrayView name);
    void addAttribute(QByteArrayView name, QByteArrayView escapedValue);
    // ">" (the element becomes the innermost open one) or "/>".
    void endStartTag(bool isEmpty);

    void closeLastOpenElement();
    void addReturn() { append('\n'); }

    // Raw output, for callers that write an attribute in place and take it back (truncate to
    // an earlier size) when its value comes out empty.
    void append(char c)
    {
        if (m_size == m_capacity)
            grow(1);
        m_data[m_size++] = c;
    }
    void append(QByteArrayView bytes)
    {
        const qsizetype n = bytes.size();
        if (n > m_capacity - m_size)
            grow(n);
        if (n)
            std::memcpy(m_data + m_size, bytes.data(), size_t(n));
        m_size += n;
    }
    qsizetype size() const { return m_size; }
    void truncate(qsizetype size) { m_size = std::min(size, m_size); }

    // Text escaped by escapedString's rules, without making the escaped QString: UTF-16, or
    // UTF-8 decoded as QString::fromUtf8 decodes it.
    void appendEscaped(QStringView text);
    void appendEscapedUtf8(QByteArrayView utf8);

    // Closes what is open and answers the document; the writer is empty afterwards.
    QByteArray takeData();
    // What is written so far, taken out: the open elements stay open, and what follows is
    // written after it.
    QByteArray takeWritten();

    // The order the builder writes attribute names in: case-insensitively, ties case-sensitively.
    static bool attributeNameLess(const QString &a, const QString &b);

private:
    void grow(qsizetype needed);
    void appendEntity(char16_t c);

    QByteArray m_out;  // sized to its capacity; m_size bytes of it are written
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    std::vector<QByteArray> m_open;
};
