#pragma once

// The file steps of installing a downloaded update: the signed statement that names the offered
// archive, the streamed download checked against it, the archive unpacked into a private
// staging folder (regular files and folders under one top folder only), the swap of the staged
// tree with the installation (the old tree is never left missing), and the move of the old tree
// into the freedesktop trash. Every file operation goes through one seam, so tests can make any
// step fail.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct archive;

namespace platform::update {

// ---- the seam ----
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A new 0700 folder in parent; empty on failure.
    virtual QString makePrivateFolder(const QString &parent, const QString &prefix);
    virtual bool makeFolder(const QString &path);  // 0700, parents included
    virtual bool exists(const QString &path);
    // Swaps two paths at once; unsupported is set when the system cannot (then nothing moved).
    virtual bool exchange(const QString &a, const QString &b, bool *unsupported);
    // Moves without replacing anything at to.
    virtual bool rename(const QString &from, const QString &to);
    virtual bool removeTree(const QString &path);
    // A folder owned by the effective user and writable by it.
    virtual bool isOwnedWritableFolder(const QString &path);
    // Creates path exclusively (0600) for writing; -1 on failure.
    virtual int createFile(const QString &path);
    // Writes all of data; false on a short write (a full disk, say).
    virtual bool write(int fd, const char *data, std::size_t size);
    virtual bool close(int fd);
    // One block of an unpacked file into the archive writer.
    virtual bool writeArchiveBlock(::archive *disk, const void *data, std::size_t size, std::int64_t offset);

    static FileSystem &system();
};

// ---- the signed statement ("<archive URL>.sig") ----
inline constexpr const char *StatementFormatTag = "vellowick-update-statement 1";
inline constexpr int MaximumSignatureFileBytes = 8 * 1024;

struct Statement {
    QString fileName;
    QString version;
    std::uint64_t size = 0;
    QByteArray sha512;  // 64 bytes
};

// The lines signed: format tag, file name, version, size, SHA-512 hex, each ending in LF.
QByteArray statementText(const Statement &statement);
// statementText followed by the base64 detached signature and LF.
QByteArray signatureFile(const Statement &statement, const QByteArray &secretKey);
// Parses and verifies a signature file with the public key (32 bytes); none when it is
// malformed, the key is not a key, or the signature does not verify.
std::optional<Statement> verifySignatureFile(const QByteArray &bytes, const QByteArray &publicKey);
// The build's public key (none when the build has none: nothing verifies then).
QByteArray buildPublicKey();

// ---- the download ----
// Streams the download into a file of a private folder, hashing as it goes; stops past the
// signed size. finish() answers whether size and digest match; a mismatch deletes the file.
class DownloadSink {
public:
    DownloadSink(FileSystem &fs, QString path, Statement expected);
    ~DownloadSink();
    bool open();
    // False once the download is too large or a write failed.
    bool append(const char *data, std::size_t size);
    bool finish();
    void discard();
    const QString &path() const { return m_path; }
    std::uint64_t received() const { return m_received; }
    QString errorText() const { return m_error; }

private:
    FileSystem &m_fs;
    QString m_path;
    Statement m_expected;
    int m_fd = -1;
    std::uint64_t m_received = 0;
    bool m_failed = false;
    QString m_error;
    struct Hash;
    std::unique_ptr<Hash> m_hash;
};

// ---- unpacking ----
struct ExtractLimits {
    int maximumEntries = 20000;
    std::uint64_t maximumTotalBytes = std::uint64_t(2) << 30;
};

struct ExtractResult {
    bool ok = false;
    QString error;
    QString tree;  // the top folder inside staging
};

// Unpacks archivePath into staging. Every entry must be a regular file or a folder inside
// topFolder; the tree must hold executable (a path relative to the top folder).
ExtractResult extractArchive(FileSystem &fs, const QString &archivePath, const QString &staging,
                             const QString &topFolder, const QString &executable, const ExtractLimits &limits = {});

// ---- the swap ----
struct SwapResult {
    bool ok = false;
    QString error;
    QString backup;  // where the old tree now is
};

// "<name> <version> (Backup)", then " (Backup 1)", " (Backup 2)" while taken beside installation
// or, with a trash folder, among its files (where the backup goes next under that name).
QString backupPath(FileSystem &fs, const QString &installation, const QString &oldVersion,
                   const QString &trashFolder = {});
// Puts stagedTree in place of installation; the old tree goes to backupPath().
SwapResult swapInstallation(FileSystem &fs, const QString &installation, const QString &stagedTree,
                            const QString &oldVersion, const QString &trashFolder = {});

// Moves path into the freedesktop trash (files/ and info/<name>.trashinfo) under its own name
// (numbered when taken); answers the trashed path, empty when it stayed where it was.
QString moveToTrash(FileSystem &fs, const QString &path, const QString &trashFolder);

// The installation may be replaced: it and its parent are folders owned by the effective user
// and writable.
bool mayReplaceInstallation(FileSystem &fs, const QString &installation);

}  // namespace platform::update
