// The program as real processes: one instance per user, the quit signals' closing save, and the
// desktop files it installs.

#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts from the environment of the test process, so children inherit its settings, and selects
// Qt's offscreen platform so that no display is needed.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Reads the child's output lines as they come, keeping the event loop turning.
struct Child {
    QProcess process;
    // Grows for the life of the child and is not cleared, so a search also finds lines that
    // arrived before it began.
    QStringList lines;

    // A failed assertion here returns from this function but not from the calling test. Standard
    // error stays on its own channel and does not mix into the collected lines.
    void start(const QString &program, const QStringList &args, const QProcessEnvironment &env = childEnvironment())
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Returns true as soon as the exact line is among those collected, including earlier ones. It
    // returns false when the time runs out or when the child has ended without printing it.
    bool waitForLine(const QString &line, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Waits in slices of 50 ms; the result is ignored because the loop checks lines,
            // process state and time itself.
            process.waitForReadyRead(50);
            while (process.canReadLine())
                lines << QString::fromUtf8(process.readLine()).trimmed();
            if (lines.contains(line))
                return true;
            // Once the child has ended and no full line is buffered, waiting longer cannot help.
            if (process.state() == QProcess::NotRunning && !process.canReadLine())
                return lines.contains(line);
        }
        return false;
    }
    // Waits for the end but does not ask for it, so callers send a signal first. Returns whether
    // the child has stopped within the time given.
    bool finish(int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < ms)
            process.waitForFinished(50);
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
        // Picks up a last piece of output that had no newline, which canReadLine does not report.
        lines << QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return process.state() == QProcess::NotRunning;
    }
    // A fatal assertion leaves a test early, so a child still running is killed here and does not
    // outlive the test.
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Runs a second start of the real program to its end while the first keeps reading.
int secondStart(Child &first, const QStringList &args)
{
    // The result is the exit code of the second process, or -1 if it could not be started or
    // crashed.
    QProcess second;
    second.setProcessEnvironment(childEnvironment());
    second.start(QStringLiteral(VL_PROGRAM), args);
    if (!second.waitForStarted(10000))
        return -1;
    QElapsedTimer t;
    t.start();
    while (second.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        second.waitForFinished(50);
        // Short reads from the first process alternate with the wait, so its lines are collected
        // while the second start is still in progress.
        first.process.waitForReadyRead(10);
        while (first.process.canReadLine())
            first.lines << QString::fromUtf8(first.process.readLine()).trimmed();
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

}  // namespace

TEST(Instances, ASecondStartHandsItsLinkToTheFirstAndExits)
{
    Child first;
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("VL_CHILD_ADD_ITEM"), QStringLiteral("Linked Book"));
    first.start(QStringLiteral(VL_SHELL_CHILD), {}, env);
    // The child prints its item line before this one, so after the wait the UUID can be looked up
    // in the collected lines.
    ASSERT_TRUE(first.waitForLine(QStringLiteral("ready")));
    QString uuid;
    for (const QString &line : first.lines)
        if (line.startsWith(QStringLiteral("item ")))
            uuid = line.mid(5);
    // The text after the five characters of "item " must be a UUID without braces: 32 hex digits
    // and 4 hyphens make 36.
    ASSERT_EQ(uuid.size(), 36);

    // The link names the item by its UUID, in lower case as a browser may pass it.
    const QString link = QStringLiteral("vellowicklibrary://") + uuid.toLower() + u'/';
    EXPECT_EQ(secondStart(first, {link}), 0);
    EXPECT_TRUE(first.waitForLine(QStringLiteral("link ") + link));
    EXPECT_TRUE(first.waitForLine(QStringLiteral("selected Linked Book")));

    // Without arguments the first comes forward.
    EXPECT_EQ(secondStart(first, {}), 0);
    EXPECT_TRUE(first.waitForLine(QStringLiteral("raised")));

    // A line that is no item link is refused: neither opened nor taken as a bare start.
    const int before = first.lines.size();
    EXPECT_EQ(secondStart(first, {QStringLiteral("../etc/passwd")}), 0);
    // No such line is expected. The call merely collects output for up to half a second, giving an
    // unwanted reaction time to show, so its result is ignored.
    first.waitForLine(QStringLiteral("never"), 500);
    // Starts at the count taken before the refused start, because the earlier steps rightly
    // produced link and raised lines.
    for (int i = before; i < first.lines.size(); ++i)
        EXPECT_FALSE(first.lines[i].startsWith(QStringLiteral("link")) || first.lines[i] == QStringLiteral("raised"))
            << first.lines[i].toStdString();

    ::kill(first.process.processId(), SIGTERM);
    EXPECT_TRUE(first.finish());
    EXPECT_EQ(first.process.exitCode(), 0);
}

