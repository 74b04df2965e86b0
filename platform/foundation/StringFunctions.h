#pragma once

// String helpers that stand in for what the platform's string class does by itself.

#include <QString>

namespace platform {

// The platform's capitalising (capitalizedString): the first character of each word in title
// case, every further character in lower case, by the canonical (locale-free) mappings. A word is
// a run of characters between white space (spaces, tabs, line ends), so "e-mail address" gives
// "E-mail Address" and "ASIN" gives "Asin". Full mappings apply: "ß" starting a word gives "Ss".
QString capitalizedString(const QString &text);

}  // namespace platform
