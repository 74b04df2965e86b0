#pragma once

// The XML reader: a parsed document (pugixml, escapes off) and light wrappers of its nodes.
//
// Every wrapper shares ownership of its document, so a child wrapper stays valid after the
// tree it came from is gone; wrapping copies no subtree. The reader keeps no process-wide
// mutable state, so lookup worker threads parse on their own (one tree, one thread at a time).
//
// Entity and character references are left as they stand in the document and decoded on
// reading: element text by the program's own rule (unescapedContainedText), attribute values
// by the standard XML rules (unescapedAttributeString). No DTD or external entity is ever
// loaded or expanded.

#include "platform/foundation/Value.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <optional>
#include <vector>

// Kinds of node, by their historical codes (typeCode 0 in a query means any kind).
enum VQXMLNodeTypeCode {
    VQXMLNodeTypeAny = 0,
    VQXMLNodeTypeDocument = 1,
    VQXMLNodeTypeElement = 2,
    VQXMLNodeTypeAttribute = 3,
    VQXMLNodeTypeProcessingInstruction = 4,
    VQXMLNodeTypeComment = 5,
    VQXMLNodeTypeText = 6,
    VQXMLNodeTypeCDATASection = 7,
    VQXMLNodeTypeDocumentFragment = 8,
    VQXMLNodeTypeEntity = 9,
    VQXMLNodeTypeEntityReference = 10,
    VQXMLNodeTypeDocumentType = 11,
    VQXMLNodeTypeWhitespace = 12,
};

// One node of a document (parsed, or being built by XMLTreeBuilder) together with the document
// that holds it. Null when it refers to nothing.
struct VQXMLTreeRef {
    std::shared_ptr<const pugi::xml_document> document;
    pugi::xml_node node;

    bool isNull() const { return !document || !node; }
    explicit operator bool() const { return !isNull(); }
};

class VQXMLTree {
public:
    // The null tree (what the reader answers for "nil").
    VQXMLTree() = default;
    // Wraps one node of an already parsed or built tree; null when given none.
    explicit VQXMLTree(VQXMLTreeRef ref);

    // Parses bytes and wraps the document node. Empty data gives the null tree without raising;
    // damaged data raises platform::Exception "Parsing Error" with the parser's status, its
    // description, line, byte location and up to 100 bytes around the location.
    static VQXMLTree initWithData(const QByteArray &data);
    static VQXMLTree initWithXMLTreeRef(const VQXMLTreeRef &ref) { return VQXMLTree(ref); }
    // The same, parsing the bytes where they stand, which changes them (no copy of a large
    // file): owner keeps them alive as long as any wrapper of the tree lives. The snippet of a
    // parsing error shows the bytes as the parser left them.
    static VQXMLTree initWithBufferInPlace(std::shared_ptr<void> owner, char *data, qsizetype size);
    // A run of sibling nodes (element content without its element) parsed where it stands, as
    // UTF-8, with the options of a whole document; the tree's document node holds them. Nothing
    // when the bytes do not parse. The caller keeps the bytes alive as long as the tree lives.
    static std::optional<VQXMLTree> initWithFragmentInPlace(char *data, qsizetype size);

    bool isNull() const { return m_ref.isNull(); }
    explicit operator bool() const { return !isNull(); }

    VQXMLNodeTypeCode typeCode() const;
    // An element's name; a null QString for every other kind of node.
    QString name() const;
    // An element's attributes, name to string, in document order, with the values as they stand
    // in the document (references not replaced); nullopt for every other kind of node.
    std::optional<platform::Dictionary> attributes() const;
    // The same with every value decoded by unescapedAttributeString.
    std::optional<platform::Dictionary> unescapedAttributes() const;
    // One attribute's value as it stands in the document; a null QString when absent.
    QString attributeValue(const QString &attributeName) const;

    // Every child node, wrapped, in document order.
    std::vector<VQXMLTree> allChildren() const;
    // The children whose node string (an element's name, a text's text) equals tagName.
    std::vector<VQXMLTree> allChildrenWithTagName(const QString &tagName) const;
    VQXMLTree firstChildTagWithName(const QString &tagName) const;
    // The same, restricted to one kind of node unless typeCode is VQXMLNodeTypeAny.
    VQXMLTree firstChildTagWithName(const QString &tagName, int typeCode) const;

    // The text of the direct children: text as it stands, "&#x" with exactly four hexadecimal
    // digits as that UTF-16 unit (the writer's form), every other decimal or hexadecimal (one to
    // six digits) character reference up to U+10FFFF as its character (a surrogate only when
    // it pairs with the reference next to it), the five predefined entities; any other
    // reference is logged ("unknown entity %@") and dropped, an "&" that begins no reference
    // stays as it is, and other kinds of child contribute nothing. Null when nothing
    // contributed.
    QString unescapedContainedText() const;

    const VQXMLTreeRef &xmlTreeRef() const { return m_ref; }

    // Standard XML unescaping: the five named entities and decimal or hexadecimal character
    // references of any length, each giving one UTF-16 unit below U+10000 (so the two
    // references the writer makes of a character beyond the basic plane join again) or a
    // surrogate pair above. A reference that is not one of these stays as written.
    static QString unescapedAttributeString(const QString &raw);

private:
    VQXMLTreeRef m_ref;
};
