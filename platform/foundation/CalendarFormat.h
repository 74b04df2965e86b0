#pragma once

// Calendar formats: the platform's date format strings, not strftime's.
//
//   %Y year (four digits)    %y year in the century (two digits; parsing pivots 00-68 to 20xx)
//   %m month 01-12           %B full month name     %b short month name
//   %d day 01-31             %e day without zero or padding ("5")
//   %A full weekday name     %a short weekday name
//   %H hour 00-23            %I hour 01-12          %p AM or PM
//   %M minute                %S second              %z offset from UTC ("+0100")
//   %%  a percent sign
//
// Dates are seconds since 1 January 2001 00:00 UTC, shown in local time unless utc is set.
// Month and weekday names come from the program's localization ("Localizable"), never from the
// process locale, so a catalogue reads the same whatever the system's language settings.

#include <QString>

#include <optional>

namespace platform {

// Seconds between the Unix epoch and 1 January 2001 00:00 UTC.
constexpr double kUnixTimeOf2001 = 978307200.0;

// month 1-12; weekday 1 (Monday) to 7 (Sunday).
QString monthName(int month, bool abbreviated);
QString weekdayName(int weekday, bool abbreviated);

QString formatCalendarDate(double secondsSince2001, const QString &format, bool utc = false);
// "%Y-%m-%d %H:%M:%S %z": what a date prints when nobody chose a format.
QString dateDescription(double secondsSince2001);

// Strict: every field must be present and in range, literal text must match (white space in the
// format matches any run of white space), and nothing may follow. Fields are read greedily up to
// their width, so "%Y%m%d" reads "20240305". Without a time of day the date is at 12:00 local
// time, so its day survives a change of time zone; without a year it is the current year.
std::optional<double> parseCalendarDate(const QString &text, const QString &format, bool utc = false);

// 12:00 local time on the local calendar day of the date.
double middayOfLocalDay(double secondsSince2001);
// Local calendar days from the common era's start (comparable between dates).
qint64 localDayNumber(double secondsSince2001);

}  // namespace platform
