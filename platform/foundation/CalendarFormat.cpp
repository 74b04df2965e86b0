/*
 * Converts between seconds since 2001 and calendar text described by percent patterns. Both
 * directions pass through the same pair of QDateTime conversions and the same localized month and
 * weekday names, so the parser accepts the names the formatter writes. The formatter copies a
 * pattern letter it does not know, while the parser refuses it. The parser first collects the
 * fields it meets, then fills in what is missing and builds the date. Two further functions work
 * on whole local days.
 */
#include "platform/foundation/CalendarFormat.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QDateTime>

#include <cmath>

namespace platform {

namespace {

// These English names are the keys handed to localizedString(), so changing one also changes which
// translation is looked up.
const char *const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char *const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday comes first to match QDate::dayOfWeek(), which counts from 1 for Monday to 7 for Sunday.
const char *const kWeekdays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char *const kShortWeekdays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QDateTime toDateTime(double secondsSince2001, bool utc)
{
    // Rounded to the nearest millisecond, not cut off: a fraction such as 0.001 has no exact
    // binary form and could otherwise land one millisecond low.
    const qint64 ms = qint64(std::llround((secondsSince2001 + kUnixTimeOf2001) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime);
}

double toSeconds(const QDateTime &dt)
{
    return double(dt.toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
}

QString twoDigits(int n)
{
    // Pads but does not shorten: 5 becomes "05", 123 stays "123".
    return QString::number(n).rightJustified(2, u'0');
}

QString offsetText(int seconds)
{
    // The sign is taken before the absolute value. For -12600 seconds, 12600 / 3600 is 3 and 12600
    // / 60 % 60 is 30, giving "-0330"; leftover seconds are dropped.
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return sign + twoDigits(seconds / 3600) + twoDigits(seconds / 60 % 60);
}

// A number of 1 to width digits at pos.
bool readNumber(const QString &text, qsizetype &pos, int width, int &out)
{
    // Stops after width digits even when more follow, so "%Y%m" splits "202406" into 2024 and 6.
    // With no digit at pos, pos stays, out becomes 0 and the answer is false. The widths used
    // here, 2 and 4, keep value far from overflow.
    int digits = 0;
    int value = 0;
    while (digits < width && pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    out = value;
    return digits > 0;
}

// The longest of names (case-insensitive) at pos; its 1-based number.
bool readName(const QString &text, qsizetype &pos, const std::vector<QString> &names, int &out)
{
    qsizetype best = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        // A candidate must be longer than the best so far, so "June" is consumed whole and not as
        // "Jun" with a stray "e". An empty name cannot match.
        if (name.size() > best && QStringView(text).mid(pos).startsWith(name, Qt::CaseInsensitive)) {
            best = name.size();
            // Relies on the order from monthNames(), twelve full names and then twelve short ones:
            // "Sep" is at index 20, and 20 % 12 + 1 is 9.
            out = int(i % 12) + 1;
        }
    }
    pos += best;
    return best > 0;
}

// Full names for January to December come before the short ones; readName() derives the month
// number from that order.
std::vector<QString> monthNames()
{
    std::vector<QString> names;
    for (bool abbreviated : {false, true})
        for (int m = 1; m <= 12; ++m)
            names.push_back(monthName(m, abbreviated));
    return names;
}

// Holds fourteen names, so the number readName() works out modulo 12 is not a weekday number.
std::vector<QString> weekdayNames()
{
    std::vector<QString> names;
    for (bool abbreviated : {false, true})
        for (int d = 1; d <= 7; ++d)
            names.push_back(weekdayName(d, abbreviated));
    // Only the presence of a weekday is checked; its number is not used.
    return names;
}

}  // namespace

QString monthName(int month, bool abbreviated)
{
    // Out of range gives an empty string. This also covers the month 0 that an invalid QDate
    // reports, and it guards the table index below.
    if (month < 1 || month > 12)
        return QString();
    return localizedString(QString::fromLatin1(abbreviated ? kShortMonths[month - 1] : kMonths[month - 1]));
}

QString weekdayName(int weekday, bool abbreviated)
{
    // Weekdays run from 1 for Monday to 7 for Sunday; others give an empty string.
    if (weekday < 1 || weekday > 7)
        return QString();
    return localizedString(QString::fromLatin1(abbreviated ? kShortWeekdays[weekday - 1] : kWeekdays[weekday - 1]));
}

QString formatCalendarDate(double secondsSince2001, const QString &format, bool utc)
{
    const QDateTime dt = toDateTime(secondsSince2001, utc);
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString out;
    out.reserve(format.size() + 16);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // Ordinary characters are copied, and so is a lone percent sign at the very end, which has
        // no letter after it.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar d = format[++i];
        switch (d.unicode()) {
        case 'Y':
            out += QString::number(date.year());
            break;
        case 'y':
            // The second step keeps negative years in range: -1 % 100 is -1 in C++, and adding 100
            // makes it 99.
            out += twoDigits(((date.year() % 100) + 100) % 100);
            break;
        case 'm':
            out += twoDigits(date.month());
            break;
        case 'd':
            out += twoDigits(date.day());
            break;
        case 'e':
            out += QString::number(date.day());
            break;
        case 'B':
            out += monthName(date.month(), false);
            break;
        case 'b':
            out += monthName(date.month(), true);
            break;
        case 'A':
            out += weekdayName(date.dayOfWeek(), false);
            break;
        case 'a':
            out += weekdayName(date.dayOfWeek(), true);
            break;
        case 'H':
            out += twoDigits(time.hour());
            break;
        case 'I':
            // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 01.
            out += twoDigits(time.hour() % 12 == 0 ? 12 : time.hour() % 12);
            break;
        case 'M':
            out += twoDigits(time.minute());
            break;
        case 'S':
            out += twoDigits(time.second());
            break;
        case 'p':
            // Written in English whatever the language, which is also what the parser expects.
            out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            break;
        case 'z':
            // The offset in force at that moment, so in local time it can differ between summer
            // and winter; in UTC it is "+0000".
            out += offsetText(dt.offsetFromUtc());
            break;
        case '%':
            out += u'%';
            break;
        default:
            out += u'%';
            out += d;
            break;
        }
    }
    return out;
}

QString dateDescription(double secondsSince2001)
{
    // Gives text such as "2024-06-01 09:05:00 +0200"; with the offset included it names one moment
    // wherever it is read.
    return formatCalendarDate(secondsSince2001, QStringLiteral("%Y-%m-%d %H:%M:%S %z"));
}

std::optional<double> parseCalendarDate(const QString &text, const QString &format, bool utc)
{
    // -1 marks a field that was not read. Minute and second start at 0 instead, so a pattern with
    // an hour alone means the full hour.
    int year = -1, month = -1, day = -1, hour = -1, hour12 = -1, minute = 0, second = 0;
    int pm = -1;  // -1 none, 0 AM, 1 PM
    std::optional<int> offset;
    qsizetype pos = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // White space in the pattern matches any run of white space in the text, including none.
        if (c.isSpace()) {
            while (pos < text.size() && text[pos].isSpace())
                ++pos;
            continue;
        }
        if (c != u'%' || i + 1 >= format.size()) {
            // Other characters must match exactly, including upper and lower case.
            if (pos >= text.size() || text[pos] != c)
                return std::nullopt;
            ++pos;
            continue;
        }
        const QChar d = format[++i];
        int n = 0;
        switch (d.unicode()) {
        case 'Y':
            if (!readNumber(text, pos, 4, year))
                return std::nullopt;
            break;
        case 'y':
            if (!readNumber(text, pos, 2, n))
                return std::nullopt;
            // Two-digit years pivot at 68: "68" is 2068 and "69" is 1969.
            year = n <= 68 ? 2000 + n : 1900 + n;
            break;
        case 'm':
            // Only the digits are checked here; the range of month and day is left to
            // QDate::isValid() below, which also knows the length of each month.
            if (!readNumber(text, pos, 2, month))
                return std::nullopt;
            break;
        case 'B':
        case 'b':
            // Either letter accepts both full and short names.
            if (!readName(text, pos, monthNames(), month))
                return std::nullopt;
            break;
        case 'd':
        case 'e':
            if (!readNumber(text, pos, 2, day))
                return std::nullopt;
            break;
        case 'A':
        case 'a':
            // The weekday must be a known name but is not compared with the date, so a wrong
            // weekday still parses.
            if (!readName(text, pos, weekdayNames(), n))
                return std::nullopt;
            break;
        case 'H':
            if (!readNumber(text, pos, 2, hour) || hour > 23)
                return std::nullopt;
            break;
        case 'I':
            if (!readNumber(text, pos, 2, hour12) || hour12 < 1 || hour12 > 12)
                return std::nullopt;
            break;
        case 'M':
            if (!readNumber(text, pos, 2, minute) || minute > 59)
                return std::nullopt;
            break;
        case 'S':
            // A leap second written as 60 is refused.
            if (!readNumber(text, pos, 2, second) || second > 59)
                return std::nullopt;
            break;
        case 'p':
            if (QStringView(text).mid(pos).startsWith(u"AM", Qt::CaseInsensitive))
                pm = 0;
            else if (QStringView(text).mid(pos).startsWith(u"PM", Qt::CaseInsensitive))
                pm = 1;
            else
                return std::nullopt;
            pos += 2;
            break;
        case 'z': {
            if (pos >= text.size() || (text[pos] != u'+' && text[pos] != u'-'))
                return std::nullopt;
            const int sign = text[pos] == u'-' ? -1 : 1;
            ++pos;
            int hh = 0, mm = 0;
            const qsizetype start = pos;
            // Exactly four digits are required. "+0530" gives 5 * 3600 + 30 * 60 = 19800 seconds;
            // "+530" fails because only three digits are consumed, and "+05:30" fails at the
            // colon.
            if (!readNumber(text, pos, 2, hh) || pos - start != 2 || !readNumber(text, pos, 2, mm) ||
                pos - start != 4 || mm > 59)
                return std::nullopt;
            offset = sign * (hh * 3600 + mm * 60);
            break;
        }
        case '%':
            if (pos >= text.size() || text[pos] != u'%')
                return std::nullopt;
            ++pos;
            break;
        default:
            return std::nullopt;
        }
    }
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    // Text left over after the pattern is an error. Month and day are mandatory; a missing year is
    // filled in below.
    if (pos != text.size() || month < 0 || day < 0)
        return std::nullopt;
    // 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15. Without an AM or PM mark a 12-hour
    // value counts as morning, and it replaces any 24-hour value also read. A 24-hour value below
    // 12 is moved by a PM mark too.
    if (hour12 >= 0)
        hour = (hour12 % 12) + (pm == 1 ? 12 : 0);
    else if (hour >= 0 && pm == 1 && hour < 12)
        hour += 12;
    const bool hasTime = hour >= 0;
    // A date without an hour means noon, and minutes or seconds read without an hour are
    // discarded.
    if (!hasTime) {
        hour = 12;
        minute = second = 0;
    }
    // The current year is taken from the main run loop's clock, in the same zone the result is
    // built in.
    if (year < 0)
        year = toDateTime(RunLoop::main().now(), utc).date().year();
    const QDate date(year, month, day);
    // Catches dates such as 30 February. With the year filled in, 29 February passes only when the
    // current year is a leap year.
    if (!date.isValid())
        return std::nullopt;
    QDateTime dt;
    // An offset in the text overrides utc, but only along with a time; a bare date stays at noon
    // in UTC or local time.
    if (offset && hasTime)
        dt = QDateTime(date, QTime(hour, minute, second), Qt::OffsetFromUTC, *offset);
    else
        dt = QDateTime(date, QTime(hour, minute, second), utc ? Qt::UTC : Qt::LocalTime);
    if (!dt.isValid())
        return std::nullopt;
    return toSeconds(dt);
}

double middayOfLocalDay(double secondsSince2001)
{
    // Every moment of one local day gives the same result. Noon is built from the date instead of
    // adding twelve hours to midnight, which would miss it on a day when the clocks change.
    const QDate date = toDateTime(secondsSince2001, false).date();
    return toSeconds(QDateTime(date, QTime(12, 0), Qt::LocalTime));
}

qint64 localDayNumber(double secondsSince2001)
{
    // Consecutive local days differ by exactly 1, even when a clock change makes a day 23 or 25
    // hours long, so subtracting two results counts calendar days.
    return toDateTime(secondsSince2001, false).date().toJulianDay();
}

}  // namespace platform
