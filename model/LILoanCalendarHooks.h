#pragma once

// Where the library hands its loans to the user's calendar. The calendar code (exchange/) installs
// its hooks at launch; until then, and in programs that do not link it, nothing happens.

#include <memory>
#include <optional>

class LILibrary;
class LILoan;

class LILoanCalendarHooks {
public:
    virtual ~LILoanCalendarHooks() = default;

    // A loan changed, or was ended (the sync client follows).
    virtual void loanDidChange(LILibrary &library, LILoan &loan) {}
    virtual void didDeleteLoan(LILibrary &library, LILoan &loan) {}
    // Publish the loans by the available means.
    virtual void writeCalendar(LILibrary &library) {}
    // A library file was read: remember its date and check the calendar file 2 seconds later.
    virtual void scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate) {}
    virtual bool syncServiceIsAvailable() { return false; }
    virtual void startCalendarClient(LILibrary &library) {}
    // The application became active or resigned active.
    virtual void observeApplicationActivity(LILibrary &library) {}

    // The installed hooks, else inert defaults. Main thread.
    static LILoanCalendarHooks &current();
    static LILoanCalendarHooks *setCurrent(LILoanCalendarHooks *hooks);
};
