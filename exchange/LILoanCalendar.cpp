/*
 * Keeps a library's loans and a calendar file in step when the sync service is unavailable, and
 * otherwise hands the work to the library's calendar manager. Losing the activation writes the
 * whole calendar if loans changed; gaining it reads the file back if it is newer than the date the
 * library last recorded. That recorded date is the shared state that tells an outside edit from
 * the program's own write, so a write must end by storing the new file's date. Delayed steps run
 * on the main run loop and hold the library only weakly.
 */
#include "exchange/LILoanCalendar.h"

#include "exchange/LICalendarManager.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextDecoding.h"
#include "platform/services/CalendarAppBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

using platform::Value;

namespace {

const QString kWriteCalendarTag = QStringLiteral("_writeCalendar");
const QString kDelayedActivationTag = QStringLiteral("_delayedActivation");
const QString kCheckTag = QStringLiteral("checkForCalendarChange");
constexpr qint64 kMaxCalendarBytes = 64 * 1024 * 1024;

// Set once the calendar program has been asked to create the calendar, so that the retry in
// _writeCalendarPreTiger writes the file itself instead of asking again.
bool &creationFlag()
{
    static bool flag = false;
    return flag;
}

// Runs fn on the library later, unless the library is gone by then.
void later(LILibrary &library, double delay, const QString &tag, void (*fn)(LILibrary &))
{
    std::weak_ptr<platform::Object> weak = library.weak_from_this();
    platform::RunLoop::main().after(delay, &library, tag, [weak, fn] {
        if (const auto self = weak.lock())
            fn(static_cast<LILibrary &>(*self));
    });
}

std::shared_ptr<LICalendarManager> managerOf(LILibrary &library)
{
    return std::dynamic_pointer_cast<LICalendarManager>(library.calendarManager());
}

// The libraries that hear of the application's activity (held weakly).
std::vector<std::weak_ptr<platform::Object>> &activityListeners()
{
    static auto *list = new std::vector<std::weak_ptr<platform::Object>>;
    return *list;
}

void applicationStateChanged(Qt::ApplicationState state)
{
    auto &list = activityListeners();
    std::erase_if(list, [](const auto &w) { return w.expired(); });
    // The handlers run over a copy, so a library that registers meanwhile cannot invalidate the
    // iteration.
    const auto copy = list;
    for (const auto &weak : copy) {
        const auto library = std::static_pointer_cast<LILibrary>(weak.lock());
        if (!library)
            continue;
        platform::RunLoop::main().runAsPass([&] {
            // Every state other than active counts as resigning, so _didResignActive can run
            // several times in a row; its loansChanged test makes the repeats do nothing.
            if (state == Qt::ApplicationActive)
                LILoanCalendar::_didBecomeActive(*library);
            else
                LILoanCalendar::_didResignActive(*library);
        });
    }
}

}  // namespace

bool LILoanCalendar::creationRequested()
{
    return creationFlag();
}

void LILoanCalendar::resetCreationRequested()
{
    creationFlag() = false;
}

bool LILoanCalendar::_isICalRunning()
{
    return platform::CalendarAppBridge::shared().isRunning();
}

bool LILoanCalendar::checkForCalendarChange(LILibrary &library)
{
    if (LICalendarManager::isAvailable())
        return false;
    const QString path = LILibrary::_calendarPath();
    const std::optional<double> fileDate = platform::paths::modificationDate(path);
    const std::optional<double> lastSeen = library.calendarLastModifiedDate();
    // A missing file is never newer, and an existing one is newer when no date was recorded. With
    // a recorded date of 100, a file dated 100 is skipped and one dated 105 is read.
    const bool isNewer = fileDate && (!lastSeen || *fileDate > *lastSeen);
    // A library without a calendar UUID goes on even when the file is not newer; the parser then
    // receives isNewer as false.
    if (!library.calendarUUIDString().isNull() && !isNewer)
        return false;
    // Stored before the read, so once the library has a calendar UUID, a file that is too large or
    // cannot be opened is not tried again until its date advances.
    library.setCalendarLastModifiedDate(fileDate);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxCalendarBytes) {
        // The writer writes UTF-8; a file saved by another calendar program may start with a byte
        // order mark or be in an 8-bit encoding.
        const QString text = platform::textFromBytes(file.readAll());
        LILoan::parseVCalInfo(text, library, isNewer);
    }
    return true;
}

