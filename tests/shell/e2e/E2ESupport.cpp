/*
 * Gives the end-to-end tests a throwaway home directory, a line-based conversation with a child
 * process, and readings of its replies and of the screen. PrivateHome supplies the environment
 * that Child::start() hands to the process. Every reply passes through take(), which cuts standard
 * output into lines and queues the "@name" ones by arrival; next() picks from that queue, query()
 * sends a name and then calls next(), and waitFor() repeats query() until a condition holds. The
 * free functions turn replies into rectangles, points and objects, and give empty results for
 * missing data.
 */
#include "E2ESupport.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace e2e {

PrivateHome::PrivateHome()
{
    // The XDG base directory rules want the runtime directory to belong to the user with access
    // for nobody else, so the group and other bits are taken off.
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(m_dir.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment PrivateHome::environment() const
{
    // Starts from the test's own environment so that DISPLAY and the library paths reach the
    // child; the entries below then replace whatever would lead it to the real user's files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString PrivateHome::write(const QString &relative, const QByteArray &bytes) const
{
    const QString file = path() + u'/' + relative;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    // A short write counts as a failure too. Callers see failure as an empty path.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return file;
}

Child::~Child()
{
    // A test that stops at a failed assertion leaves its program running; it is killed here so
    // that it does not outlive the test.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool Child::start(const QString &program, const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    // Error output goes straight to the test's own, so that standard output holds just the lines
    // take() parses.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, {});
    return m_process.waitForStarted(10000);
}

void Child::send(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
}

void Child::take()
{
    m_pending += m_process.readAllStandardOutput();
    // A read may end in the middle of a line; the unfinished tail stays in m_pending until its
    // newline arrives.
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (!line.startsWith('@')) {
            std::fprintf(stderr, "child: %s\n", line.constData());
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        const QString name = QString::fromUtf8(line.mid(1, space - 1));
        // QJsonDocument takes an object or array at the top level, so a bare value is wrapped
        // first: "@ready true" is parsed as [true] and queued as ready with true.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + line.mid(space + 1) + "]");
        m_lines.append({name, doc.array().at(0)});
    }
}

QJsonValue Child::next(const QString &name, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        take();
        // The oldest line of that name is taken out; lines with other names stay queued for later
        // calls.
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].first == name)
                return m_lines.takeAt(i).second;
        // Checked after take() and the search, so the last lines of a child that has ended can
        // still be found.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return QJsonValue(QJsonValue::Undefined);
        // Waits in slices of 1 to 50 ms. The lower bound keeps the argument positive, since a
        // negative one would wait without limit; the short slices let this process handle its own
        // events in between.
        m_process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(50, deadline.remainingTime()))));
        QCoreApplication::processEvents();
    }
}

QJsonValue Child::query(const QString &name, int timeoutMs)
{
    send(name);
    return next(name, timeoutMs);
}

QJsonValue Child::waitFor(const QString &name, const std::function<bool(const QJsonValue &)> &test, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QJsonValue last;
    do {
        // Asked at least once, even with no time given. When time runs out the last reply is
        // returned though the test failed on it, so callers check the result again.
        last = query(name);
        if (test(last))
            return last;
        // Between asks the program gets on with its work; the reply itself paces the loop.
        QTest::qWait(20);
    } while (!deadline.hasExpired() && m_process.state() == QProcess::Running);
    return last;
}

bool Child::waitForExit(int timeoutMs)
{
    // waitForFinished() answers false for a process that has already ended, hence the state check
    // first.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
}

QRect rectOf(const QJsonValue &v)
{
    // Takes either an object with a "rect" entry or the bare array [x, y, width, height]; anything
    // else gives a null rectangle.
    const QJsonArray a = v.isObject() ? v.toObject().value(QStringLiteral("rect")).toArray() : v.toArray();
    return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

QPoint centreOf(const QJsonValue &v)
{
    // [10, 20, 100, 50] gives (59, 44). A missing rectangle gives (0, 0), for which isNull()
    // holds.
    return rectOf(v).center();
}

QJsonObject findIn(const QJsonValue &array, const QString &key, const QString &text)
{
    for (const QJsonValue &v : array.toArray())
        if (v.toObject().value(key).toString() == text)
            return v.toObject();
    return {};
}

double shareOfColour(const QRect &r, QColor colour, int tolerance)
{
    if (r.isEmpty())
        return 0;
    // Looks at every second pixel in both directions, about a quarter of the area. With a
    // tolerance of 40, the colour (200, 30, 40) accepts red 160 to 240, green up to 70 and blue up
    // to 80.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    int near = 0, all = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            ++all;
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++near;
        }
    return all ? double(near) / all : 0;
}

void keepCapture(const QString &name)
{
    QDir().mkpath(QStringLiteral(VL_E2E_ARTEFACTS));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(VL_E2E_ARTEFACTS "/") + name +
                                                         QStringLiteral(".png"));
}

}  // namespace e2e
