#pragma once

// The escaping and folding of calendar property values.

#include <QString>

// Line feeds become "\n"; comma, semicolon, quotation mark and backslash get a backslash in
// front. Then the text is folded from its end: CR LF and a space before the last 60 characters,
// before the 60 before those, and so on; a cut between the halves of a surrogate pair moves in
// front of the pair.
QString vcalEncoded(const QString &text);
// Every backslash goes with the character after it, which stays (a line feed for "n"). A
// trailing lone backslash gives nothing.
QString vcalDecoded(const QString &text);
