#pragma once

// Identifiers of items, libraries and shelves: written as 36 upper-case characters
// (8-4-4-4-12 hexadecimal digits with hyphens, no braces), compared by value.

#include <QString>
#include <QUuid>

#include <functional>

namespace platform {

class Uuid {
public:
    Uuid() = default;
    explicit Uuid(const QUuid &uuid) : m_uuid(uuid) {}

    static Uuid create();
    // Accepts exactly the 36-character shape, hexadecimal digits in either case;
    // anything else (braces, "../x", spaces) gives an invalid Uuid.
    static Uuid fromString(const QString &text);

    bool isValid() const { return !m_uuid.isNull(); }
    // The 36-character upper-case form; "" when invalid.
    QString toString() const;
    const QUuid &quuid() const { return m_uuid; }

    bool operator==(const Uuid &o) const { return m_uuid == o.m_uuid; }
    bool operator!=(const Uuid &o) const { return m_uuid != o.m_uuid; }
    bool operator<(const Uuid &o) const { return m_uuid < o.m_uuid; }
    size_t hash() const { return qHash(m_uuid); }

private:
    QUuid m_uuid;
};

}  // namespace platform

template <>
struct std::hash<platform::Uuid> {
    size_t operator()(const platform::Uuid &u) const { return u.hash(); }
};