TEST(Instances, QuitSignalsTakeTheNormalPathWithTheClosingSave)
{
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        // The signal number makes the title differ per round, SIGTERM giving "Saved on signal 15"
        // on Linux, so an item saved in an earlier round cannot satisfy the file check.
        const QString title = QStringLiteral("Saved on signal %1").arg(signo);
        QProcessEnvironment env = childEnvironment();
        env.insert(QStringLiteral("VL_CHILD_ADD_ITEM"), title);
        Child child;
        child.start(QStringLiteral(VL_SHELL_CHILD), {}, env);
        // The signal must wait for this line; one that arrives during startup could end the child
        // before it is able to handle it.
        ASSERT_TRUE(child.waitForLine(QStringLiteral("ready")));
        ::kill(child.process.processId(), signo);
        ASSERT_TRUE(child.finish());
        // Qt reports a process ended by an unhandled signal as CrashExit, so a normal exit shows
        // that the signal was caught and turned into a quit.
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
        // Exactly one such line means that the closing steps ran, and did not run twice.
        EXPECT_EQ(child.lines.count(QStringLiteral("will-terminate")), 1);
        // The path is worked out in the test process, so it must resolve to the same library
        // folder that the child uses.
        QFile file(platform::paths::libraryFolder() + QStringLiteral("/Library Media Data.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(title.toUtf8()));
    }
}

TEST(DesktopFiles, TheDesktopEntryValidatesAndTheMimePackageMapsTheFourExtensions)
{
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QStringLiteral(VL_DESKTOP_DIR) + QStringLiteral("/vellowick-library.desktop")});
    // A tool that cannot be started also makes this wait fail, hence the hint about the package to
    // install.
    ASSERT_TRUE(validate.waitForFinished(20000)) << "desktop-file-validate is missing (desktop-file-utils)";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                      << validate.readAllStandardError().toStdString();

    // The database is built in a temporary folder, so the user's own MIME data is left alone. The
    // tool reads its sources from a packages subfolder, which has to exist before the copy.
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.path() + QStringLiteral("/mime/packages")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VL_DESKTOP_DIR) + QStringLiteral("/vellowick-library-mime.xml"),
                            data.path() + QStringLiteral("/mime/packages/vellowick-library.xml")));
    QProcess update;
    // The argument is the mime folder itself, not packages; the generated files, globs2 among
    // them, are written there.
    update.start(QStringLiteral("update-mime-database"), {data.path() + QStringLiteral("/mime")});
    ASSERT_TRUE(update.waitForFinished(20000)) << "update-mime-database is missing (shared-mime-info)";
    EXPECT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
    QFile globs(data.path() + QStringLiteral("/mime/globs2"));
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    const QByteArray text = globs.readAll();
    for (const char *kind : {"book", "movie", "music", "videogame"}) {
        SCOPED_TRACE(kind);
        // A globs2 line begins with a weight, so the search starts at the type: for book it looks
        // for application/x-vellowick-book:*.vellowickbook.
        EXPECT_TRUE(text.contains(QByteArray("application/x-vellowick-") + kind + ":*.vellowick" + kind));
    }
}
