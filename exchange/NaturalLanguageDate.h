#pragma once

// Dates typed by people or written by other programs, read in the C locale's month names: the
// default text of a date ("2005-03-07 12:00:00 +0100"), ISO days, months and years, "3/7/2005",
// "7 March 2005", "March 7, 2005", "March 2005", "7.3.2005", database and ISO 8601 time stamps
// ("2005-03-07 14:33:12.0", "2005-03-07T14:33Z"). A day without a time is at 12:00 local time.
// Two-digit years pivot as POSIX does (69-99 are 19xx, 00-68 20xx).

#include <QString>

#include <optional>

// Seconds since 1 January 2001; nothing for an empty or unreadable text.
std::optional<double> naturalLanguageDate(const QString &text);
