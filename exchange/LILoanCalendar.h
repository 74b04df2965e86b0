#pragma once

// The library's side of the loan calendar: without the sync service the whole calendar is
// written as "Library Loans.ics" in the calendars folder (UTF-8, atomically) and read back when
// it changed, so that due dates, notes and answers edited in a calendar program return to the
// loans; with the sync service the calendar client does the work. Main thread only.

#include "model/LILoanCalendarHooks.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Object;
}

class LILoanCalendar : public LILoanCalendarHooks {
public:
    // Answers whether the calendar file was read.
    static bool checkForCalendarChange(LILibrary &library);
    static bool _isICalRunning();
    static void _writeCalendar(LILibrary &library);
    static void _writeCalendarTigerAndLater(LILibrary &library);
    static void _writeCalendarPreTiger(LILibrary &library);
    static void _didBecomeActive(LILibrary &library);
    static void _delayedActivation(LILibrary &library);
    static void _didResignActive(LILibrary &library);
    // Whether the calendar creation request was made in this process (tests reset it).
    static bool creationRequested();
    static void resetCreationRequested();

    // The hooks the library calls.
    void loanDidChange(LILibrary &library, LILoan &loan) override;
    void didDeleteLoan(LILibrary &library, LILoan &loan) override;
    void writeCalendar(LILibrary &library) override { _writeCalendar(library); }
    void scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate) override;
    bool syncServiceIsAvailable() override;
    void startCalendarClient(LILibrary &library) override { _writeCalendarTigerAndLater(library); }
    void observeApplicationActivity(LILibrary &library) override;

    // Installs the hooks (the launch and the test main call this through the registration).
    static void install();
};
