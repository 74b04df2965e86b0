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
#include <QString>

#include <memory>
#include <unordered_set>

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
