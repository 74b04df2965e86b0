// The loans as calendar text: the library's calendar and the export for one borrower, the
// reader that takes a calendar back into the loans, and the reminder e-mail.

#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LILoan_p.h"
#include "model/LIMedia.h"
#include "model/NSString-VCalEncoding.h"
#include "model/UndoRegistrationOff.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/services/AddressBook.h"
#include "platform/services/MailDelivery.h"

#include <QFile>

#include <set>

using platform::Value;

namespace {

const QString kCRLF = QStringLiteral("\r\n");
const QString kProdID = QStringLiteral("PRODID:-//Vellowick Quorbat//Vellowick Library 1.0//EN");

// The user's name as the calendar writes it outside encoded values: a line break in it would
// end the line.
QString userFullName()
{
    QString name = platform::accountFullName();
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name;
}

// "%Y%m%d" exactly: eight digits and a real day.
std::optional<QDate> dayFromCalendarText(QStringView value)
{
    if (value.size() != 8)
        return std::nullopt;
    // isDigit also accepts digits of other scripts, which lie above '9'; the second test leaves
    // only 0 to 9.
    for (QChar c : value)
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    // "20240315" gives 2024, 3 and 15, while "20240230" has eight digits but is no real day and
    // gives nullopt.
    const QDate d(value.first(4).toInt(), value.sliced(4, 2).toInt(), value.sliced(6, 2).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

}  // namespace

// --- Encoding --------------------------------------------------------------------------------------

QString vcalEncoded(const QString &text)
{
    // A line feed becomes a backslash and n; comma, semicolon, quote and backslash get a backslash
    // in front. Escaping comes before folding, so the cuts are measured on the text as it is
    // written.
    QString escaped;
    bool needsEscape = false;
    for (QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"') ||
            c == QLatin1Char('\\')) {
            needsEscape = true;
            break;
        }
    if (!needsEscape) {
        escaped = text;
    } else {
        escaped.reserve(text.size() + 8);
        for (QChar c : text) {
            if (c == QLatin1Char('\n')) {
                escaped += QLatin1String("\\n");
                continue;
            }
            if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
    }
    // Fold from the end: every piece but the first has 60 units (59 when a pair would be cut).
    std::vector<qsizetype> cuts;
    qsizetype end = escaped.size();
    // 130 units are cut at 70 and then at 10, giving pieces of 10, 60 and 60. Text of up to 60
    // units is not folded.
    while (end - 60 > 0) {
        qsizetype cut = end - 60;
        // A cut between the two halves of a surrogate pair moves one unit earlier, so both halves
        // stay together in the later piece.
        if (escaped[cut].isLowSurrogate() && escaped[cut - 1].isHighSurrogate())
            --cut;
        // Moving the cut back can bring it to 0, which would only add an empty first piece.
        if (cut <= 0)
            break;
        cuts.push_back(cut);
        end = cut;
    }
    if (cuts.empty())
        return escaped;
    QString out;
    // Each cut adds three units: CR, LF and the space that marks a continuation line.
    out.reserve(escaped.size() + qsizetype(cuts.size()) * 3);
    qsizetype from = 0;
    // The cuts were collected from the end of the text, so they are walked backwards to write the
    // pieces in reading order.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        out += QStringView(escaped).sliced(from, *it - from);
        out += QLatin1String("\r\n ");
        from = *it;
    }
    out += QStringView(escaped).sliced(from);
    return out;
}

// Undoes the escapes of vcalEncoded but not its folds; parseVCalInfo joins the continuation lines
// before calling this.
QString vcalDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // Steps onto the escaped character, so an escaped backslash is not taken as the start of
        // another escape. A single backslash at the very end is dropped.
        if (++i >= text.size())
            break;
        out += text[i] == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text[i];
    }
    return out;
}

// --- Writing ---------------------------------------------------------------------------------------

