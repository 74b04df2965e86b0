/*
 * Decodes and encodes UTF-8, resolves XML references, reduces RTF to plain text, and reads
 * numbers, prices and dates out of attribute text. The text functions work on code points: bytes
 * are decoded to UTF-32, surrogate halves are joined or replaced there, and the result is encoded
 * again through appendUtf8, which lets no surrogate out. Numbers are parsed with from_chars and
 * to_chars, so the process locale has no influence; only the date reading depends on the
 * environment, through the local time zone. Working state lives in locals, so the functions need
 * no order of calls between them.
 */
#include "Text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace vlmd {

namespace {

// Stands in for input that has no valid code point, so that damage stays visible in the text and
// the characters around it survive.
constexpr char32_t Replacement = 0xFFFD;
// 1 January 2001 00:00 UTC in Unix time.
constexpr int64_t Epoch2001 = 978307200;

// The two halves have separate ranges, so a half's role is known from its value alone; the joining
// code in unescape and rtfPlainText relies on this.
bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// A fixed ASCII set instead of std::isspace, which depends on the locale and is undefined for
// negative char values such as UTF-8 bytes.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The value 0 to 15, or -1 for any other character; callers must test for the negative value
// before they compute with it.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Windows-1252's 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> Cp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Mac OS Roman's 0x80..0xFF: the code page of RTF marked \mac or \ansicpg10000, as the
// descriptions of older library files are.
constexpr std::array<char16_t, 128> MacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The range test guards the table index; bytes below 0x80 are ASCII in this code page and map to
// themselves.
char32_t macRoman(unsigned byte)
{
    return byte >= 0x80 && byte <= 0xFF ? char32_t(MacRomanHigh[byte - 0x80]) : char32_t(byte);
}

// Only 0x80 to 0x9F needs the table: from 0xA0 up, Windows-1252 agrees with Unicode. For example
// 0x80 gives U+20AC, 0xE9 stays U+00E9, and the hole at 0x81 gives U+FFFD.
char32_t cp1252(unsigned byte)
{
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t c = Cp1252High[byte - 0x80];
        return c ? char32_t(c) : Replacement;
    }
    return char32_t(byte);
}

}  // namespace

// Each pass consumes at least one byte, so the loop ends on any input. The byte count is an upper
// bound for the code points, so the reserve is enough.
std::u32string decodeUtf8(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += char32_t(b);
            ++i;
            continue;
        }
        // The lead byte decides how many continuation bytes follow, which of its bits belong to
        // the character, and the smallest code point that length may encode. The minimum rejects
        // overlong forms: C0 80 would decode to 0, which is below 0x80.
        int extra;
        char32_t c;
        char32_t min;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            // A stray continuation byte or an impossible lead byte costs one byte and one U+FFFD.
            out += Replacement;
            ++i;
            continue;
        }
        // k counts the bytes used so far, the lead included, and stops at the first byte that is
        // not a continuation. That byte is then read again as a start: E2 82 41 stops with k at 2,
        // gives one U+FFFD and keeps the "A".
        size_t k = 1;
        for (; k <= size_t(extra) && i + k < s.size(); ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                break;
            c = (c << 6) | (t & 0x3F);
        }
        // A sequence cut short, overlong, above U+10FFFF or encoding a surrogate is replaced as a
        // whole.
        if (k != size_t(extra) + 1 || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += Replacement;
            i += k;
            continue;
        }
        out += c;
        i += k;
    }
    return out;
}

void appendUtf8(std::string &out, char32_t c)
{
    // This check makes the output valid UTF-8 for any argument; unescape depends on it to turn an
    // unjoined high surrogate into U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = Replacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(out, c);
    return out;
}

