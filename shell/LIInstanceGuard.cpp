/*
 * Lets a file lock decide which process is the running instance, and passes a later start's
 * arguments to it over a local socket. The process that gets the lock in acquire keeps it until
 * destruction; one that finds it taken goes through send and keeps nothing. On the receiving side
 * a connection goes from acceptConnection through readFrom, as often as bytes come, to
 * handleLines. Half-read input is kept as properties on its own socket, so senders do not mix.
 */
#include "shell/LIInstanceGuard.h"

#include "shell/LIItemLinks.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Value;

namespace {

constexpr int kConnectTimeoutMs = 5000;

bool peerIsSameUser(const QLocalSocket *socket)
{
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    const int fd = int(socket->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
}

}  // namespace

LIInstanceGuard::LIInstanceGuard() = default;

LIInstanceGuard::~LIInstanceGuard()
{
    if (m_server) {
        m_server->close();
        // The lock is still held here, so no newer instance can be listening on this path and lose
        // its socket file.
        QLocalServer::removeServer(socketPath());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
}

QString LIInstanceGuard::lockFilePath()
{
    return platform::paths::libraryFolder() + QStringLiteral("/.instance.lock");
}

QString LIInstanceGuard::socketPath()
{
    // $XDG_RUNTIME_DIR is private to the user; without it, a 0700 folder of our own.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = platform::paths::stateHome() + QStringLiteral("/") + platform::paths::ProgramFolderName;
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return folder + QStringLiteral("/vellowick-library.socket");
}

LIInstanceGuard::Outcome LIInstanceGuard::acquire(const QStringList &arguments)
{
    QDir().mkpath(platform::paths::libraryFolder());
    const QByteArray lockPath = QFile::encodeName(lockFilePath());
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after this process ends.
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        platform::log("Could not open the instance lock: %@", {Value(QString::fromLocal8Bit(strerror(errno)))});
        // Without a lock file nothing can be coordinated: run as the only instance.
        return Outcome::First;
    }
    // The kernel drops the lock when its holder dies, so a file left by a crash blocks nobody.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return send(arguments) ? Outcome::HandedToRunning : Outcome::Failed;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed instance leaves its socket file behind, which would make listen fail.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath()))
        platform::log("Could not listen for later starts: %@", {Value(m_server->errorString())});
    connect(m_server, &QLocalServer::newConnection, this, &LIInstanceGuard::acceptConnection);
    return Outcome::First;
}

bool LIInstanceGuard::send(const QStringList &arguments)
{
    // The running instance may be starting: it listens right after taking the lock.
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000))
            break;
        // Tested only after a failed try, so a last 100 ms sleep and 1000 ms wait can stretch the
        // 5000 ms to about 6100.
        if (clock.elapsed() > kConnectTimeoutMs)
            return false;
        QThread::msleep(100);
    }
    QByteArray payload;
    int lines = 0;
    for (const QString &argument : arguments) {
        QByteArray line = argument.toUtf8();
        // Lengths are UTF-8 bytes: 4096 pass, 4097 are dropped. A line break inside an argument
        // would split it in two. ++lines stands last, so arguments dropped for these reasons do
        // not use up the count.
        if (line.size() > MaximumLineLength || line.contains('\n') || line.contains('\r') || ++lines > MaximumLines)
            continue;
        payload += line + '\n';
    }
    // With no arguments this is the whole payload, which reaches handleLines as an empty list.
    payload += '\n';  // the end of the list
    socket.write(payload);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return false;
    // Wait for the running instance to read everything and close.
    socket.waitForDisconnected(kConnectTimeoutMs);
    return true;
}

void LIInstanceGuard::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsSameUser(socket)) {
            platform::log("Refused a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected.
        readFrom(socket);
    }
}

void LIInstanceGuard::readFrom(QLocalSocket *socket)
{
    // Lines gather on the socket until the empty line that ends the list. A line over the cap
    // ends the conversation: a well-behaved sender never writes one.
    QByteArray buffer = socket->property("vlBuffer").toByteArray() + socket->readAll();
    QStringList lines = socket->property("vlLines").toStringList();
    qsizetype start = 0;
    bool finished = false;
    // If "a\nb" arrives and then "c\n\n", the first call keeps line "a" and buffer "b"; the second
    // completes "bc", meets the empty line and finishes.
    while (!finished) {
        const qsizetype end = buffer.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = buffer.mid(start, end - start);
        start = end + 1;
        if (line.isEmpty() || lines.size() >= MaximumLines)
            finished = true;
        else
            lines << QString::fromUtf8(line);
    }
    buffer.remove(0, start);
    // Only an unfinished line is left in buffer here. Aborting also discards the lines gathered so
    // far, since handleLines runs only on a finished list.
    if (!finished && buffer.size() > MaximumLineLength) {
        platform::log("Refused an over-long message from a later start");
        socket->abort();
        return;
    }
    socket->setProperty("vlBuffer", buffer);
    socket->setProperty("vlLines", lines);
    if (finished) {
        // Cleared so that a further read on this socket cannot deliver the same lines twice.
        socket->setProperty("vlLines", QStringList());
        socket->disconnectFromServer();
        handleLines(lines);
    }
}

void LIInstanceGuard::handleLines(const QStringList &lines)
{
    QStringList links;
    for (const QString &line : lines) {
        if (LIItemLinks::isItemLink(line))
            links << line;
        else
            platform::log("Refused an argument from a later start that is no item link: %@", {Value(line)});
    }
    // When every line was refused, neither callback runs: raising is kept for an empty list.
    if (!links.isEmpty()) {
        if (onLinks)
            onLinks(links);
    } else if (lines.isEmpty() && onRaise) {
        onRaise();
    }
}