void LILoan::appendVCalEventToString(QString &s) const
{
    // A loan without an item or a due date writes no event at all. A missing borrower does not
    // stop it: name and address are then written empty.
    LIMedia *m = media();
    if (!m || !m_hasDueDate)
        return;
    const auto b = borrower();
    s += QLatin1String("BEGIN:VEVENT\r\n");
    s += QLatin1String("DTSTART;VALUE=DATE:") +
        lidates::calendarText(lidates::localDateTime(m_dueDate), QStringLiteral("%Y%m%d")) + kCRLF;
    s += QLatin1String("SUMMARY:") + vcalEncoded(m->valueForKey(QStringLiteral("title")).toString()) + kCRLF;
    // The UID is the item's identifier, not one of the loan's own; parseVCalInfo finds the loan
    // again through the item with this identifier.
    s += QLatin1String("UID:") + m->identifier().toString() + kCRLF;
    if (!m_notes.isEmpty())
        s += QLatin1String("DESCRIPTION:") + vcalEncoded(m_notes) + kCRLF;
    // Confirmed wins if both flags are set. With neither there is no PARTSTAT, which the reader
    // takes as neither accepted nor declined.
    QString partstat;
    if (m_confirmedReminder)
        partstat = QStringLiteral(";PARTSTAT=ACCEPTED");
    else if (m_declinedReminder)
        partstat = QStringLiteral(";PARTSTAT=DECLINED");
    s += QLatin1String("ATTENDEE;CN=\"") + vcalEncoded(b ? b->name() : QString()) + QLatin1Char('"') + partstat +
        QLatin1String(":mailto:") + vcalEncoded(b ? b->preferredEmailAddress() : QString()) + kCRLF;
    s += QLatin1String("DTSTAMP:") +
        lidates::calendarText(lidates::utcDateTime(platform::RunLoop::main().now()), QStringLiteral("%Y%m%dT%H%M%SZ")) +
        kCRLF;
    s += QLatin1String("SEQUENCE:1\r\n");
    // The line doubles as the stored form of the sent flag: the reader sets the flag when an event
    // has an ORGANIZER and clears it when there is none.
    if (m_sentReminder)
        s += QLatin1String("ORGANIZER;CN=\"") + userFullName() + QLatin1String("\":mailto:") +
            LIBorrowingUser::libraryUsersEmailAddress() + kCRLF;
    // These are the lines parseVCalInfo kept because it does not interpret them. They already end
    // in CR LF and go back inside the event as they were read.
    s += m_additionalCalendarInfo;
    s += QLatin1String("END:VEVENT\r\n");
}

QString LILibrary::_calendarPath()
{
    return platform::paths::calendarsFolder() + QStringLiteral("/Library Loans.ics");
}

// The ID is settled once: the one in memory, else the one in the calendar file already on disk,
// else a new one. Taking it from the file keeps the calendar's identity, which parseVCalInfo
// checks before it ends loans.
void LILibrary::_ensureCalendarUUIDString()
{
    if (!m_calendarUUIDString.isNull())
        return;
    QFile file(_calendarPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(file.read(16 * 1024 * 1024));
        // The leading line feed makes the marker match only at the start of a line, not inside
        // another line's value.
        static const QString marker = QStringLiteral("\nX-WR-RELCALID:");
        if (const qsizetype at = text.indexOf(marker); at >= 0) {
            const qsizetype start = at + marker.size();
            // The value runs to the end of its line, or of the text if no line feed follows,
            // without the CR. An empty value is ignored, so a new ID is made below.
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = text.size();
            QString value = text.mid(start, end - start);
            if (value.endsWith(QLatin1Char('\r')))
                value.chop(1);
            if (!value.isEmpty())
                m_calendarUUIDString = value;
        }
    }
    if (m_calendarUUIDString.isNull())
        m_calendarUUIDString = platform::Uuid::create().toString();
}

