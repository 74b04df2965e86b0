/*
 * Runs the update steps against real files in temporary folders: verifying a signed statement,
 * streaming a download against it, unpacking the archive, swapping the new tree in and moving the
 * old one to the trash. The steps that touch the disk take a FileSystem, so the failing subclass
 * can break one operation while the others still reach the real disk. The results are judged by
 * what is left on disk and by the error text as well as by the returned value. The swap and trash
 * tests set out from an old program holding "old" and, where there is a staged one, "new", which
 * tells the trees apart after a move.
 */
#include "platform/services/UpdateInstaller.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

using namespace platform::update;
using namespace vltest;

namespace {

// A file system whose steps fail on request.
class FailingFileSystem : public FileSystem {
public:
    // Gets the source and destination of each rename and returns true to make that one fail. Left
    // empty, it lets all renames through.
    std::function<bool(const QString &, const QString &)> failRename;
    bool failExchange = false;
    // Wins over failExchange when both are set, because exchange() tests it first.
    bool exchangeUnsupported = false;
    // The default of -1 switches the failure off, and 0 fails the very first write.
    int failWriteAfter = -1;  // writes allowed before ENOSPC
    int failArchiveBlockAfter = -1;
    bool notOwned = false;

    bool exchange(const QString &a, const QString &b, bool *unsupported) override
    {
        // The out flag separates "this file system cannot exchange", where the caller may fall
        // back to two renames, from an exchange that was tried and failed.
        if (exchangeUnsupported) {
            *unsupported = true;
            return false;
        }
        if (failExchange) {
            *unsupported = false;
            return false;
        }
        return FileSystem::exchange(a, b, unsupported);
    }
    bool rename(const QString &from, const QString &to) override
    {
        if (failRename && failRename(from, to)) {
            errno = EIO;
            return false;
        }
        return FileSystem::rename(from, to);
    }
    bool write(int fd, const char *data, std::size_t size) override
    {
        // The count drops on each call until one write fails. With 1, the first call sees 1 and
        // passes, the second sees 0 and fails, and the count is then -1, so later writes pass
        // again. One setting therefore gives one failure, not a disk that stays full.
        if (failWriteAfter >= 0 && failWriteAfter-- == 0) {
            // The callers build their message from errno, and the tests look for this error's text
            // in it.
            errno = ENOSPC;
            return false;
        }
        return FileSystem::write(fd, data, size);
    }
    bool writeArchiveBlock(::archive *disk, const void *data, std::size_t size, std::int64_t offset) override
    {
        // Same countdown as in write(), kept apart so that unpacking can fail without touching
        // plain writes.
        if (failArchiveBlockAfter >= 0 && failArchiveBlockAfter-- == 0) {
            errno = ENOSPC;
            return false;
        }
        return FileSystem::writeArchiveBlock(disk, data, size, offset);
    }
    bool isOwnedWritableFolder(const QString &path) override
    {
        // Can only turn a yes into a no; a folder that fails the real check is never reported as
        // owned.
        return !notOwned && FileSystem::isOwnedWritableFolder(path);
    }
};

}  // namespace

TEST(UpdateSignature, OnlyTheRightKeyAndUntouchedBytesVerify)
{
    // The second pair supplies a public key that did not sign the file.
    KeyPair keys, other;
    const Statement s =
        statementFor(QStringLiteral("Vellowick Library 2.0.tgz"), QStringLiteral("2.0"), "archive bytes");
    const QByteArray file = signatureFile(s, keys.secretKey);
    const std::optional<Statement> good = verifySignatureFile(file, keys.publicKey);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->fileName, s.fileName);
    EXPECT_EQ(good->version, s.version);
    EXPECT_EQ(good->size, s.size);
    EXPECT_EQ(good->sha512, s.sha512);

    EXPECT_FALSE(verifySignatureFile(file, other.publicKey));
    EXPECT_FALSE(verifySignatureFile(file, QByteArray()));  // a build without a key verifies nothing
    QByteArray tampered = file;
    // Same length, one digit changed, so only the content can give it away. The newline keeps the
    // match off the "2.0" in the file name, which is followed by ".tgz". If nothing matched, the
    // file would stay valid and the next expectation would fail.
    tampered.replace("2.0\n", "2.1\n");
    EXPECT_FALSE(verifySignatureFile(tampered, keys.publicKey));
    EXPECT_FALSE(verifySignatureFile(QByteArray(), keys.publicKey));
    // Cuts into the end of the file, which must be refused as a whole rather than read as far as
    // it goes.
    EXPECT_FALSE(verifySignatureFile(file.left(file.size() - 10), keys.publicKey));
}

