#pragma once

// A reader of the old sequential archive format ("typedstream"): a header, then typed groups of
// values; objects carry their class chain and their own groups up to an end mark. Both byte
// orders are read ("typedstream" big-endian, "streamtyped" little-endian). Every length, count,
// reference and the nesting depth are checked; a damaged stream is an error, never a crash.
//
// Objects are kept in the decoder's table and referred to by pointer, so an object that is
// referenced again (or refers back to itself) is one object, not a copy.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace platform {

struct TypedStreamObject;

// One decoded value: nil, an integer (chars included), a floating number, bytes (C strings,
// unshared strings, char arrays), an object, or a class (by name).
struct TypedStreamValue {
    struct ClassName {
        QString name;
    };
    std::variant<std::monostate, int64_t, double, QByteArray, const TypedStreamObject *, ClassName> value;

    bool isNil() const { return std::holds_alternative<std::monostate>(value); }
    std::optional<int64_t> integer() const;
    std::optional<double> number() const;
    const QByteArray *bytes() const { return std::get_if<QByteArray>(&value); }
    const TypedStreamObject *object() const;
};

struct TypedStreamObject {
    // The class chain from the object's own class to the root.
    QStringList classNames;
    QString className() const { return classNames.value(0); }
    // The values of all the object's groups, in order (structures flattened).
    std::vector<TypedStreamValue> values;
};

// The values read one after the other, as an unarchiver hands them out.
class TypedStreamCursor {
public:
    explicit TypedStreamCursor(const TypedStreamObject &object) : m_values(object.values) {}
    bool atEnd() const { return m_next >= m_values.size(); }
    // The next value (nil past the end).
    const TypedStreamValue &next();

private:
    const std::vector<TypedStreamValue> &m_values;
    size_t m_next = 0;
};

struct TypedStreamLimits {
    int maxDepth = 64;
    qsizetype maxObjects = qsizetype(1) << 20;
    qsizetype maxSize = qsizetype(64) * 1024 * 1024;
};

class TypedStream {
public:
    // The top-level values of the stream; error set (and what was read so far kept) when damaged.
    static TypedStream read(const QByteArray &bytes, const TypedStreamLimits &limits = {});

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const std::vector<TypedStreamValue> &values() const { return m_values; }
    bool bigEndian() const { return m_bigEndian; }

private:
    friend class TypedStreamReader;
    std::vector<std::unique_ptr<TypedStreamObject>> m_objects;  // owns every object
    std::vector<TypedStreamValue> m_values;
    QString m_error;
    bool m_bigEndian = false;
};

}  // namespace platform