// A null borrower gives the library's own calendar with the loans of every borrower. Otherwise the
// text holds one borrower's loans, is marked as published and carries the user's name. Both carry
// the same calendar ID.
QString LILibrary::generateVCALAsExportToBorrower(const LIBorrowingUser *borrower)
{
    _ensureCalendarUUIDString();
    QString s;
    s += QLatin1String("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
    if (!borrower) {
        s += QLatin1String("X-WR-CALNAME:Vellowick Library\r\n");
        s += kProdID + kCRLF;
        s += QLatin1String("X-WR-RELCALID:") + m_calendarUUIDString + kCRLF;
        s += QLatin1String("X-WR-CALDESC:Loans from your library\r\n");
        s += QLatin1String("CALSCALE:GREGORIAN\r\n");
        for (const auto &b : m_borrowers)
            if (b)
                b->appendVCalEventsToString(s);
    } else {
        const QString user = userFullName();
        s += QLatin1String("METHOD:PUBLISH\r\n");
        s += platform::format(QStringLiteral("X-WR-CALNAME:%@'s Library"), {Value(user)}) + kCRLF;
        s += kProdID + kCRLF;
        s += QLatin1String("X-WR-RELCALID:") + m_calendarUUIDString + kCRLF;
        s += platform::format(QStringLiteral("X-WR-CALDESC:Loans from the Vellowick Library of %@"), {Value(user)}) +
            kCRLF;
        s += QLatin1String("CALSCALE:GREGORIAN\r\n");
        borrower->appendVCalEventsToString(s);
    }
    s += QLatin1String("END:VCALENDAR\r\n");
    return s;
}

// --- Reading ---------------------------------------------------------------------------------------

void LILoan::parseVCalInfo(const QString &text, LILibrary &library, bool overrideLoanInfo)
{
    // The guard lives until the function returns, so it covers the changes made per event as well
    // as the loans ended in the last step.
    UndoRegistrationOff off(library.undoManager());
    // Read before the lines are, because an X-WR-RELCALID line replaces the library's ID further
    // down and the last step must compare with the earlier one.
    const QString knownCalendarID = library.calendarUUIDString();

    // 1. The loans now in force.
    std::set<std::shared_ptr<LILoan>> current;
    // Starts with every valid loan and loses each one that an event updates. What is left at the
    // end are the loans the calendar no longer mentions.
    for (const auto &b : library.borrowers())
        if (b)
            for (const auto &loan : b->loans())
                if (loan && loan->isValid())
                    current.insert(loan);

    // 2. Lines end at CR LF or at a lone LF.
    QList<QStringView> lines;
    {
        const QStringView all(text);
        qsizetype start = 0;
        // "A\r\nB" gives the lines A and B; a line feed at the very end adds no empty line. The
        // lines are views into text, which outlives them.
        while (start < all.size()) {
            qsizetype lf = all.indexOf(QLatin1Char('\n'), start);
            if (lf < 0)
                lf = all.size();
            qsizetype end = lf;
            if (end > start && all[end - 1] == QLatin1Char('\r'))
                --end;
            lines << all.sliced(start, end - start);
            start = lf + 1;
        }
    }

    // Alarm is only entered from inside an event and returns to Event at its end. Other components
    // nested in an event do not change the state; their BEGIN and END lines are just kept.
    enum class State { Outside, Event, Alarm };
    State state = State::Outside;
    // What has been read of the current event. Nothing reaches a loan before END:VEVENT, since the
    // UID that names the item may come after the other lines.
    struct Event {
        std::optional<QDate> dueDay;
        QString notes;
        bool hasNotes = false;
        platform::Uuid uuid;
        bool organizer = false, accepted = false, declined = false;
        QString kept;
    } event;
    bool sawCalendar = false, sawCalendarEnd = false;
    int eventCount = 0;
    QString readCalendarID;

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        // 3. Name, parameters and value; continuation lines belong to this line.
        qsizetype last = i;
        while (last + 1 < lines.size() && lines[last + 1].startsWith(QLatin1Char(' ')))
            ++last;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // A line without a colon is skipped together with its continuation lines, even inside an
        // event.
        if (colon < 0) {
            i = last;
            continue;
        }
        QStringView name = line.first(colon);
        QStringView params;
        if (const qsizetype semi = name.indexOf(QLatin1Char(';')); semi >= 0) {
            params = name.sliced(semi + 1);
            name = name.first(semi);
        }
        QString value = line.sliced(colon + 1).toString();
        QString original = line.toString() + kCRLF;
        // The value is joined without the folding space: "SUMMARY:Lon" followed by " don" gives
        // "London". The original keeps space and folds, so a kept property can be written back in
        // the same shape.
        for (qsizetype k = i + 1; k <= last; ++k) {
            value += lines[k].sliced(1);
            original += lines[k].toString() + kCRLF;
        }
        i = last;

        if (name == QLatin1String("BEGIN")) {
            if (value == QLatin1String("VCALENDAR") && state == State::Outside)
                sawCalendar = true;
            if (value == QLatin1String("VEVENT")) {
                state = State::Event;
                ++eventCount;
            } else if (value == QLatin1String("VALARM")) {
                if (state != State::Outside) {
                    event.kept += original;
                    state = State::Alarm;
                }
            } else if (state != State::Outside) {
                event.kept += original;
            }
            continue;
        }
        if (name == QLatin1String("END")) {
            if (value == QLatin1String("VEVENT") && state != State::Outside) {
                // 5. The event is complete.
                const auto media = library.mediaWithIdentifier(event.uuid);
                const auto loan = media ? media->loan() : nullptr;
                // Either no item has this identifier or the item has no loan. The event is then
                // dropped with a log line and no loan is made for it.
                if (!loan) {
                    platform::log(QStringLiteral("VCAL file contains UID that matches no existing loan"));
                } else {
                    // Taken even when the loan's own details are not to be overridden, so that
                    // lines this reader does not interpret survive the next writing.
                    loan->takeAdditionalCalendarInfo(event.kept);
                    // A loan reported as locally changed keeps its own values. It also stays in
                    // current, but the last step makes the same test and does not end it.
                    if (overrideLoanInfo && !isLocallyChanged(*loan)) {
                        if (event.dueDay)
                            loan->setDueDate(Value::date(lidates::noonOf(*event.dueDay)));
                        // The writer leaves out DESCRIPTION when the notes are empty, so a missing
                        // one clears the notes here. A missing due day, by contrast, leaves the
                        // due date alone.
                        loan->setValueForKey(event.hasNotes ? Value(event.notes) : Value(), QStringLiteral("notes"));
                        loan->setSentReminder(event.organizer);
                        loan->setConfirmedReminder(event.accepted);
                        loan->setDeclinedReminder(event.declined);
                        loan->reset();
                        current.erase(loan);
                    }
                }
                // Starts the next event blank, so that notes, flags or kept lines of this one
                // cannot end up in another loan.
                event = Event();
                state = State::Outside;
            } else if (value == QLatin1String("VCALENDAR") && state == State::Outside) {
                sawCalendarEnd = true;
            } else if (value == QLatin1String("VALARM") && state == State::Alarm) {
                event.kept += original;
                state = State::Event;
            } else if (state != State::Outside) {
                event.kept += original;
            }
            continue;
        }
        if (state == State::Outside) {
            // 7. The calendar's own lines.
            if (name == QLatin1String("X-WR-RELCALID")) {
                readCalendarID = value;
                library.setCalendarUUIDString(value);
            }
            continue;
        }
        // Alarm lines are kept unread. An alarm may have a DESCRIPTION of its own, which would
        // otherwise replace the loan's notes.
        if (state == State::Alarm) {
            event.kept += original;
            continue;
        }
        // 8. Inside an event.
        if (name == QLatin1String("DTSTART")) {
            event.dueDay = dayFromCalendarText(value);  // a date with a time keeps the due date
        } else if (name == QLatin1String("DESCRIPTION")) {
            event.notes = vcalDecoded(value);
            event.hasNotes = true;
        } else if (name == QLatin1String("UID")) {
            event.uuid = platform::Uuid::fromString(value.trimmed());
        } else if (name == QLatin1String("ATTENDEE")) {
            if (params.contains(QLatin1String("PARTSTAT=ACCEPTED")))
                event.accepted = true;
            else if (params.contains(QLatin1String("PARTSTAT=DECLINED")))
                event.declined = true;
        } else if (name == QLatin1String("ORGANIZER")) {
            event.organizer = true;
        } else if (name == QLatin1String("SUMMARY") || name == QLatin1String("DTSTAMP") ||
                   name == QLatin1String("SEQUENCE")) {
            // Written from the loan each time.
        } else {
            // Properties not known here travel through the loan's additional calendar info and are
            // written again by appendVCalEventToString.
            event.kept += original;
        }
    }

    // 10. Loans whose events are gone end, but only when this is surely the library's calendar
    // read whole: a damaged, truncated or foreign file must not end every loan.
    const bool wholeCalendarOfThisLibrary = sawCalendar && sawCalendarEnd && eventCount > 0 &&
        !knownCalendarID.isEmpty() && readCalendarID == knownCalendarID;
    // With loans A, B and C in force and events for A and B only, C is ended, unless it was
    // changed locally. Without overrideLoanInfo nothing was taken out of current, so ending what
    // is left would end every loan.
    if (overrideLoanInfo && wholeCalendarOfThisLibrary) {
        for (const auto &loan : current)
            if (!isLocallyChanged(*loan))
                loan->invalidate();
    }
}

