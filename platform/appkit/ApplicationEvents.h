#pragma once

// The application's life events as notifications on the default centre: became and resigned
// active once per transition, and will-terminate exactly once, before teardown, whether the
// program quits normally, is told to by SIGTERM, SIGINT or SIGHUP (a self-pipe into the normal
// quit), or the session ends (the session manager's commit request).

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace platform {

extern const QString ApplicationDidBecomeActiveNotification;
extern const QString ApplicationDidResignActiveNotification;
extern const QString ApplicationWillTerminateNotification;

class ApplicationEvents : public QObject {
    Q_OBJECT
public:
    // Installs the watchers on the running Qt application (once); sender is what the
    // notifications carry as their sender (the application object).
    static ApplicationEvents &install(const void *sender);
    static ApplicationEvents *instance();
    ~ApplicationEvents() override;

    const void *sender() const { return m_sender; }
    void setSender(const void *sender) { m_sender = sender; }

    // Posts will-terminate unless it was posted already. The normal quit path calls it when
    // the event loop has returned; Qt's aboutToQuit calls it too.
    void postWillTerminate();
    bool willTerminatePosted() const { return m_willTerminatePosted; }

    // Starts the normal quit from a signal or a session's end.
    void quitNormally();

private:
    explicit ApplicationEvents(const void *sender);
    void stateChanged(Qt::ApplicationState state);
    void readSignal();

    const void *m_sender = nullptr;
    bool m_active = false;
    bool m_willTerminatePosted = false;
    QSocketNotifier *m_signalNotifier = nullptr;
};

}  // namespace platform
