#pragma once

// The end-to-end tests' side of the programs they start: a private home per test, the launcher
// and the drag helper as child processes with their query channels, bounded waits on what the
// channels report, and screen captures kept as artefacts.

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <functional>

namespace e2e {

// A fresh home with the XDG folders under it, and the environment a child runs in.
class PrivateHome {
public:
    PrivateHome();
    QString path() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }
    QString contactsFolder() const { return dataHome() + QStringLiteral("/contacts"); }
    QString libraryFile() const { return dataHome() + QStringLiteral("/Vellowick Library/Library Media Data.xml"); }
    QProcessEnvironment environment() const;
    // Writes a file under the home (folders made), answering its path.
    QString write(const QString &relative, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};

// A child process whose standard output carries "@<name> <JSON>" lines.
class Child {
public:
    ~Child();
    bool start(const QString &program, const QProcessEnvironment &environment);
    // Sends a line (a query or a command).
    void send(const QString &line);
    // The next "@name" line's value, waiting at most timeoutMs; undefined when none came.
    QJsonValue next(const QString &name, int timeoutMs = 10000);
    // Asks a query and answers the reply.
    QJsonValue query(const QString &name, int timeoutMs = 5000);
    // Asks until test holds for the reply (at most timeoutMs), answering the last reply.
    QJsonValue waitFor(const QString &name, const std::function<bool(const QJsonValue &)> &test, int timeoutMs = 15000);
    bool waitForExit(int timeoutMs = 15000);
    QProcess &process() { return m_process; }

private:
    void take();
    QProcess m_process;
    QByteArray m_pending;
    QList<QPair<QString, QJsonValue>> m_lines;
};

QRect rectOf(const QJsonValue &v);
QPoint centreOf(const QJsonValue &v);
// The element of array whose key equals text (an undefined value when none).
QJsonObject findIn(const QJsonValue &array, const QString &key, const QString &text);
// The fraction of pixels of the screen's area r near colour (each channel within tolerance).
double shareOfColour(const QRect &r, QColor colour, int tolerance = 40);
// Keeps the whole screen as <artefacts>/<name>.png.
void keepCapture(const QString &name);

}  // namespace e2e
