#pragma once

// Calendar-day helpers shared by the loan code and its calendar text. Dates are seconds since
// 1 January 2001 (UTC); days are local calendar days unless a function says UTC.

#include <QDate>
#include <QDateTime>
#include <QString>

namespace lidates {

constexpr qint64 kEpochOffset = 978307200;  // 1970 -> 2001

inline QDateTime localDateTime(double secondsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((secondsSince2001 + double(kEpochOffset)) * 1000.0), Qt::LocalTime);
}
inline QDateTime utcDateTime(double secondsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((secondsSince2001 + double(kEpochOffset)) * 1000.0), Qt::UTC);
}
inline double secondsSince2001(const QDateTime &dt)
{
    return double(dt.toMSecsSinceEpoch()) / 1000.0 - double(kEpochOffset);
}
inline QDate localDay(double secondsSince2001)
{
    return localDateTime(secondsSince2001).date();
}
// A day without a time of day stands at 12:00 local, so it stays the same day across zones.
inline double noonOf(const QDate &day)
{
    return secondsSince2001(QDateTime(day, QTime(12, 0), Qt::LocalTime));
}

// The calendar formats the loan texts use: %Y %m %d %e (no padding) %B %A %H %M %S %%, with
// English month and weekday names.
QString calendarText(const QDateTime &dt, const QString &format);

// "st", "nd", "rd" or "th" for a day of the month.
QString ordinalSuffix(int day);

}  // namespace lidates