TEST(UpdateDownload, SizeAndDigestMustMatchWhileStreaming)
{
    QTemporaryDir dir;
    // Sent in pieces of 4096 bytes this makes 24 full pieces, 98304 bytes, and a last one of 1696,
    // so the sink has to keep its running size and digest across calls.
    const QByteArray bytes(100000, 'x');
    const Statement s = statementFor(QStringLiteral("a.tgz"), QStringLiteral("2.0"), bytes);
    struct Case {
        const char *name;
        QByteArray sent;
        bool ok;
    };
    QByteArray tampered = bytes;
    // Falls in the second piece (bytes 4096 to 8191). The size stays right, so only the digest can
    // show the change.
    tampered[5000] = 'y';
    const Case cases[] = {
        {"exact", bytes, true},
        {"tampered byte", tampered, false},
        {"truncated", bytes.left(99999), false},
        {"oversized", bytes + "z", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        DownloadSink sink(FileSystem::system(), path, s);
        ASSERT_TRUE(sink.open());
        bool streaming = true;
        // Stops at the first refused piece, as a real transfer would. The last piece is cut to
        // what remains, since reading a full 4096 there would run past the buffer.
        for (qsizetype at = 0; at < c.sent.size() && streaming; at += 4096)
            streaming =
                sink.append(c.sent.constData() + at, std::size_t(std::min<qsizetype>(4096, c.sent.size() - at)));
        // Either append or finish may be the one to refuse. After a refused append finish is not
        // called, so the part file must be gone without it.
        const bool ok = streaming && sink.finish();
        EXPECT_EQ(ok, c.ok);
        // The sink is still alive here, so the deletion cannot be left to its destructor.
        EXPECT_EQ(QFile::exists(path), c.ok);  // a failed download is deleted
        if (!c.ok)
            EXPECT_FALSE(sink.errorText().isEmpty());
    }
}

TEST(UpdateDownload, AFullDiskFailsAndDeletesThePart)
{
    QTemporaryDir dir;
    const QByteArray bytes(10000, 'x');
    FailingFileSystem fs;
    // Counts write calls, not bytes: the test relies on open writing nothing and on each append
    // making one write. The first 5000 bytes pass and the second 5000 meet the full disk.
    fs.failWriteAfter = 1;
    DownloadSink sink(fs, dir.filePath(QStringLiteral("a.tgz")),
                      statementFor(QStringLiteral("a.tgz"), QStringLiteral("2"), bytes));
    ASSERT_TRUE(sink.open());
    EXPECT_TRUE(sink.append(bytes.constData(), 5000));
    EXPECT_FALSE(sink.append(bytes.constData() + 5000, 5000));
    // The injected failure happens only once, so finish has to remember the failed append instead
    // of trying again and succeeding.
    EXPECT_FALSE(sink.finish());
    EXPECT_FALSE(QFile::exists(sink.path()));
    EXPECT_TRUE(sink.errorText().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << sink.errorText().toStdString();
}

TEST(UpdateExtract, OnlyRegularFilesAndFoldersUnderTheTopFolder)
{
    struct Case {
        const char *name;
        std::vector<Entry> entries;
        bool ok;
    };
    // Puts the bad entry after a complete good tree. By the time it is read, valid files may
    // already be unpacked, and the archive must still be refused as a whole.
    auto with = [](Entry extra) {
        std::vector<Entry> t = goodTree();
        t.push_back(std::move(extra));
        return t;
    };
    std::vector<Entry> noProgram = goodTree();
    // Index 2 must be the program's entry in goodTree(). Reordering that fixture would make this
    // case and the next one remove or change the wrong entry.
    noProgram.erase(noProgram.begin() + 2);
    std::vector<Entry> notExecutable = goodTree();
    notExecutable[2].perm = 0644;
    // Each refused case differs from the good tree in one entry or one property, so a wrong result
    // points to a single rule.
    const Case cases[] = {
        {"good", goodTree(), true},
        {"dot dot", with({"Vellowick Library 2.0/../x", "evil"}), false},
        {"leading dot dot", with({"../x", "evil"}), false},
        {"absolute", with({"/tmp/vl-absolute-entry", "evil"}), false},
        {"symlink", with({"Vellowick Library 2.0/link", {}, AE_IFLNK, 0777, "/etc/passwd"}), false},
        {"hard link", with({"Vellowick Library 2.0/hard", {}, AE_IFREG, 0644, "/etc/passwd", true}), false},
        {"device node", with({"Vellowick Library 2.0/dev", {}, AE_IFCHR, 0644}), false},
        {"fifo", with({"Vellowick Library 2.0/fifo", {}, AE_IFIFO, 0644}), false},
        {"outside the top folder", with({"Other/file", "x"}), false},
        {"no program", noProgram, false},
        {"program not executable", notExecutable, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so leftovers of one archive cannot decide the result of the
        // next.
        QTemporaryDir dir;
        const QString archivePath = dir.filePath(QStringLiteral("a.tgz"));
        ASSERT_TRUE(writeFile(archivePath, makeArchive(c.entries)));
        const QString staging = dir.filePath(QStringLiteral("staging"));
        QDir().mkpath(staging);
        const ExtractResult r = extractArchive(FileSystem::system(), archivePath, staging, kTop, kProgram);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        // This is where "../x" would land if it were resolved against the staging folder: one
        // level up, beside it.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/vl-absolute-entry")));
        if (c.ok) {
            // The returned tree is the folder that the program's path is relative to, which is
            // what the swap later expects as its staged tree.
            EXPECT_EQ(readFile(r.tree + QStringLiteral("/share/readme.txt")), QByteArray("hello"));
            EXPECT_TRUE(QFileInfo(r.tree + u'/' + kProgram).isExecutable());
        } else {
            EXPECT_FALSE(r.error.isEmpty());
        }
    }
}

TEST(UpdateExtract, CountsSizesAndAFullDiskAreRefused)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("a.tgz"));
    ASSERT_TRUE(writeFile(archivePath, makeArchive(goodTree())));
    ExtractLimits few;
    // Must stay below the number of entries in goodTree(), or the archive would be accepted.
    few.maximumEntries = 3;
    QDir().mkpath(dir.filePath(QStringLiteral("s1")));
    EXPECT_FALSE(
        extractArchive(FileSystem::system(), archivePath, dir.filePath(QStringLiteral("s1")), kTop, kProgram, few).ok);
    ExtractLimits small;
    // The limit is on the sum over the files. The readme's "hello" is 5 bytes and would fit alone;
    // the tree together must exceed 10.
    small.maximumTotalBytes = 10;
    QDir().mkpath(dir.filePath(QStringLiteral("s2")));
    EXPECT_FALSE(
        extractArchive(FileSystem::system(), archivePath, dir.filePath(QStringLiteral("s2")), kTop, kProgram, small)
            .ok);
    FailingFileSystem full;
    // Fails the first block of file data. A separate staging folder for each of the three runs
    // keeps an earlier refusal from affecting this one.
    full.failArchiveBlockAfter = 0;
    QDir().mkpath(dir.filePath(QStringLiteral("s3")));
    const ExtractResult r = extractArchive(full, archivePath, dir.filePath(QStringLiteral("s3")), kTop, kProgram);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << r.error.toStdString();
}

namespace {

// An installation with its program, and a staged new tree beside it.
struct Installation {
    // Must stay the first member: the two paths below are initialised from it, in the order of
    // declaration. Its destructor also removes the backups made beside the installation.
    QTemporaryDir dir;
    QString installation = dir.filePath(QStringLiteral("Vellowick Library"));
    // Lies in the same temporary folder as the installation, so renames and exchanges stay within
    // one file system, which they cannot cross.
    QString staged = dir.filePath(QStringLiteral("staging/Vellowick Library 2.0"));

    Installation()
    {
        QDir().mkpath(installation + QStringLiteral("/bin"));
        writeFile(installation + u'/' + kProgram, "old");
        QDir().mkpath(staged + QStringLiteral("/bin"));
        writeFile(staged + u'/' + kProgram, "new");
    }
    // Reads whatever tree is at the installed path now, so it shows which one a swap left there.
    QByteArray program() const { return readFile(installation + u'/' + kProgram); }
};

}  // namespace

TEST(UpdateSwap, TheNewTreeReplacesTheOldAndBackupsNumberOn)
{
    Installation inst;
    // With the plain name and number 1 both taken, the first round must get 2. Its backup stays,
    // so the second round gets 3.
    QDir().mkpath(inst.dir.filePath(QStringLiteral("Vellowick Library 1.0 (Backup)")));
    QDir().mkpath(inst.dir.filePath(QStringLiteral("Vellowick Library 1.0 (Backup 1)")));
    // The first round allows an atomic exchange and the second forces the way by two renames. Both
    // must end in the same state.
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange);
        FailingFileSystem fs;
        fs.exchangeUnsupported = !exchange;
        const SwapResult r = swapInstallation(fs, inst.installation, inst.staged, QStringLiteral("1.0"));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(inst.program(), QByteArray("new"));
        EXPECT_EQ(readFile(r.backup + u'/' + kProgram), QByteArray("old"));
        EXPECT_EQ(QFileInfo(r.backup).fileName(),
                  exchange ? QStringLiteral("Vellowick Library 1.0 (Backup 2)")
                           : QStringLiteral("Vellowick Library 1.0 (Backup 3)"));
        // Stage the next round: the old tree comes back as the new one.
        writeFile(inst.installation + u'/' + kProgram, "old");
        // The swap moved the staged tree away, so its folders have to be made again before the
        // program can be written.
        QDir().mkpath(inst.staged + QStringLiteral("/bin"));
        writeFile(inst.staged + u'/' + kProgram, "new");
    }
}

