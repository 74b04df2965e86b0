/*
 * Turns Qt's application state changes, its quit and three Unix signals into notifications on the
 * default centre. A signal travels from the handler through a pipe to a socket notifier on the
 * main thread, which starts an ordinary quit; Qt's aboutToQuit then posts will-terminate. The
 * single instance is a child of qGuiApp, so the application object has to exist before install is
 * called.
 */
#include "platform/appkit/ApplicationEvents.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

const QString ApplicationDidBecomeActiveNotification = QStringLiteral("NSApplicationDidBecomeActiveNotification");
const QString ApplicationDidResignActiveNotification = QStringLiteral("NSApplicationDidResignActiveNotification");
const QString ApplicationWillTerminateNotification = QStringLiteral("NSApplicationWillTerminateNotification");

namespace {

ApplicationEvents *g_instance = nullptr;
int g_signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signo)
{
    // Only async-signal-safe work here: one byte into the pipe, read on the main thread.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // The pipe does not block, so a full one drops the byte. Nothing is lost: bytes already
    // waiting wake the reader, and it ignores their values.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    // The interrupted code may be about to read errno after a failed call of its own.
    errno = saved;
}

}  // namespace

ApplicationEvents &ApplicationEvents::install(const void *sender)
{
    if (!g_instance)
        g_instance = new ApplicationEvents(sender);
    else
        g_instance->m_sender = sender;
    return *g_instance;
}

ApplicationEvents *ApplicationEvents::instance()
{
    return g_instance;
}

ApplicationEvents::ApplicationEvents(const void *sender) : QObject(qGuiApp), m_sender(sender)
{
    auto *app = qGuiApp;
    if (app) {
        // Taken from the present state, so installing into an already active application posts
        // nothing.
        m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this, &ApplicationEvents::stateChanged);
        connect(app, &QCoreApplication::aboutToQuit, this, &ApplicationEvents::postWillTerminate);
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { quitNormally(); });
    }
    // The pipe outlives the instance and a later one reuses it. On failure the signals keep the
    // handling they had.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log("Could not watch for quit signals: %@", {Value(QString::fromLocal8Bit(strerror(errno)))});
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &ApplicationEvents::readSignal);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

ApplicationEvents::~ApplicationEvents()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

void ApplicationEvents::stateChanged(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all count as not active, so going from inactive to hidden
    // posts nothing.
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    NotificationCenter::defaultCenter().post(
        active ? ApplicationDidBecomeActiveNotification : ApplicationDidResignActiveNotification, m_sender);
}

void ApplicationEvents::postWillTerminate()
{
    if (m_willTerminatePosted)
        return;
    // Set before posting, so an observer that leads back here cannot cause a second post.
    m_willTerminatePosted = true;
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, m_sender);
}

void ApplicationEvents::quitNormally()
{
    QCoreApplication::quit();
}

void ApplicationEvents::readSignal()
{
    unsigned char bytes[16];
    // Emptied completely, so several signals make one quit; the non-blocking read fails once
    // nothing is left, which ends the loop.
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {}
    quitNormally();
}

}  // namespace platform
