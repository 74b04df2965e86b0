#pragma once

// One alias record: the bytes another program stored to find a file again. There is no alias
// service here, so the record is decoded by us (versions 2 and 3): a fixed header, then tagged
// entries; the file's POSIX path (under its volume's mount point) is the answer when a file is
// there now, else the same path below this user's home when it lay in the recorded user's home
// (a home folder copied from the other computer). Every length is checked against the record; a
// malformed record resolves to nothing.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class BDAlias {
public:
    explicit BDAlias(QByteArray data) : m_data(std::move(data)) {}
    static std::unique_ptr<BDAlias> aliasWithData(const QByteArray &data);

    const QByteArray &aliasData() const { return m_data; }
    void setAliasData(QByteArray data) { m_data = std::move(data); }

    // The path the record names, when something exists there; null otherwise.
    QString fullPath() const { return fullPathRelativeToPath(QString()); }
    // A relative path must name an existing folder, else nothing; the record's own path is
    // absolute, so the base only has to exist.
    QString fullPathRelativeToPath(const QString &relativePath) const;

    // The record's POSIX path without checking that it exists; nothing for a malformed record.
    std::optional<QString> recordedPath() const;

private:
    struct Parsed {
        std::optional<QString> path;
        int homeLevels = -1;  // folders from the root to the recorded user's home; -1 unknown
    };
    Parsed parsed() const;

    QByteArray m_data;
};