void LILoanCalendar::_writeCalendar(LILibrary &library)
{
    platform::log(QStringLiteral("%@ _writeCalendar"), {Value(library.description())});
    if (LICalendarManager::isAvailable())
        _writeCalendarTigerAndLater(library);
    else
        _writeCalendarPreTiger(library);
}

void LILoanCalendar::_writeCalendarTigerAndLater(LILibrary &library)
{
    // The manager is made at the first sync and kept by the library. If it cannot be made, nothing
    // is stored and the next call tries again.
    auto manager = managerOf(library);
    if (!manager) {
        manager = LICalendarManager::initWithLibrary(library);
        if (!manager)
            return;
        library.setCalendarManager(manager);
    }
    manager->sync();
}

void LILoanCalendar::_writeCalendarPreTiger(LILibrary &library)
{
    library._ensureCalendarUUIDString();
    const QString text = library.generateVCALAsExportToBorrower(nullptr);
    const QString path = LILibrary::_calendarPath();
    const bool running = _isICalRunning();
    // With the calendar program running and no file yet, the program is asked to create the
    // calendar and the write is repeated a second later. By then the flag is set, so the second
    // pass writes even if the file still does not exist. The retry does not look at loansChanged,
    // which _didResignActive has cleared in the meantime.
    if (running && !creationFlag() && !QFileInfo::exists(path)) {
        platform::CalendarAppBridge::shared().createCalendar(QStringLiteral("Library Loans"),
                                                             QStringLiteral("Loans from your library"));
        creationFlag() = true;
        later(library, 1.0, kWriteCalendarTag, &LILoanCalendar::_writeCalendar);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!platform::paths::writeFileAtomically(path, text.toUtf8(), &error))
        platform::log(QStringLiteral("Could not write the loan calendar: %@"), {Value(error)});
    // Without this the next checkForCalendarChange would take our own write for an outside edit
    // and parse it back.
    library.setCalendarLastModifiedDate(platform::paths::modificationDate(path));
    if (running)
        platform::CalendarAppBridge::shared().reloadCalendars();
}

void LILoanCalendar::_didBecomeActive(LILibrary &library)
{
    if (LICalendarManager::isAvailable())
        return;
    // Nothing new was found, but the running calendar program may still save an edit. Loan changes
    // are therefore tracked for ten seconds, until _delayedActivation looks at the file once more.
    if (!checkForCalendarChange(library) && _isICalRunning()) {
        LILoan::trackLoanChangesForICalIntegration();
        later(library, 10.0, kDelayedActivationTag, &LILoanCalendar::_delayedActivation);
    }
}

void LILoanCalendar::_delayedActivation(LILibrary &library)
{
    if (LICalendarManager::isAvailable())
        return;
    // The check comes before the discard, so the changes tracked since _didBecomeActive are still
    // there while the file is parsed.
    checkForCalendarChange(library);
    LILoan::discardLoanChangesForICalIntegration();
}

void LILoanCalendar::_didResignActive(LILibrary &library)
{
    if (!library.loansChanged())
        return;
    _writeCalendar(library);
    library.setLoansChanged(false);
}

// --- Hooks -----------------------------------------------------------------------------------------

void LILoanCalendar::loanDidChange(LILibrary &library, LILoan &loan)
{
    if (const auto manager = managerOf(library))
        manager->loanDidChange(loan);
}

void LILoanCalendar::didDeleteLoan(LILibrary &library, LILoan &loan)
{
    if (const auto manager = managerOf(library))
        manager->didDeleteLoan(loan);
}

void LILoanCalendar::scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate)
{
    // The library file's date serves as the last seen date, so only a calendar saved after the
    // library counts as newer: with a library date of 500, a calendar of 480 is not newer and one
    // of 520 is.
    library.setCalendarLastModifiedDate(libraryFileDate);
    later(library, 2.0, kCheckTag, [](LILibrary &l) { checkForCalendarChange(l); });
}

bool LILoanCalendar::syncServiceIsAvailable()
{
    return LICalendarManager::isAvailable();
}

void LILoanCalendar::observeApplicationActivity(LILibrary &library)
{
    // One connection serves all libraries. The flag is set only when a QGuiApplication exists, so
    // a call made before that leaves the connection to a later call.
    static bool connected = false;
    if (!connected) {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, app, &applicationStateChanged);
            connected = true;
        }
    }
    activityListeners().push_back(library.weak_from_this());
}

void LILoanCalendar::install()
{
    static auto *hooks = new LILoanCalendar;
    LILoanCalendarHooks::setCurrent(hooks);
}
