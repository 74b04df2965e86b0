#pragma once

// One running instance per user. The first start holds a lock on a file in the library folder to
// the end of main and listens on a local socket in the runtime folder; a later start finds the
// lock taken, hands its arguments to the first (UTF-8 lines, length-capped) and exits. The first
// checks that the peer is the same user, accepts only item links, and brings its window forward
// when no argument came.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

class LIInstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,            // this process is the running instance
        HandedToRunning,  // the arguments went to the running instance: exit 0
        Failed,           // another instance holds the lock but could not be reached
    };

    static constexpr int MaximumLineLength = 4096;
    static constexpr int MaximumLines = 256;

    LIInstanceGuard();
    ~LIInstanceGuard() override;

    // Takes the lock (the library folder is made when missing) or hands arguments on.
    Outcome acquire(const QStringList &arguments);

    // The running instance's reactions to a later start.
    std::function<void(const QStringList &links)> onLinks;
    std::function<void()> onRaise;

    static QString lockFilePath();
    static QString socketPath();

private:
    void acceptConnection();
    void readFrom(QLocalSocket *socket);
    void handleLines(const QStringList &lines);
    static bool send(const QStringList &arguments);

    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
