#pragma once

// Update archives and signatures made by tests: a gzip tar from a list of entries (any kind, any
// path), a fresh Ed25519 key pair, and the statement of some bytes.

#include "platform/services/UpdateInstaller.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <vector>

namespace vltest {

using platform::update::Statement;

struct Entry {
    QByteArray path;
    QByteArray data;
    mode_t type = AE_IFREG;
    int perm = 0644;
    QByteArray link;  // symlink target, or hard-link target
    bool hardLink = false;
};

inline QByteArray makeArchive(const std::vector<Entry> &entries)
{
    QByteArray out;
    out.resize(4 << 20);
    size_t used = 0;
    ::archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (e.hardLink)
            archive_entry_set_hardlink(entry, e.link.constData());
        else if (!e.link.isEmpty())
            archive_entry_set_symlink(entry, e.link.constData());
        archive_entry_set_size(entry, e.type == AE_IFREG && !e.hardLink ? e.data.size() : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(qsizetype(used));
    return out;
}

inline const QString kTop = QStringLiteral("Vellowick Library 2.0");
inline const QString kProgram = QStringLiteral("bin/vellowick-library");

inline std::vector<Entry> goodTree(const QByteArray &marker = "new")
{
    return {
        {"Vellowick Library 2.0/", {}, AE_IFDIR, 0755},
        {"Vellowick Library 2.0/bin/", {}, AE_IFDIR, 0755},
        {"Vellowick Library 2.0/bin/vellowick-library", "#!/bin/sh\necho " + marker + "\n", AE_IFREG, 0755},
        {"Vellowick Library 2.0/share/readme.txt", "hello", AE_IFREG, 0644},
    };
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct KeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
    KeyPair()
    {
        (void)sodium_init();
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }
};

inline Statement statementFor(const QString &name, const QString &version, const QByteArray &bytes)
{
    Statement s;
    s.fileName = name;
    s.version = version;
    s.size = std::uint64_t(bytes.size());
    s.sha512 = QByteArray(crypto_hash_sha512_BYTES, 0);
    crypto_hash_sha512(reinterpret_cast<unsigned char *>(s.sha512.data()),
                       reinterpret_cast<const unsigned char *>(bytes.constData()), qulonglong(bytes.size()));
    return s;
}

}  // namespace vltest
