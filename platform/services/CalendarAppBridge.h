#pragma once

// The desktop calendar program as the loan calendar sees it: whether it runs, and asking it to
// make the loan calendar and to reload its calendars. No Linux calendar program takes such
// requests, so the program's bridge answers "not running" and does nothing; desktop calendars
// subscribe to the calendar file instead and notice its changes themselves.

#include <QString>

namespace platform {

class CalendarAppBridge {
public:
    virtual ~CalendarAppBridge() = default;
    virtual bool isRunning() = 0;
    virtual void createCalendar(const QString &title, const QString &description) = 0;
    virtual void reloadCalendars() = 0;

    // The bridge in use: the one installed, else one that answers "not running".
    static CalendarAppBridge &shared();
    static CalendarAppBridge *setShared(CalendarAppBridge *bridge);
};

class NoCalendarAppBridge : public CalendarAppBridge {
public:
    bool isRunning() override { return false; }
    void createCalendar(const QString &, const QString &) override {}
    void reloadCalendars() override {}
};

}  // namespace platform