std::optional<std::string> unescape(std::string_view raw)
{
    // The common case without references, where the surrogate bookkeeping below is not needed.
    if (raw.find('&') == std::string_view::npos) {
        // Still decoded, so that invalid UTF-8 never reaches the sink.
        return encodeUtf8(decodeUtf8(raw));
    }
    std::u32string out;
    out.reserve(raw.size());
    size_t pos = 0;
    // Index in out of a high surrogate that a reference just left, waiting for its low half.
    size_t openHigh = std::u32string::npos;
    // Position in raw right after that reference's semicolon. Both positions are needed: the low
    // half must follow directly in the input as well as in the output.
    size_t openHighEnd = std::string_view::npos;
    while (pos < raw.size()) {
        const size_t amp = raw.find('&', pos);
        const size_t stop = amp == std::string_view::npos ? raw.size() : amp;
        if (stop > pos) {
            // Plain text between references is decoded by itself, so a UTF-8 sequence cannot
            // continue across a reference.
            out += decodeUtf8(raw.substr(pos, stop - pos));
            pos = stop;
        }
        if (amp == std::string_view::npos)
            break;
        // A semicolon must come within 16 characters of the ampersand, which leaves at most 15 for
        // the name. A bare "&" in running text therefore fails the whole value.
        const size_t semicolon = raw.find(';', amp + 1);
        if (semicolon == std::string_view::npos || semicolon - amp > 16)
            return std::nullopt;
        const std::string_view name = raw.substr(amp + 1, semicolon - amp - 1);
        char32_t code = 0;
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty())
                return std::nullopt;
            for (char d : digits) {
                const int v = hex ? hexDigit(d) : (isDigit(d) ? d - '0' : -1);
                if (v < 0)
                    return std::nullopt;
                // The limit is tested after each digit, not at the end, so a long run of digits
                // cannot wrap around: the largest value before a test is 0x10FFFF * 16 + 15, which
                // fits in 32 bits.
                code = code * (hex ? 16 : 10) + char32_t(v);
                if (code > 0x10FFFF)
                    return std::nullopt;
            }
        } else if (name == "amp") {
            code = '&';
        } else if (name == "lt") {
            code = '<';
        } else if (name == "gt") {
            code = '>';
        } else if (name == "quot") {
            code = '"';
        } else if (name == "apos") {
            code = '\'';
        } else {
            return std::nullopt;
        }
        // The input position is compared first. With out empty, out.size() - 1 wraps to npos and
        // would equal an unset openHigh, but an unset openHighEnd never equals amp here.
        const bool joinsOpenHigh = openHighEnd == amp && openHigh == out.size() - 1;
        // Cleared for every reference, so a high half can pair only with the very next one.
        openHigh = openHighEnd = std::string_view::npos;
        pos = semicolon + 1;
        if (isLowSurrogate(code)) {
            // Example: &#xD83D; followed by &#xDE00; gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written over the high half already in out.
            if (joinsOpenHigh)
                out.back() = 0x10000 + ((out.back() - 0xD800) << 10) + (code - 0xDC00);
            else
                out += Replacement;
        } else if (isHighSurrogate(code)) {
            out += code;  // replaced below unless a low half follows at once
            openHigh = out.size() - 1;
            openHighEnd = pos;
        } else {
            out += code == 0 ? Replacement : code;
        }
    }
    // A high half never joined becomes U+FFFD (encodeUtf8 replaces every surrogate).
    return encodeUtf8(out);
}

// The result is a view into the caller's characters and must not outlive them. Text of white space
// only gives an empty view, because both loops stop where b and e meet.
std::string_view trimmed(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

// Lengths are counted in UTF-16 units, but the cut is made between code points. With 179
// single-unit characters and then an emoji, 179 + 2 exceeds 180, so the emoji is dropped whole.
// The dots come on top of the limit.
std::string cutDescription(std::string_view utf8)
{
    constexpr size_t Limit = 180;
    const std::u32string text = decodeUtf8(utf8);
    size_t units = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const size_t w = text[i] > 0xFFFF ? 2 : 1;
        if (units + w > Limit)
            break;
        units += w;
    }
    // Text that fits is returned with its own bytes, not re-encoded.
    if (i == text.size())
        return std::string(utf8);
    std::string out = encodeUtf8(std::u32string_view(text).substr(0, i));
    out += "...";
    return out;
}

// --- RTF ---------------------------------------------------------------------------------------

