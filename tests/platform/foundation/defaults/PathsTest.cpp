#include "platform/foundation/Paths.h"

#include "support/TestHooks.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace paths = platform::paths;

namespace {

QString home()
{
    return vltest::testHome();
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(Paths, RootsFollowTheEnvironmentAtEachCall)
{
    const QString h = home();
    EXPECT_EQ(paths::libraryFolder(), h + "/.local/share/Vellowick Library");
    EXPECT_EQ(paths::cachesFolder(), h + "/.cache");
    EXPECT_EQ(paths::logsFolder(), h + "/.local/state/Vellowick Library");
    EXPECT_EQ(paths::trashFolder(), h + "/.local/share/Trash");
    EXPECT_EQ(paths::configFolder(), h + "/.config/Vellowick Library");
    EXPECT_EQ(paths::contactsFolder(), h + "/.local/share/contacts");
    EXPECT_EQ(paths::calendarsFolder(), h + "/.local/share/calendars");
    EXPECT_EQ(paths::desktopFolder(), h + "/Desktop");

    qputenv("XDG_DATA_HOME", QFile::encodeName(h + "/elsewhere/"));
    EXPECT_EQ(paths::libraryFolder(), h + "/elsewhere/Vellowick Library");
    // Unset, empty or relative: the default under HOME.
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/data")}) {
        if (value.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
        qputenv("XDG_CONFIG_HOME", "");
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", QFile::encodeName(h + "/other"));
        EXPECT_EQ(paths::libraryFolder(), h + "/other/.local/share/Vellowick Library");
        EXPECT_EQ(paths::configFolder(), h + "/other/.config/Vellowick Library");
        EXPECT_EQ(paths::cachesFolder(), h + "/other/.cache");
        EXPECT_EQ(paths::logsFolder(), h + "/other/.local/state/Vellowick Library");
    }
}

TEST(Paths, DesktopFromEnvironmentThenUserDirsThenDefault)
{
    const QString h = home();
    qputenv("XDG_DESKTOP_DIR", QFile::encodeName(h + "/My Desk"));
    EXPECT_EQ(paths::desktopFolder(), h + "/My Desk");

    qunsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(paths::desktopFolder(), h + "/Desktop");  // no user-dirs.dirs

    const QString dirs = h + "/.config/user-dirs.dirs";
    struct Case {
        QByteArray file;
        QString expected;
    } cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         h + "/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/srv/desk top\"\n", QStringLiteral("/srv/desk top")},
        {"XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\"\"\n", h + "/with \"quote\""},
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", h},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", h + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", h + "/Desktop"},
        {"XDG_DESKTOP_DIRX=\"/nope\"\n", h + "/Desktop"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeText(dirs, c.file);
        EXPECT_EQ(paths::desktopFolder(), c.expected);
    }
}

TEST(Paths, MapsMacStyleTexts)
{
    const QString h = home();
    const std::pair<QString, QString> cases[] = {
        {"~/Library/Application Support/Vellowick Library", h + "/.local/share/Vellowick Library"},
        {"~/Library/Application Support/Vellowick Library/Images/Plain Covers",
         h + "/.local/share/Vellowick Library/Images/Plain Covers"},
        {"~/Library/Caches/Metadata/Vellowick Library Items", h + "/.cache/Metadata/Vellowick Library Items"},
        {"~/Library/Caches", h + "/.cache"},
        {"~/Library/Logs/CrashReporter/Vellowick Library.crash.log",
         h + "/.local/state/Vellowick Library/Vellowick Library.crash.log"},
        {"~/Library/Calendars/Library Loans.ics", h + "/.local/share/calendars/Library Loans.ics"},
        {"~/Library/Widgets/Vellowick Library.wdgt", h + "/.local/share/Widgets/Vellowick Library.wdgt"},
        {"~/Desktop/x.xml", h + "/Desktop/x.xml"},
        {"~/.Trash/App (Backup)", h + "/.local/share/Trash/App (Backup)"},
        {"~/Documents", h + "/Documents"},
        {"~", h},
        {"~/Library/CachesX/a", h + "/.local/share/CachesX/a"},
        {"/tmp/abc", "/tmp/abc"},
        {"~other/x", "~other/x"},
    };
    for (const auto &[mac, expected] : cases)
        EXPECT_EQ(paths::mapMacPath(mac), expected) << mac.toStdString();
}

TEST(Paths, ChildPathAcceptsOneNameComponentOnly)
{
    const QString folder = QStringLiteral("/data/covers");
    const std::pair<QString, bool> cases[] = {
        {"cover.jpg", true},
        {".hidden", true},
        {"...", true},
        {"a b (1)", true},
        {"..x", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"x/", false},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), false},
    };
    for (const auto &[name, ok] : cases) {
        auto child = paths::childPath(folder, name);
        EXPECT_EQ(child.has_value(), ok) << name.toStdString();
        if (child) {
            EXPECT_EQ(*child, folder + u'/' + name);
            EXPECT_EQ(QFileInfo(*child).absolutePath(), folder);
        }
    }
}

