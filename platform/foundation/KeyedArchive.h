#pragma once

// A reader of keyed archives: the property list whose "$objects" table holds every archived
// object once, objects referring to each other by index ("CF$UID"), and "$top" naming the root.
// The common collection, string, number, date and data classes are decoded into Values; other
// classes only through a decoder the caller registers by class name. Anything else, a reference
// outside the table, or an object that refers to itself while it is being decoded makes the
// archive undecodable. Each object is decoded once and shared, so an archive that references
// one object many times costs its distinct objects, not their expansion.

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace platform {

class KeyedArchiveDecoder;

// The keyed values of one archived object, for a class decoder.
class KeyedArchiveObject {
public:
    bool containsValueForKey(const QString &key) const;
    // The decoded value of the key (nil when absent); an undecodable value raises inside the
    // decoder and makes the whole archive undecodable.
    Value decodeObjectForKey(const QString &key) const;

private:
    friend class KeyedArchiveDecoder;
    KeyedArchiveObject(KeyedArchiveDecoder &decoder, const Dictionary &fields) : m_decoder(decoder), m_fields(fields) {}
    KeyedArchiveDecoder &m_decoder;
    const Dictionary &m_fields;
};

using KeyedArchiveClassDecoder = std::function<Value(const KeyedArchiveObject &object)>;

struct KeyedArchiveResult {
    Value root;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Decodes the archive's "root" object. classDecoders: class name -> decoder for classes beyond
// the common ones.
KeyedArchiveResult decodeKeyedArchive(const QByteArray &bytes,
                                      const QHash<QString, KeyedArchiveClassDecoder> &classDecoders,
                                      const PropertyListLimits &limits = {});

}  // namespace platform