// --- Reminder --------------------------------------------------------------------------------------

void LILoan::sendReminder()
{
    // Set before the attachment is made, because only then does this loan's event carry the
    // ORGANIZER line that marks the reminder as sent.
    setSentReminder(true);
    setValueForKey(Value(-2), QStringLiteral("remindBeforeDays"));

    LIMedia *m = media();
    const auto b = borrower();
    LILibrary *library = b ? b->library() : nullptr;
    if (!m || !b || !library) {
        platform::log(QStringLiteral("Mail delivery failed"));
        return;
    }
    const QString user = userFullName();
    const QString title = m->valueForKey(QStringLiteral("title")).toString();
    platform::MailMessage message;
    message.fromName = user;
    message.fromAddress = LIBorrowingUser::libraryUsersEmailAddress();
    message.toName = b->name();
    message.toAddress = b->preferredEmailAddress();
    message.subject = platform::format(QStringLiteral("Vellowick Library Reminder: %@"), {Value(title)});
    // The placeholders are filled in order: the user, the kind of item, its title and the due day
    // in local time.
    message.body = platform::format(
        QStringLiteral(
            "This is a reminder from %@'s Vellowick Library: You have borrowed the %@ \"%@\", which is due to be "
            "returned on %@.\n\nClick on this attachment to update your current loans in iCal:\n"),
        {Value(user), Value(m->classObject().mediaSubclassXMLName()), Value(title),
         Value(lidates::calendarText(lidates::localDateTime(m_dueDate), QStringLiteral("%A, %B %e")))});
    // Holds the events of all this borrower's loans that have an item and a due date, not just the
    // one the reminder is about.
    message.attachment = library->generateVCALAsExportToBorrower(b.get()).toUtf8();
    message.attachmentFileName = platform::format(QStringLiteral("%@'s Library.ics"), {Value(user)});
    // An empty address is caught first, so such a message is never handed to the mail service.
    // Both cases end in the same log line.
    if (message.toAddress.isEmpty() || !platform::MailDelivery::shared().deliver(message))
        platform::log(QStringLiteral("Mail delivery failed"));
}
