#include "platform/appkit/Formatter.h"

#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace platform {

VQ_DEFINE_CLASS(Formatter)
VQ_DEFINE_CLASS(DateFormatter)

QString Formatter::stringForObjectValue(const Value &) const
{
    return QString();
}

QString Formatter::editingStringForObjectValue(const Value &value) const
{
    return stringForObjectValue(value);
}

FormatterResult Formatter::getObjectValue(const QString &) const
{
    return FormatterResult::failure();
}

std::optional<StyledText> Formatter::attributedStringForObjectValue(const Value &, const TextAttributes &) const
{
    return std::nullopt;
}

bool Formatter::isPartialStringValid(const QString &, QString *) const
{
    return true;
}

QString DateFormatter::stringForObjectValue(const Value &value) const
{
    if (!value.isDate())
        return QString();
    return formatCalendarDate(value.dateValue(), m_dateFormat);
}

namespace {

std::optional<double> fromDateTime(const QDateTime &dt, bool dateOnly)
{
    if (!dt.isValid())
        return std::nullopt;
    if (dateOnly)
        return double(QDateTime(dt.date(), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
    return double(dt.toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
}

QDateTime localDateTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + kUnixTimeOf2001) * 1000.0), Qt::LocalTime);
}

// A year below 100 is a two-digit year read as written (or a day read as part of a year): it
// pivots as POSIX does, 69-99 to 19xx and 00-68 to 20xx.
double pivotTwoDigitYear(double seconds)
{
    const QDateTime dt = localDateTime(seconds);
    const int year = dt.date().year();
    if (year < 0 || year >= 100)
        return seconds;
    const QDateTime moved = dt.addYears(year < 69 ? 2000 : 1900);
    return double(moved.toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
}

bool hasFullYear(double seconds)
{
    return localDateTime(seconds).date().year() >= 100;
}

std::optional<double> naturalLanguageDate(const QString &text)
{
    const QString t = text.trimmed();
    // ISO 8601: a day, or a day and a time of day.
    if (QDate d = QDate::fromString(t, Qt::ISODate); d.isValid())
        return fromDateTime(QDateTime(d, QTime(12, 0), Qt::LocalTime), true);
    if (QDateTime dt = QDateTime::fromString(t, Qt::ISODate); dt.isValid())
        return fromDateTime(dt, false);
    const QLocale locale;
    // The locale's own forms. People type four-digit years where the short form has two, which
    // Qt's "yy" refuses; two-digit years pivot as POSIX does (69-99 are 19xx, 00-68 20xx), not
    // Qt's 19xx.
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QStringList localeFormats{shortFormat, locale.dateFormat(QLocale::LongFormat)};
    if (shortFormat.contains(QLatin1String("yy")) && !shortFormat.contains(QLatin1String("yyyy")))
        localeFormats.prepend(QString(shortFormat).replace(QLatin1String("yy"), QLatin1String("yyyy")));
    for (const QString &format : localeFormats) {
        QDate d = locale.toDate(t, format);
        if (!d.isValid())
            continue;
        if (!format.contains(QLatin1String("yyyy")) && d.year() < 1969)
            d = d.addYears(100);
        return fromDateTime(QDateTime(d, QTime(12, 0), Qt::LocalTime), true);
    }
    // The program's own wording (its dates are shown with English month names), a month and
    // year, and a year alone: a release is often known no better.
    static const QStringList calendarFormats{QStringLiteral("%m/%d/%Y"),  QStringLiteral("%B %d, %Y"),
                                             QStringLiteral("%b %d, %Y"), QStringLiteral("%B %d %Y"),
                                             QStringLiteral("%b %d %Y"),  QStringLiteral("%d %B %Y"),
                                             QStringLiteral("%d %b %Y")};
    // "June 2003" must not read as June 20 of the year 3.
    for (const QString &format : calendarFormats)
        if (auto seconds = parseCalendarDate(t, format); seconds && hasFullYear(*seconds))
            return seconds;
    for (const QString &format : {QStringLiteral("%B %Y"), QStringLiteral("%b %Y")})
        if (auto seconds = parseCalendarDate(QStringLiteral("1 ") + t, QStringLiteral("%d ") + format);
            seconds && hasFullYear(*seconds))
            return seconds;
    if (t.size() == 4 && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        if (auto seconds = parseCalendarDate(t + QStringLiteral("-01-01"), QStringLiteral("%Y-%m-%d")))
            return seconds;
    const double now = RunLoop::main().now();
    const struct {
        const char *word;
        int days;
    } relative[] = {{"today", 0}, {"yesterday", -1}, {"tomorrow", 1}};
    for (const auto &r : relative) {
        if (t.compare(localizedString(QString::fromLatin1(r.word)), Qt::CaseInsensitive) == 0) {
            const QDate day = localDateTime(now).date().addDays(r.days);
            return fromDateTime(QDateTime(day, QTime(12, 0), Qt::LocalTime), true);
        }
    }
    return std::nullopt;
}

}  // namespace

FormatterResult DateFormatter::getObjectValue(const QString &string) const
{
    if (auto seconds = parseCalendarDate(string, m_dateFormat))
        return FormatterResult::success(Value::date(pivotTwoDigitYear(*seconds)));
    if (m_allowsNaturalLanguage)
        if (auto seconds = naturalLanguageDate(string))
            return FormatterResult::success(Value::date(*seconds));
    return FormatterResult::failure(localizedString(QStringLiteral("Invalid date")));
}

}  // namespace platform
