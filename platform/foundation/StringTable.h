#pragma once

// String tables in the ".strings" syntax:
//
//     /* A comment */            // or a line comment
//     "Change %@" = "Change %@";
//     simpleKey = "value";
//     "key alone";               (the value is the key)
//
// Quoted texts know the escapes \n \t \r \" \\ \' \Uxxxx (one UTF-16 unit; a pair of them for a
// character beyond the basic plane) and a few more of C's. The file is UTF-8, or UTF-16 when it
// starts with a byte-order mark. A damaged table logs one error line and keeps the entries read
// up to the damage.
//
// Named tables ("Localizable", ...) come from the program's resources, ":/strings/<Name>.strings",
// and are read once per process; a table that does not exist is empty. A missing entry answers
// the key itself.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

class StringTable {
public:
    StringTable() = default;

    // Parses a table's bytes (encoding detected from the byte-order mark). error receives the
    // first problem found, or stays empty; parsing never throws.
    static StringTable parse(const QByteArray &bytes, QString *error = nullptr);
    static StringTable parseText(const QString &text, QString *error = nullptr);

    // The entry for key, or key itself when there is none.
    QString value(const QString &key) const;
    std::optional<QString> find(const QString &key) const;
    bool contains(const QString &key) const { return find(key).has_value(); }

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // In file order; a key given twice keeps its first place and its last value.
    const std::vector<std::pair<QString, QString>> &entries() const { return m_entries; }

    void set(const QString &key, const QString &value);

private:
    std::vector<std::pair<QString, QString>> m_entries;
    QHash<QString, qsizetype> m_index;
};

// The named table, loaded on first use and kept for the life of the process. Thread-safe.
std::shared_ptr<const StringTable> stringTable(const QString &name);

// The entry for key in the named table, or key itself.
QString localizedString(const QString &key, const QString &table = QStringLiteral("Localizable"));

// Folders searched for "<Name>.strings" before the resources, in the order added. For tools and
// tests; a table already loaded is not read again.
void addStringTableDirectory(const QString &directory);

}  // namespace platform