std::string rtfPlainText(std::string_view rtf)
{
    // The trimmed view serves only the signature test; text that is not RTF is returned with its
    // outer white space.
    const std::string_view start = trimmed(rtf);
    if (start.substr(0, 5) != "{\\rtf")
        return std::string(rtf);

    // Groups nest; each remembers whether its text is skipped and its \uc count. Past the depth
    // limit further groups are read as part of the deepest one.
    constexpr int MaxDepth = 256;
    // State that a closing brace restores. The code page and the pending surrogate are kept
    // outside it, since they apply across groups.
    struct Group {
        bool skip = false;
        int uc = 1;
    };
    // Index 0 is the level outside any group. Entries above depth may hold old values; they are
    // overwritten when a group opens.
    std::array<Group, MaxDepth> groups{};
    int depth = 0;
    // Counts the groups opened past the limit, so that their closing braces are not taken for
    // those of real levels.
    int overflow = 0;
    std::u32string out;
    int skipFallback = 0;
    bool groupStart = false;
    char32_t pendingHigh = 0;
    // The document's code page for 8-bit characters: Windows-1252 unless it says Mac OS Roman.
    bool macCodePage = false;
    const auto byteChar = [&](unsigned byte) { return macCodePage ? macRoman(byte) : cp1252(byte); };

    // Single way into out, so that skipping and surrogate joining hold for every source of text. A
    // skipped group returns before pendingHigh is looked at, so a waiting high half survives it.
    const auto emit = [&](char32_t c) {
        if (groups[size_t(depth)].skip)
            return;
        if (pendingHigh) {
            if (isLowSurrogate(c)) {
                out += 0x10000 + ((pendingHigh - 0xD800) << 10) + (c - 0xDC00);
                pendingHigh = 0;
                return;
            }
            // The waiting high half was followed by something else: it becomes U+FFFD, and the new
            // character is still handled below.
            out += Replacement;
            pendingHigh = 0;
        }
        if (isHighSurrogate(c)) {
            pendingHigh = c;
            return;
        }
        if (isLowSurrogate(c))
            c = Replacement;
        out += c;
    };
    // Text characters eaten by a \u's fallback instead of being shown.
    const auto takeFallback = [&]() {
        if (skipFallback > 0) {
            --skipFallback;
            return true;
        }
        return false;
    };

    size_t i = 0;
    const size_t n = rtf.size();
    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            // A brace ends the fallback even if fewer characters than announced have been seen.
            skipFallback = 0;
            if (depth + 1 < MaxDepth) {
                groups[size_t(depth) + 1] = groups[size_t(depth)];
                ++depth;
            } else {
                ++overflow;
            }
            groupStart = true;
            ++i;
            continue;
        }
        if (c == '}') {
            skipFallback = 0;
            // The overflow groups are the innermost, so they are closed first.
            if (overflow > 0)
                --overflow;
            else if (depth > 0)
                --depth;
            else
                break;  // the document's group ended
            groupStart = false;
            ++i;
            continue;
        }
        // Line ends in the RTF source are only layout. They show nothing, use up no fallback, and
        // leave groupStart as it is.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            groupStart = false;
            if (!takeFallback())
                emit(static_cast<unsigned char>(c) < 0x80 ? char32_t(c) : byteChar(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= n)
            break;
        const char s = rtf[i];
        // Remembered before it is cleared: "\*" and the destination words start a skipped group
        // only as the first thing after its brace.
        const bool wasGroupStart = groupStart;
        groupStart = false;
        if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
            ++i;
            switch (s) {
            case '\\':
            case '{':
            case '}':
                if (!takeFallback())
                    emit(char32_t(s));
                break;
            // An escaped line end means a paragraph. For a backslash before CR LF the CR emits the
            // line feed and the LF is dropped as a source line end, so only one appears.
            case '\n':
            case '\r':
                emit('\n');
                break;
            case '~':
                if (!takeFallback())
                    emit(0x00A0);
                break;
            case '_':
                if (!takeFallback())
                    emit(0x2011);
                break;
            case '*':
                if (wasGroupStart)
                    groups[size_t(depth)].skip = true;
                break;
            // Both digits are needed; otherwise nothing is consumed here and what follows is read
            // as ordinary text. The code page decides the character: \'80 is U+20AC in
            // Windows-1252 and U+00C4 in Mac OS Roman.
            case '\'': {
                const int hi = i < n ? hexDigit(rtf[i]) : -1;
                const int lo = i + 1 < n ? hexDigit(rtf[i + 1]) : -1;
                if (hi >= 0 && lo >= 0) {
                    i += 2;
                    if (!takeFallback())
                        emit(byteChar(unsigned(hi * 16 + lo)));
                }
                break;
            }
            default:
                break;  // "\-" and the other symbols show nothing
            }
            continue;
        }
        // Word and parameter are both bounded, to 32 letters and 10 digits; ten digits cannot
        // overflow param.
        const size_t wordStart = i;
        while (i < n && ((rtf[i] >= 'a' && rtf[i] <= 'z') || (rtf[i] >= 'A' && rtf[i] <= 'Z')) && i - wordStart < 32)
            ++i;
        const std::string_view word = rtf.substr(wordStart, i - wordStart);
        bool hasParam = false;
        int64_t param = 0;
        bool negative = false;
        if (i < n && rtf[i] == '-') {
            negative = true;
            ++i;
        }
        const size_t digitsStart = i;
        while (i < n && isDigit(rtf[i]) && i - digitsStart < 10) {
            param = param * 10 + (rtf[i] - '0');
            ++i;
        }
        if (i > digitsStart) {
            hasParam = true;
            if (negative)
                param = -param;
        }
        if (i < n && rtf[i] == ' ')
            ++i;  // the delimiter belongs to the word

        // Depth does not change in the rest of this pass, so the reference stays on the current
        // group.
        Group &g = groups[size_t(depth)];
        if (word == "par" || word == "line" || word == "sect" || word == "page") {
            emit('\n');
        } else if (word == "tab") {
            emit('\t');
        } else if (word == "bin") {
            // Binary data: its bytes are not text, whatever they look like.
            const int64_t count = hasParam && param > 0 ? param : 0;
            // The count is compared with what is left instead of being added first, so an
            // oversized one ends the loop at n and cannot move i past the end.
            i = size_t(count) > n - i ? n : i + size_t(count);
        } else if (word == "mac") {
            macCodePage = true;
        } else if (word == "ansi" || word == "pc" || word == "pca") {
            macCodePage = false;
        } else if (word == "ansicpg") {
            macCodePage = hasParam && param == 10000;
        } else if (word == "uc") {
            // Stored in the group, so the previous count returns at its closing brace. A missing
            // or unreasonable count falls back to 1.
            g.uc = hasParam && param >= 0 && param < 16 ? int(param) : 1;
        } else if (word == "u") {
            if (hasParam) {
                const int32_t v = int32_t(param < 0 ? param + 65536 : param);
                if (v >= 0 && v <= 0xFFFF)
                    emit(char32_t(v));
                // Set even where emit dropped the character, since the fallback follows in the
                // source either way.
                skipFallback = g.uc;
            }
        } else if (word == "emdash") {
            emit(0x2014);
        } else if (word == "endash") {
            emit(0x2013);
        } else if (word == "bullet") {
            emit(0x2022);
        } else if (word == "lquote") {
            emit(0x2018);
        } else if (word == "rquote") {
            emit(0x2019);
        } else if (word == "ldblquote") {
            emit(0x201C);
        } else if (word == "rdblquote") {
            emit(0x201D);
        } else if (wasGroupStart &&
                   (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
                    word == "pict" || word == "header" || word == "footer" || word == "headerl" || word == "headerr" ||
                    word == "footerl" || word == "footerr" || word == "fldinst" || word == "object" ||
                    word == "listtable" || word == "listoverridetable" || word == "themedata" || word == "datastore" ||
                    word == "xmlnstbl")) {
            // Marks the current group only; its closing brace returns to the parent's setting.
            g.skip = true;
        }
        // Any other control word ends the fallback. Control symbols such as \'hh never get here,
        // so they count as fallback characters.
        if (word != "u")
            skipFallback = 0;
    }
    // The text ended while a high half was still waiting.
    if (pendingHigh)
        out += Replacement;
    return encodeUtf8(out);
}