TEST(UpdateSwap, ABackupNameTakenInTheTrashIsNumberedOn)
{
    Installation inst;
    const QString trash = inst.dir.filePath(QStringLiteral("Trash"));
    // The name is free beside the installation and taken only in the trash, so a swap that looked
    // at just one place would choose it.
    QDir().mkpath(trash + QStringLiteral("/files/Vellowick Library 1.0 (Backup)"));
    FailingFileSystem fs;
    const SwapResult r = swapInstallation(fs, inst.installation, inst.staged, QStringLiteral("1.0"), trash);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(QFileInfo(r.backup).fileName(), QStringLiteral("Vellowick Library 1.0 (Backup 1)"));
    // The number chosen by the swap already fits the trash, so the move keeps the name and adds no
    // second number.
    EXPECT_EQ(moveToTrash(fs, r.backup, trash), trash + QStringLiteral("/files/Vellowick Library 1.0 (Backup 1)"));
}

TEST(UpdateSwap, AFailureAtAnyStepLeavesARunnableInstallation)
{
    struct Case {
        const char *name;
        std::function<void(FailingFileSystem &, const Installation &)> arrange;
        // Tells whether the swap as a whole counts as done, which is not the same as every step
        // having worked.
        bool ok;
    };
    const Case cases[] = {
        {"exchange fails", [](FailingFileSystem &fs, const Installation &) { fs.failExchange = true; }, false},
        {"renaming the old tree to its backup fails after the exchange",
         [](FailingFileSystem &fs, const Installation &) {
             // Matches the destination, so the exchange itself passes. By then the new tree is in
             // place and the swap counts as done; the old tree just keeps another name, which the
             // result must still report as the backup.
             fs.failRename = [](const QString &, const QString &to) { return to.contains(QStringLiteral("(Backup")); };
         },
         true},
        {"no exchange, the backup rename fails",
         [](FailingFileSystem &fs, const Installation &i) {
             fs.exchangeUnsupported = true;
             // Fails the first of the two renames, before anything has moved, so the old tree is
             // still where it was.
             fs.failRename = [inst = i.installation](const QString &from, const QString &) { return from == inst; };
         },
         false},
        {"no exchange, the staged rename fails",
         [](FailingFileSystem &fs, const Installation &i) {
             fs.exchangeUnsupported = true;
             // Fails the second rename, when the old tree has already left its place. The swap
             // must move it back, and that rename passes here because its source is the backup and
             // not the staged tree.
             fs.failRename = [staged = i.staged](const QString &from, const QString &) { return from == staged; };
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        FailingFileSystem fs;
        // Needs the finished installation, because some of the predicates compare against its
        // paths.
        c.arrange(fs, inst);
        const SwapResult r = swapInstallation(fs, inst.installation, inst.staged, QStringLiteral("1.0"));
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        const QByteArray program = inst.program();
        EXPECT_TRUE(program == "old" || program == "new") << program.constData();
        // Narrower than the line above: a reported failure must leave the old program, and a
        // success the new one.
        EXPECT_EQ(program, c.ok ? QByteArray("new") : QByteArray("old"));
        if (c.ok)
            EXPECT_EQ(readFile(r.backup + u'/' + kProgram), QByteArray("old"));
    }
}

TEST(UpdateSwap, BackupsGoToTheTrashWithTheirInfo)
{
    QTemporaryDir dir;
    const QString trash = dir.filePath(QStringLiteral("Trash"));
    // The second round trashes a tree of the same name, so it meets the first one there. The trash
    // then adds " 2" after the whole name, unlike the swap, which numbers inside the brackets.
    for (int round = 0; round < 2; ++round) {
        const QString backup = dir.filePath(QStringLiteral("Vellowick Library 1.0 (Backup)"));
        QDir().mkpath(backup + QStringLiteral("/bin"));
        writeFile(backup + u'/' + kProgram, "old");
        const QString trashed = moveToTrash(FileSystem::system(), backup, trash);
        ASSERT_FALSE(trashed.isEmpty());
        EXPECT_FALSE(QFile::exists(backup));
        const QString name = round == 0 ? QStringLiteral("Vellowick Library 1.0 (Backup)")
                                        : QStringLiteral("Vellowick Library 1.0 (Backup) 2");
        EXPECT_EQ(trashed, trash + QStringLiteral("/files/") + name);
        // The info file must carry the same name as the trashed folder, the added number included,
        // since the name is what links the two.
        const QByteArray info = readFile(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.constData();
        // Path is percent-encoded: a space becomes %20 and the brackets %28 and %29.
        EXPECT_TRUE(info.contains("Vellowick%20Library%201.0%20%28Backup%29")) << info.constData();
        EXPECT_TRUE(info.contains("\nDeletionDate="));
    }
    // A failing move leaves the tree beside the installation and no info behind.
    FailingFileSystem fs;
    // Refuses all renames, so the tree cannot reach the trash by a second attempt under another
    // name either.
    fs.failRename = [](const QString &, const QString &) { return true; };
    const QString backup = dir.filePath(QStringLiteral("Another (Backup)"));
    QDir().mkpath(backup);
    EXPECT_TRUE(moveToTrash(fs, backup, trash).isEmpty());
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/info/Another (Backup).trashinfo")));
    // A full disk while writing the info file: the same.
    FailingFileSystem full;
    // The first write fails and renames still work, so this shows that the tree is not moved once
    // its info could not be written.
    full.failWriteAfter = 0;
    EXPECT_TRUE(moveToTrash(full, backup, trash).isEmpty());
    EXPECT_TRUE(QFile::exists(backup));
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/info/Another (Backup).trashinfo")));
    EXPECT_FALSE(QFile::exists(trash + QStringLiteral("/files/Another (Backup)")));
}

TEST(UpdateSwap, OnlyAnInstallationTheUserOwnsIsReplaced)
{
    Installation inst;
    EXPECT_TRUE(mayReplaceInstallation(FileSystem::system(), inst.installation));
    FailingFileSystem fs;
    fs.notOwned = true;
    // The same folder passed two lines earlier, so only the ownership answer can have changed the
    // result.
    EXPECT_FALSE(mayReplaceInstallation(fs, inst.installation));
    EXPECT_FALSE(mayReplaceInstallation(FileSystem::system(), inst.dir.filePath(QStringLiteral("missing"))));
}

TEST(UpdateDownload, AFileSizeLimitInAChildIsAFailedDownload)
{
    // In this style the child starts the test program anew and runs this test up to the statement
    // below, instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    // Four times the child's limit of 64 KiB. Four pieces of 16384 bytes fill it exactly, and the
    // fifth goes beyond.
    const QByteArray bytes(256 * 1024, 'x');
    const QString path = dir.filePath(QStringLiteral("a.tgz"));
    // The limit is set in a child because it holds for the whole process and a lowered hard limit
    // cannot normally be raised again. SIGXFSZ must be ignored first: by default it ends the
    // process, while ignored it lets the write fail with EFBIG. The child exits with 0 only if the
    // download failed, the part is gone and the error names that cause.
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const Statement statement = statementFor(QStringLiteral("a.tgz"), QStringLiteral("2"), bytes);
            DownloadSink sink(FileSystem::system(), path, statement);
            bool ok = sink.open();
            for (qsizetype at = 0; ok && at < bytes.size(); at += 16384)
                ok = sink.append(bytes.constData() + at, 16384);
            ok = ok && sink.finish();
            std::exit(!ok && !QFile::exists(path) &&
                              sink.errorText().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
