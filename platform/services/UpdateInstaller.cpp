/*
 * Carries an update from its signed statement to an installed folder. verifySignatureFile() yields
 * the file name, version, size and SHA-512, and DownloadSink holds the download to that size and
 * digest through open(), repeated append() and a final finish(). extractArchive() unpacks into a
 * staging folder, swapInstallation() puts that tree in the installation's place, and moveToTrash()
 * can put an old tree away. The swap and the trash rely on FileSystem's rename and createFile
 * refusing a name that is taken. Failures come back as return values and error texts.
 */
#include "platform/services/UpdateInstaller.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::update {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int renameat2Call(const QString &from, const QString &to, unsigned flags)
{
    // Called by number, so no C library wrapper is needed; on failure syscall() returns -1 and
    // leaves the reason in errno, which exchange() and rename() read.
    return int(::syscall(SYS_renameat2, AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), flags));
}

}  // namespace

// ---- the system's file operations ----

QString FileSystem::makePrivateFolder(const QString &parent, const QString &prefix)
{
    // mkdtemp() writes the name it chose over the six X's, so it needs this writable buffer; the
    // folder it creates has mode 0700.
    QByteArray templ = native(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!::mkdtemp(templ.data()))
        return {};
    return QFile::decodeName(templ);
}

bool FileSystem::makeFolder(const QString &path)
{
    // mkpath() also succeeds for a folder that is already there, which then gets the owner-only
    // mode too.
    return QDir().mkpath(path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool FileSystem::exists(const QString &path)
{
    struct stat st {};
    // lstat() does not follow links, so a dangling link still counts as taking the name.
    return ::lstat(native(path).constData(), &st) == 0;
}

bool FileSystem::exchange(const QString &a, const QString &b, bool *unsupported)
{
    *unsupported = false;
    // Both paths must exist, and their names are swapped in one atomic step. ENOSYS (the kernel
    // lacks the call) and EINVAL (the filesystem lacks the flag) set unsupported, which tells the
    // caller to try separate renames; other errors do not.
    if (renameat2Call(a, b, RENAME_EXCHANGE) == 0)
        return true;
    *unsupported = errno == ENOSYS || errno == EINVAL;
    return false;
}

bool FileSystem::rename(const QString &from, const QString &to)
{
    if (renameat2Call(from, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != ENOSYS && errno != EINVAL)
        return false;
    // Plain rename() would replace an existing file, so the fallback has to look first.
    if (exists(to))
        return false;
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool FileSystem::removeTree(const QString &path)
{
    QFileInfo info(path);
    // A link is removed itself and its target stays. isSymLink() is asked as well because isFile()
    // follows links.
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

bool FileSystem::isOwnedWritableFolder(const QString &path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Changing a folder's entries needs both write and search permission.
    return st.st_uid == ::geteuid() && ::access(native(path).constData(), W_OK | X_OK) == 0;
}

int FileSystem::createFile(const QString &path)
{
    // O_EXCL fails with EEXIST when the name is taken, even by a link; moveToTrash() relies on
    // that errno to try its next name.
    return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool FileSystem::write(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, so the loop cannot spin. A short write goes round
        // again: of 10 bytes with 4 written, data moves on by 4 and size becomes 6.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool FileSystem::close(int fd)
{
    // The result matters, since some filesystems report a failed write only at close.
    return ::close(fd) == 0;
}

bool FileSystem::writeArchiveBlock(::archive *disk, const void *data, std::size_t size, std::int64_t offset)
{
    return archive_write_data_block(disk, data, size, offset) == ARCHIVE_OK;
}

FileSystem &FileSystem::system()
{
    static FileSystem fs;
    return fs;
}

// ---- statements ----

QByteArray statementText(const Statement &s)
{
    // The signature covers exactly these bytes: five lines, each ended by a newline, with the size
    // in decimal and the digest in hex. A newline inside the file name or version would shift the
    // lines that verifySignatureFile() reads.
    return QByteArray(StatementFormatTag) + '\n' + s.fileName.toUtf8() + '\n' + s.version.toUtf8() + '\n' +
        QByteArray::number(qulonglong(s.size)) + '\n' + s.sha512.toHex() + '\n';
}

QByteArray signatureFile(const Statement &statement, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != int(crypto_sign_SECRETKEYBYTES))
        return {};
    const QByteArray text = statementText(statement);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(text.constData()),
                         qulonglong(text.size()), reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return text + QByteArray(reinterpret_cast<const char *>(signature), int(sizeof signature)).toBase64() + '\n';
}

std::optional<Statement> verifySignatureFile(const QByteArray &bytes, const QByteArray &publicKey)
{
    if (!sodiumReady() || publicKey.size() != int(crypto_sign_PUBLICKEYBYTES) ||
        bytes.size() > MaximumSignatureFileBytes)
        return std::nullopt;
    // The statement is exactly the first five lines.
    qsizetype end = -1;
    for (int line = 0; line < 5; ++line) {
        end = bytes.indexOf('\n', end + 1);
        if (end < 0)
            return std::nullopt;
    }
    const QByteArray text = bytes.left(end + 1);
    // A decoding error gives an empty array, which the length check below turns into a refusal.
    const QByteArray signature =
        QByteArray::fromBase64(bytes.mid(end + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.size() != int(crypto_sign_BYTES))
        return std::nullopt;
    // Checked over the bytes as received and before the fields are split out, so nothing unsigned
    // is parsed into the statement.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                    reinterpret_cast<const unsigned char *>(text.constData()), qulonglong(text.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0)
        return std::nullopt;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 5 || lines[0] != StatementFormatTag)
        return std::nullopt;
    Statement s;
    s.fileName = QString::fromUtf8(lines[1]);
    s.version = QString::fromUtf8(lines[2]);
    bool ok = false;
    s.size = lines[3].toULongLong(&ok);
    s.sha512 = QByteArray::fromHex(lines[4]);
    // DownloadSink::finish() compares a full digest's worth of bytes, so a digest of another
    // length must not get through.
    if (!ok || s.sha512.size() != int(crypto_hash_sha512_BYTES) || s.fileName.isEmpty() || s.version.isEmpty())
        return std::nullopt;
    return s;
}

QByteArray buildPublicKey()
{
    // A key that does not decode to the expected length makes verifySignatureFile() refuse every
    // file.
    return QByteArray::fromBase64(QByteArrayLiteral(VL_UPDATE_PUBLIC_KEY));
}

// ---- the download ----

struct DownloadSink::Hash {
    // Runs along with the accepted bytes, so finish() need not read the file back.
    crypto_hash_sha512_state state;
};

DownloadSink::DownloadSink(FileSystem &fs, QString path, Statement expected)
    : m_fs(fs), m_path(std::move(path)), m_expected(std::move(expected)), m_hash(std::make_unique<Hash>())
{
    sodiumReady();
    crypto_hash_sha512_init(&m_hash->state);
}

DownloadSink::~DownloadSink()
{
    if (m_fd >= 0)
        m_fs.close(m_fd);
}

bool DownloadSink::open()
{
    m_fd = m_fs.createFile(m_path);
    if (m_fd < 0) {
        // discard() is not called here: the create is exclusive, so the path may hold a file that
        // this download did not make.
        m_failed = true;
        m_error = QStringLiteral("Could not write the download to %1").arg(m_path);
    }
    return m_fd >= 0;
}

bool DownloadSink::append(const char *data, std::size_t size)
{
    if (m_failed)
        return false;
    // Tested before writing, so the file never grows past the signed size: with 100 expected and
    // 90 received, a piece of 10 is taken and one of 11 refused.
    if (m_received + size > m_expected.size) {
        m_failed = true;
        m_error = QStringLiteral("The download of %1 is larger than its signed size").arg(m_expected.fileName);
        discard();
        return false;
    }
    if (!m_fs.write(m_fd, data, size)) {
        m_failed = true;
        // Built before discard(), whose close and remove could change errno.
        m_error = QStringLiteral("Could not write the download to %1: %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        discard();
        return false;
    }
    crypto_hash_sha512_update(&m_hash->state, reinterpret_cast<const unsigned char *>(data), size);
    m_received += size;
    return true;
}

bool DownloadSink::finish()
{
    if (m_failed)
        return false;
    // Closed before the verdict, because the close can still report lost data; the -1 then keeps
    // discard() and the destructor from closing the descriptor again.
    const bool closed = m_fs.close(m_fd);
    m_fd = -1;
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&m_hash->state, digest);
    const bool matches =
        m_received == m_expected.size && sodium_memcmp(digest, m_expected.sha512.constData(), sizeof digest) == 0;
    if (!closed || !matches) {
        m_failed = true;
        m_error = closed ? QStringLiteral("The download of %1 does not match its signature").arg(m_expected.fileName)
                         : QStringLiteral("Could not write the download to %1").arg(m_path);
        discard();
        return false;
    }
    return true;
}

void DownloadSink::discard()
{
    if (m_fd >= 0) {
        m_fs.close(m_fd);
        m_fd = -1;
    }
    QFile::remove(m_path);
}

// ---- unpacking ----

namespace {

// A relative path of plain components: no "", ".", ".." and no leading "/".
bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    QString p = path;
    // A folder entry in a tar may end in "/", so "app/bin/" is judged as "app/bin", while "a//b"
    // leaves an empty component and is refused.
    while (p.endsWith(u'/'))
        p.chop(1);
    for (const QString &component : p.split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    return true;
}

struct ArchiveReader {
    ::archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};
struct ArchiveWriter {
    ::archive *a = archive_write_disk_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

}  // namespace

// Handles one entry at a time and stops at the first that breaks a rule. What was unpacked before
// that stays in staging, and result.ok turns true only after the last check.
ExtractResult extractArchive(FileSystem &fs, const QString &archivePath, const QString &staging,
                             const QString &topFolder, const QString &executable, const ExtractLimits &limits)
{
    ExtractResult result;
    auto fail = [&](const QString &why) {
        result.ok = false;
        result.error = why;
        return result;
    };
    ArchiveReader reader;
    archive_read_support_filter_gzip(reader.a);
    archive_read_support_format_tar(reader.a);
    if (archive_read_open_filename(reader.a, native(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(QStringLiteral("Could not read the archive %1").arg(QFileInfo(archivePath).fileName()));
    ArchiveWriter writer;
    // No owners or modes from the archive; nothing through a link or a "..". Each entry's path
    // was checked to be plain and relative before our own staging folder is put in front of it,
    // which is why the writer is given absolute paths (the absolute-path refusal would refuse
    // that prefix; changing the process's folder instead would touch every thread).
    archive_write_disk_set_options(
        writer.a, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    int entries = 0;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            return fail(
                QStringLiteral("The archive is damaged: %1").arg(QString::fromUtf8(archive_error_string(reader.a))));
        if (++entries > limits.maximumEntries)
            return fail(QStringLiteral("The archive holds too many files"));
        const char *rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        const mode_t type = archive_entry_filetype(entry);
        // Asked before the type, because a hard link entry can carry the type of a regular file
        // and would pass the test below.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return fail(QStringLiteral("The archive holds a link: %1").arg(name));
        if (type != AE_IFREG && type != AE_IFDIR)
            return fail(QStringLiteral("The archive holds a special file: %1").arg(name));
        if (!isPlainRelativePath(name))
            return fail(QStringLiteral("The archive holds an unsafe path: %1").arg(name));
        QString trimmed = name;
        while (trimmed.endsWith(u'/'))
            trimmed.chop(1);
        // The added slash keeps similar names out: for "App", "App/bin/run" passes and "App2/run"
        // does not.
        if (trimmed != topFolder && !trimmed.startsWith(topFolder + u'/'))
            return fail(QStringLiteral("The archive holds a file outside %1: %2").arg(topFolder, name));
        const std::int64_t size = archive_entry_size(entry);
        // Declared sizes are summed before anything is written, so the limit stops an entry before
        // its data is unpacked.
        if (size < 0 || (total += std::uint64_t(size)) > limits.maximumTotalBytes)
            return fail(QStringLiteral("The archive is too large"));

        const QByteArray target = native(staging + u'/' + trimmed);
        archive_entry_set_pathname(entry, target.constData());
        // Modes are ours: folders and programs 0755, other files 0644.
        const bool program = (archive_entry_perm(entry) & 0111) != 0;
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : (program ? 0755 : 0644));
        archive_entry_set_uid(entry, ::geteuid());
        archive_entry_set_gid(entry, ::getegid());
        if (archive_write_header(writer.a, entry) != ARCHIVE_OK)
            return fail(
                QStringLiteral("Could not unpack %1: %2").arg(name, QString::fromUtf8(archive_error_string(writer.a))));
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t blockSize = 0;
            la_int64_t offset = 0;
            std::int64_t written = 0;
            for (;;) {
                const int d = archive_read_data_block(reader.a, &block, &blockSize, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK)
                    return fail(QStringLiteral("The archive is damaged at %1").arg(name));
                // The total limit counted the size in the header, so data beyond that size must
                // not be accepted.
                written += std::int64_t(blockSize);
                if (written > size)
                    return fail(QStringLiteral("The archive is damaged at %1").arg(name));
                if (!fs.writeArchiveBlock(writer.a, block, blockSize, offset))
                    return fail(QStringLiteral("Could not unpack %1: %2")
                                    .arg(name, QString::fromLocal8Bit(std::strerror(errno ? errno : ENOSPC))));
            }
        }
        if (archive_write_finish_entry(writer.a) != ARCHIVE_OK)
            return fail(QStringLiteral("Could not unpack %1").arg(name));
    }
    // libarchive puts off some folder attributes until the close, so it has to succeed before the
    // tree is inspected.
    if (archive_write_close(writer.a) != ARCHIVE_OK)
        return fail(QStringLiteral("Could not finish unpacking"));
    result.tree = staging + u'/' + topFolder;
    const QFileInfo program(result.tree + u'/' + executable);
    if (!program.isFile() || program.isSymLink() || !program.isExecutable())
        return fail(QStringLiteral("The archive holds no program at %1").arg(executable));
    result.ok = true;
    return result;
}

// ---- the swap ----

QString backupPath(FileSystem &fs, const QString &installation, const QString &oldVersion, const QString &trashFolder)
{
    const QFileInfo info(installation);
    const QString folder = info.absolutePath() + u'/';
    const QString base = info.fileName() + u' ' + oldVersion;
    // For "App" and version 1.2 the names tried are "App 1.2 (Backup)", "App 1.2 (Backup 1)" and
    // so on. Looking in the trash too keeps the name usable when the backup is moved there later.
    const auto taken = [&](const QString &name) {
        return fs.exists(folder + name) ||
            (!trashFolder.isEmpty() && fs.exists(trashFolder + QStringLiteral("/files/") + name));
    };
    QString candidate = base + QStringLiteral(" (Backup)");
    // arg() applies to the literal alone, so a percent sign in the folder's name is not taken for
    // a marker. If the tries run out, the last name is returned even if taken, and
    // FileSystem::rename() then refuses it.
    for (int n = 1; taken(candidate) && n < 10000; ++n)
        candidate = base + QStringLiteral(" (Backup %1)").arg(n);
    return folder + candidate;
}

SwapResult swapInstallation(FileSystem &fs, const QString &installation, const QString &stagedTree,
                            const QString &oldVersion, const QString &trashFolder)
{
    SwapResult result;
    const QString backup = backupPath(fs, installation, oldVersion, trashFolder);
    bool unsupported = false;
    // One step, so there is no moment without an installation. A failure with unsupported false
    // leaves both trees where they were.
    if (fs.exchange(stagedTree, installation, &unsupported)) {
        // The old tree now sits at the staged path; give it its backup name when we can.
        result.ok = true;
        // The new version is already in place, so a failed rename does not fail the swap; backup
        // then names the staged path, where the old tree still is.
        result.backup = fs.rename(stagedTree, backup) ? backup : stagedTree;
        return result;
    }
    if (!unsupported) {
        result.error = QStringLiteral("Could not put the new version in place of %1").arg(installation);
        return result;
    }
    // From here until the second rename the installation path is missing, so this way is taken
    // just when the exchange is unsupported.
    if (!fs.rename(installation, backup)) {
        result.error = QStringLiteral("Could not rename %1 to %2").arg(installation, backup);
        return result;
    }
    if (!fs.rename(stagedTree, installation)) {
        // Never leave the installation missing: the old tree goes back.
        if (!fs.rename(backup, installation))
            result.error = QStringLiteral("Could not put the new version in place; the old one is at %1").arg(backup);
        else
            result.error = QStringLiteral("Could not copy %1 to %2").arg(stagedTree, installation);
        return result;
    }
    result.ok = true;
    result.backup = backup;
    return result;
}

QString moveToTrash(FileSystem &fs, const QString &path, const QString &trashFolder)
{
    const QString files = trashFolder + QStringLiteral("/files");
    const QString info = trashFolder + QStringLiteral("/info");
    if (!fs.makeFolder(files) || !fs.makeFolder(info))
        return {};
    const QString name = QFileInfo(path).fileName();
    for (int n = 1; n < 1000; ++n) {
        // The first try keeps the plain name, later ones count from 2: "App", "App 2", "App 3".
        const QString candidate = n == 1 ? name : name + QStringLiteral(" %1").arg(n);
        const QString infoPath = info + u'/' + candidate + QStringLiteral(".trashinfo");
        // The info file is made first and exclusively: it reserves the name.
        const int fd = fs.createFile(infoPath);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const QByteArray text =
            "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") +
            "\nDeletionDate=" +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';
        const bool written = fs.write(fd, text.constData(), std::size_t(text.size()));
        const bool closed = fs.close(fd);
        const QString target = files + u'/' + candidate;
        if (!written || !closed || !fs.rename(path, target)) {
            // Left behind, the info file would describe an item that never reached the trash.
            QFile::remove(infoPath);
            return {};
        }
        return target;
    }
    return {};
}

bool mayReplaceInstallation(FileSystem &fs, const QString &installation)
{
    const QFileInfo info(installation);
    // The swap renames entries in the parent, so the parent must pass as well as the installation
    // itself. absoluteFilePath() does not resolve links, so an installation that is a link is
    // refused.
    return fs.isOwnedWritableFolder(info.absoluteFilePath()) && fs.isOwnedWritableFolder(info.absolutePath());
}

}  // namespace platform::update