// --- Numbers and dates -------------------------------------------------------------------------

int64_t integerValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int d = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits and gives the maximum; an 8 clamps. For a negative number
        // the clamp is the minimum, which is exactly right for that 8.
        if (value > (Max - d) / 10)
            return negative ? std::numeric_limits<int64_t>::min() : Max;
        value = value * 10 + d;
    }
    // value is never above the maximum, so negating it cannot overflow.
    return negative ? -value : value;
}

namespace {

// A leading decimal number in the C locale's form, with the characters it took.
std::optional<double> leadingDouble(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    // from_chars takes a minus sign but no plus, so the plus is stepped over by hand.
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0;
    const char *first = text.data() + i;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (ptr == first)
        return std::nullopt;
    // from_chars also accepts "inf" and "nan", which are refused here, as is a number beyond
    // double's range such as 1e400. Characters after the number are ignored: "12.5 s" reads as
    // 12.5.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

double doubleValue(std::string_view text)
{
    return leadingDouble(text).value_or(0.0);
}

std::optional<double> secondsValue(std::string_view text)
{
    // Unlike doubleValue, this keeps a missing number distinct from a real 0.
    return leadingDouble(text);
}

std::optional<float> priceValue(std::string_view text)
{
    std::string kept;
    for (char c : text) {
        if (isDigit(c) || c == ',' || c == '.')
            kept += c;
    }
    if (kept.find_first_of("0123456789") == std::string::npos)
        return std::nullopt;
    // Only the last separator can be the decimal one. "$1,234.50" has two digits after it and
    // gives 1234.50; "1.234" has three, so the mark counts as grouping and gives 1234.
    const size_t mark = kept.find_last_of(",.");
    size_t decimal = std::string::npos;
    if (mark != std::string::npos) {
        const size_t after = kept.size() - mark - 1;
        if (after >= 1 && after <= 2)
            decimal = mark;
    }
    std::string number;
    for (size_t k = 0; k < kept.size(); ++k) {
        // When no decimal mark was found, decimal is npos, which no index equals, so every
        // separator is dropped.
        if (k == decimal)
            number += '.';
        else if (isDigit(kept[k]))
            number += kept[k];
    }
    if (number.empty() || number == ".")
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // Rounded to cents through its two-decimal text, as "%.2f" would, without the locale.
    char buffer[400];
    // The largest finite double has 309 digits before the point, so with two decimals it fits the
    // buffer.
    const auto [end, ec2] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (ec2 != std::errc())
        return std::nullopt;
    // Parsed straight to float from the decimal text, which gives the float nearest to the cents
    // value; an amount beyond float's range fails here.
    float f = 0;
    const auto [fend, ec3] = std::from_chars(buffer, end, f);
    if (ec3 != std::errc() || !std::isfinite(f))
        return std::nullopt;
    return f;
}

namespace {

// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count to the previous year, so a year begins in March and the leap day
    // is its last day.
    y -= m <= 2;
    // The Gregorian calendar repeats every 400 years, or 146097 days. Example: 1 January 2001
    // becomes year 2000, era 5, yoe 0 and doy 306, so 5 * 146097 + 306 - 719468 = 11323 days, and
    // 11323 * 86400 is Epoch2001.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

bool isLeap(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The zone's offset from UTC at that moment, in seconds; 0 when unknown.
long utcOffsetAt(int64_t t)
{
    const time_t tt = time_t(t);
    struct tm local {};
    if (!localtime_r(&tt, &local))
        return 0;
    // Positive east of Greenwich, so UTC is the local time minus this value.
    return local.tm_gmtoff;
}

}  // namespace

std::optional<double> dayDateValue(std::string_view text)
{
    text = trimmed(text);
    int64_t parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        const size_t start = i;
        // At most six digits per part; a seventh then fails the separator test or the end test
        // below. Leading zeros are optional, and the year is taken literally, so "99" is the year
        // 99.
        while (i < text.size() && isDigit(text[i]) && i - start < 6) {
            parts[p] = parts[p] * 10 + (text[i] - '0');
            ++i;
        }
        if (i == start)
            return std::nullopt;
        if (p < 2) {
            if (i >= text.size() || text[i] != '-')
                return std::nullopt;
            ++i;
        }
    }
    // Anything after the year, such as a time of day, makes the date invalid.
    if (i != text.size())
        return std::nullopt;
    const int64_t day = parts[0];
    const int64_t month = parts[1];
    const int64_t year = parts[2];
    static constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the next test, which uses the month as a table index.
    if (month < 1 || month > 12 || year < 1 || day < 1)
        return std::nullopt;
    if (day > MonthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0))
        return std::nullopt;
    // Noon of the local day: the same calendar day in every zone and on either side of a
    // daylight-saving change. Found from noon UTC and the zone's offset, checked once more
    // where the offset differs at the result.
    const int64_t noonUtc = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + 12 * 3600;
    // Two hours east of Greenwich the offset is 7200, so local noon is 10:00 UTC. In UTC itself,
    // 1-1-2001 gives 43200.
    int64_t t = noonUtc - utcOffsetAt(noonUtc);
    // Starts again from noonUtc, not from t, so the second offset replaces the first instead of
    // adding to it.
    t = noonUtc - utcOffsetAt(t);
    return double(t - Epoch2001);
}

}  // namespace vlmd
