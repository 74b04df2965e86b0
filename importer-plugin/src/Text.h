#pragma once

// Text helpers of the plug-in: UTF-8 and UTF-16 conversion, the metadata file's references, the
// description's RTF as plain text, and the number and date readings of attribute values. Pure
// functions of their arguments: the indexer calls the plug-in on any of its threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlmd {

// Code points of UTF-8 text; an invalid byte sequence gives U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
void appendUtf8(std::string &out, char32_t c);
std::string encodeUtf8(std::u32string_view text);

// The value of an attribute or a text node as the program's XML writer escapes it: the five
// named entities and numeric references, a high and low surrogate written as two adjacent
// references joined into one character, a lone surrogate or U+0000 as U+FFFD. A malformed
// reference (no ";", an unknown name, beyond U+10FFFF) makes the whole value unreadable.
std::optional<std::string> unescape(std::string_view raw);

// The plain text of an RTF document (paragraphs as line feeds), or the text itself when it is
// not RTF. Destinations that are not text (font and colour tables, pictures, "\*" groups) are
// skipped; Windows-1252 for "\'hh"; "\uN" with its "\ucN" fallback skipped.
std::string rtfPlainText(std::string_view rtf);

// Without the white space and line ends at both ends.
std::string_view trimmed(std::string_view text);

// The description's cut: over 180 UTF-16 units, the first 180 (179 rather than split a pair)
// followed by "...".
std::string cutDescription(std::string_view utf8);

// Leading digits after optional white space and sign; a fraction is dropped; 0 without digits;
// clamped to the 64-bit range.
int64_t integerValue(std::string_view text);
// A leading decimal number (C locale); 0 without one.
double doubleValue(std::string_view text);
// Seconds as decimal text; nothing when it is not a finite number.
std::optional<double> secondsValue(std::string_view text);
// A price: digits, "," and "." kept; a last "," or "." followed by one or two final digits is
// the decimal separator and the other separators are dropped; rounded to cents. Nothing
// without a digit.
std::optional<float> priceValue(std::string_view text);
// "%d-%m-%Y" as noon of that local calendar day, in seconds since 2001; nothing when it is not
// a valid date.
std::optional<double> dayDateValue(std::string_view text);

}  // namespace vlmd
