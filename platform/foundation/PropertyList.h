#pragma once

// Property lists: XML ("plist 1.0") and binary ("bplist00") readers into a Value tree, and an XML
// writer. Dictionaries keep the order of the file. Strings become QString, integers 64-bit
// integers, reals doubles, dates Value::date (seconds since 2001), data QByteArray; a binary
// uid becomes the dictionary {"CF$UID" = n}, as the XML form writes it.
//
// Both readers take outside data: sizes, counts, depth and offsets are checked against limits,
// every error is reported with a message, and nothing in the input makes them crash, hang or
// take memory out of proportion to the input. The XML reader loads no DTD and expands no entity
// beyond XML's own five and character references.

#include "platform/foundation/Value.h"

#include <QByteArray>
#include <QString>

namespace platform {

struct PropertyListLimits {
    // Containers inside containers.
    int maxDepth = 512;
    // Objects in the file (every value, key and container counts).
    qsizetype maxObjects = qsizetype(1) << 20;
    // Container entries summed over all containers of a binary list (shared objects count at
    // each place they are referenced).
    qsizetype maxReferences = qsizetype(1) << 22;
    // Values in the tree returned, keys included, a shared object counted at every place it is
    // referenced: what any consumer that walks the tree (description, equality, a writer, an
    // importer) visits. A binary list of a few kilobytes could otherwise stand for 10^12.
    qsizetype maxExpandedObjects = qsizetype(1) << 22;
    qsizetype maxSize = qsizetype(64) * 1024 * 1024;
};

enum class PropertyListFormat { Xml, Binary };

struct PropertyListResult {
    Value value;
    // Empty on success.
    QString error;
    PropertyListFormat format = PropertyListFormat::Xml;
    bool ok() const { return error.isEmpty(); }
};

// The name of the Exception that readPropertyList raises.
inline const QString PropertyListReadException = QStringLiteral("PropertyListReadException");

// Reads either format (told apart by the "bplist" signature). Never throws.
PropertyListResult parsePropertyList(const QByteArray &bytes, const PropertyListLimits &limits = {});
// As parsePropertyList, raising an Exception named PropertyListReadException on error.
Value readPropertyList(const QByteArray &bytes, const PropertyListLimits &limits = {});
// Reads a file or a resource (":/..."); a file that cannot be read is an error too.
PropertyListResult readPropertyListFile(const QString &path, const PropertyListLimits &limits = {});

// The XML form: the standard header and document type, tabs for indentation, a final newline.
// Raises an Exception (InvalidArgumentException) for a value that a property list cannot hold
// (nil, Null, objects, styled text, UUIDs, the markers).
QByteArray writeXmlPropertyList(const Value &root);

}  // namespace platform
