/*
 * Keeps one process-wide bridge pointer: shared() looks it up on each call and falls back to a
 * do-nothing bridge, while setShared swaps it and deletes neither, so the installer keeps
 * ownership.
 */
#include "platform/services/CalendarAppBridge.h"

namespace platform {

namespace {

CalendarAppBridge *&installedBridge()
{
    static CalendarAppBridge *bridge = nullptr;
    return bridge;
}

}  // namespace

CalendarAppBridge &CalendarAppBridge::shared()
{
    if (CalendarAppBridge *b = installedBridge())
        return *b;
    static auto *none = new NoCalendarAppBridge;
    return *none;
}

CalendarAppBridge *CalendarAppBridge::setShared(CalendarAppBridge *bridge)
{
    CalendarAppBridge *previous = installedBridge();
    installedBridge() = bridge;
    return previous;
}

}  // namespace platform