TEST(Paths, RemovalNeverFollowsALink)
{
    const QString h = home();
    const QString outside = h + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/inner"));
    writeText(outside + "/keep.txt", "keep");
    writeText(outside + "/inner/keep2.txt", "keep");

    const QString tree = h + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree + "/sub/deeper"));
    writeText(tree + "/file", "x");
    writeText(tree + "/sub/deeper/.hidden", "x");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + "/linkToFolder").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/keep.txt").constData(),
                        QFile::encodeName(tree + "/sub/linkToFile").constData()),
              0);
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(tree + "/dangling").constData()), 0);

    QString error;
    EXPECT_TRUE(paths::removeRecursively(tree, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readText(outside + "/keep.txt"), "keep");
    EXPECT_EQ(readText(outside + "/inner/keep2.txt"), "keep");

    // A link given as the path itself: only the link goes.
    const QString link = h + "/link";
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(paths::removeRecursively(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readText(outside + "/keep.txt"), "keep");

    // Nothing there is nothing left; roots are refused.
    EXPECT_TRUE(paths::removeRecursively(h + "/never"));
    EXPECT_FALSE(paths::removeRecursively(QStringLiteral("/")));
    EXPECT_FALSE(paths::removeRecursively(h + "/outside/.."));
    EXPECT_FALSE(paths::removeRecursively(h + "/outside/../outside"));
    EXPECT_FALSE(paths::removeRecursively(QStringLiteral("..")));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST(Paths, CopyNeverOverwrites)
{
    const QString h = home();
    writeText(h + "/source.txt", "new");
    writeText(h + "/existing.txt", "old");

    QString error;
    EXPECT_FALSE(paths::copyItem(h + "/source.txt", h + "/existing.txt", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readText(h + "/existing.txt"), "old");

    // A dangling link at the destination counts as something there: its target is not created.
    ASSERT_EQ(::symlink(QFile::encodeName(h + "/target-not-made").constData(),
                        QFile::encodeName(h + "/dangling").constData()),
              0);
    EXPECT_FALSE(paths::copyItem(h + "/source.txt", h + "/dangling"));
    EXPECT_FALSE(QFileInfo::exists(h + "/target-not-made"));

    EXPECT_TRUE(paths::copyItem(h + "/source.txt", h + "/copy.txt", &error)) << error.toStdString();
    EXPECT_EQ(readText(h + "/copy.txt"), "new");

    // A folder: copied whole, its links as links; into an existing folder it is refused.
    ASSERT_TRUE(QDir().mkpath(h + "/bundle/Contents/Resources"));
    writeText(h + "/bundle/Contents/Info.plist", "info");
    writeText(h + "/bundle/Contents/Resources/a.png", "png");
    ASSERT_EQ(::symlink("Resources/a.png", QFile::encodeName(h + "/bundle/Contents/alias").constData()), 0);
    EXPECT_TRUE(paths::copyItem(h + "/bundle", h + "/bundle copy", &error)) << error.toStdString();
    EXPECT_EQ(readText(h + "/bundle copy/Contents/Info.plist"), "info");
    EXPECT_EQ(readText(h + "/bundle copy/Contents/Resources/a.png"), "png");
    EXPECT_EQ(QFileInfo(h + "/bundle copy/Contents/alias").symLinkTarget(),
              h + "/bundle copy/Contents/Resources/a.png");
    EXPECT_FALSE(paths::copyItem(h + "/bundle", h + "/bundle copy"));
    EXPECT_FALSE(paths::copyItem(h + "/missing", h + "/missing copy"));
}

TEST(Paths, AtomicWriteReplacesTheFileWhole)
{
    const QString file = home() + "/data.txt";
    ASSERT_TRUE(paths::writeFileAtomically(file, "old content"));
    EXPECT_EQ(readText(file), "old content");

    // A reader holding the old file sees all of it: the new file replaced it, it was not
    // rewritten in place.
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    ASSERT_TRUE(paths::writeFileAtomically(file, "new"));
    EXPECT_EQ(reader.readAll(), "old content");
    EXPECT_EQ(readText(file), "new");
    EXPECT_EQ(paths::sortedEntryNames(home(), QDir::Files), QStringList{"data.txt"});

    QString error;
    EXPECT_FALSE(paths::writeFileAtomically(home() + "/no/such/folder/x", "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Paths, ListingsSortByUtf16Units)
{
    const QString folder = home() + "/list";
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    for (const char *name : {"b", "B", "a", "\xc3\x84", "_", "10", "9", ".hidden", "\xf0\x9f\x98\x80", "\xef\xbd\x81"})
        writeText(folder + u'/' + QString::fromUtf8(name), "");
    // U+1F600 is a surrogate pair (D83D ...), which sorts before U+FF41 in UTF-16.
    const QStringList expected = {".hidden",
                                  "10",
                                  "9",
                                  "B",
                                  "_",
                                  "a",
                                  "b",
                                  "sub",
                                  QString::fromUtf8("\xc3\x84"),
                                  QString::fromUtf8("\xf0\x9f\x98\x80"),
                                  QString::fromUtf8("\xef\xbd\x81")};
    EXPECT_EQ(paths::sortedEntryNames(folder), expected);
    EXPECT_EQ(paths::sortedEntryNames(folder, QDir::Dirs), QStringList{"sub"});
    EXPECT_TRUE(paths::sortedEntryNames(home() + "/none").isEmpty());
}

TEST(Paths, PrivateTemporaryFolderIsPrivateAndPerRoot)
{
    const QString runtime = home() + "/run";
    const QString first = paths::privateTemporaryFolder();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QFileInfo(first).absolutePath(), runtime);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(paths::privateTemporaryFolder(), first);

    // Another root: a new folder there, the old one removed.
    const QString otherRuntime = home() + "/run2";
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime));
    const QString second = paths::privateTemporaryFolder();
    EXPECT_EQ(QFileInfo(second).absolutePath(), otherRuntime);
    EXPECT_FALSE(QFileInfo::exists(first));

    // Without XDG_RUNTIME_DIR: the system temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString third = paths::privateTemporaryFolder();
    EXPECT_EQ(QFileInfo(third).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    paths::removePrivateTemporaryFolder();
    EXPECT_FALSE(QFileInfo::exists(third));
}

TEST(Paths, ModificationDateFollowsLinks)
{
    const QString file = home() + "/dated";
    writeText(file, "x");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 2001-01-01 00:16:40 UTC: 1000 seconds after the reference date.
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(978307200 + 1000, QTimeZone::utc()),
                              QFileDevice::FileModificationTime));
    f.close();
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(home() + "/link").constData()), 0);
    ASSERT_TRUE(paths::modificationDate(file).has_value());
    EXPECT_DOUBLE_EQ(*paths::modificationDate(file), 1000.0);
    EXPECT_DOUBLE_EQ(*paths::modificationDate(home() + "/link"), 1000.0);
    EXPECT_FALSE(paths::modificationDate(home() + "/absent").has_value());
}

}  // namespace
