#pragma once

// String helpers that stand in for what the platform's string class does by itself.

#include <QString>

namespace platform {

// The platform's capitalising (capitalizedString): the first letter of each word in title case,
// every further letter in lower case, by the canonical (locale-free) mappings. A word is a run
// of letters: white space, digits, hyphens and other punctuation all start a new word
// ("science-based" gives "Science-Based", "49ERS" gives "49Ers"), while apostrophes, combining
// marks and modifier letters do not ("can't" gives "Can't"). Letters without case (CJK) end a
// word as well. Full mappings apply, so "ß" at the start of a word gives "Ss".
QString capitalizedString(const QString &text);

}  // namespace platform
