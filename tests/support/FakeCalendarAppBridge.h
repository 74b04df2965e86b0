#pragma once

// A calendar program that can be told to run; counts the requests. Installed while it lives.

#include "platform/services/CalendarAppBridge.h"

namespace vltest {

class FakeCalendarAppBridge : public platform::CalendarAppBridge {
public:
    FakeCalendarAppBridge() : m_previous(platform::CalendarAppBridge::setShared(this)) {}
    ~FakeCalendarAppBridge() override { platform::CalendarAppBridge::setShared(m_previous); }
    bool isRunning() override { return running; }
    void createCalendar(const QString &t, const QString &d) override
    {
        ++creations;
        title = t;
        description = d;
    }
    void reloadCalendars() override { ++reloads; }

    bool running = false;
    int creations = 0, reloads = 0;
    QString title, description;

private:
    platform::CalendarAppBridge *m_previous;
};

}  // namespace vltest
