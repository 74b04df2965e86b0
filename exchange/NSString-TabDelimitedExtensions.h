#pragma once

// Field escaping of the tab-delimited text. Escaped text is plain ASCII with no tab and no line
// feed, so a field never splits a record; the reader undoes it exactly once per field.

#include <QString>
#include <QStringView>

// Units from U+0080 (and carriage returns, and an "&" before "#x") as "&#xhhhh;", a line feed as "/ ", "/" as "//", a tab
// as one space; every other unit as itself.
QString escapedASCIIStringForTabDelimitedExport(QStringView text);
// The inverse, read left to right: "&#x" hex digits ";" is one unit, "//" is "/", "/ " is a line
// feed, "/" before anything else (or at the end) is a line feed with the next character read
// normally; anything else, an incomplete "&#x" included, stands for itself.
QString unescapedASCIIStringForTabDelimitedImport(QStringView text);
// The 16-bit value of hexadecimal digits (the last digit has weight 1; higher digits beyond 16
// bits are cut off); 0xFFFF when the text is empty or holds anything but hexadecimal digits.
char16_t unicharValueFromHexadecimal(QStringView text);
