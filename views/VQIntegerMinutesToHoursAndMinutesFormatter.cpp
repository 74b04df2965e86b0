/*
 * Turns a count of minutes into worded text and parses typed text back into minutes. Both
 * directions draw on one shared table of localized unit words, so the hour words shown are also
 * the ones recognised on input. Parsing reads a first number, looks for an hour word right after
 * it, then reads a second number from wherever that search left the position. What was found
 * decides whether the first number means hours or minutes.
 */
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"

#include <array>
#include <limits>

VQ_DEFINE_CLASS(VQIntegerMinutesToHoursAndMinutesFormatter)

namespace {

// Indexed by (plural ? 2 : 0) + (abbreviated ? 1 : 0); looked up once, on first use.
struct UnitWords {
    std::array<QString, 4> hours;
    std::array<QString, 4> minutes;
};

const UnitWords &unitWords()
{
    // Never freed, so the reference stays valid for the life of the process; a later change of
    // language does not reach it.
    static const UnitWords *words = [] {
        auto *w = new UnitWords;
        const char *hours[4] = {"hour", "hr", "hours", "hr"};
        const char *minutes[4] = {"minute", "min", "minutes", "min"};
        for (int i = 0; i < 4; ++i) {
            w->hours[size_t(i)] = platform::localizedString(QString::fromLatin1(hours[i]));
            w->minutes[size_t(i)] = platform::localizedString(QString::fromLatin1(minutes[i]));
        }
        return w;
    }();
    return *words;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Skips to the next decimal digit and reads the digits there into 64 bits. Answers false when
// there is no digit, or when the number does not fit.
bool scanInteger(const QString &text, qsizetype &pos, qint64 &out, bool &overflow)
{
    while (pos < text.size() && !isDigit(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false;
    qint64 value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        const int digit = text[pos].unicode() - u'0';
        // Tests before multiplying, so the arithmetic itself cannot overflow. A number too large
        // sets the flag while the result stays true, so callers must check both; its remaining
        // digits are still consumed.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
        ++pos;
    }
    out = value;
    return true;
}

}  // namespace

QString VQIntegerMinutesToHoursAndMinutesFormatter::stringForObjectValue(const platform::Value &value) const
{
    if (!value.isNumber())
        return QString();
    const int n = value.toInt();
    const int h = n / 60;
    // 90 gives h = 1 and m = 30. For negative input both parts are zero or below, so neither
    // branch adds text.
    const int m = n - 60 * h;
    const int abbreviated = m_abbreviateWords ? 1 : 0;
    const UnitWords &words = unitWords();
    QString text = QStringLiteral("");
    if (h >= 1)
        text += platform::format(
            QStringLiteral("%d %@ "),
            {platform::Value(h), platform::Value(words.hours[size_t((h != 1 ? 2 : 0) + abbreviated)])});
    if (m >= 1)
        text += platform::format(
            QStringLiteral("%d %@"),
            {platform::Value(m), platform::Value(words.minutes[size_t((m != 1 ? 2 : 0) + abbreviated)])});
    return text;
}

QString VQIntegerMinutesToHoursAndMinutesFormatter::editingStringForObjectValue(const platform::Value &value) const
{
    return stringForObjectValue(value);
}

platform::FormatterResult VQIntegerMinutesToHoursAndMinutesFormatter::getObjectValue(const QString &string) const
{
    const QString invalid = platform::localizedString(QStringLiteral("Please enter a valid duration."));
    if (string.trimmed().isEmpty())
        return platform::FormatterResult::success(platform::Value());
    qsizetype pos = 0;
    qint64 a = 0;
    bool overflow = false;
    if (!scanInteger(string, pos, a, overflow) || overflow)
        return platform::FormatterResult::failure(invalid);

    // The scanner skips white space before the word and matches it case-insensitively, as a
    // prefix of what follows.
    qsizetype wordPos = pos;
    while (wordPos < string.size() && string[wordPos].isSpace())
        ++wordPos;
    bool hoursWord = false;
    const UnitWords &words = unitWords();
    for (size_t i : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        const QString &word = words.hours[i];
        // An empty translation would match any text, hence the check. "hour" also matches the
        // start of "hours"; the leftover "s" is skipped by the next scan.
        if (!word.isEmpty() && QStringView(string).mid(wordPos).startsWith(word, Qt::CaseInsensitive)) {
            hoursWord = true;
            pos = wordPos + word.size();
            break;
        }
    }

    qint64 b = 0;
    const bool hasMinutes = scanInteger(string, pos, b, overflow);
    if (overflow)
        return platform::FormatterResult::failure(invalid);
    // a and b fit 63 bits; a * 60 + b is checked before it could overflow.
    qint64 minutes = a;
    // A second number or an hour word makes the first number hours: "1:30" gives 1 * 60 + 30 = 90
    // and "2 hours" gives 120. With neither, as in "45 minutes", it is already minutes.
    if (hasMinutes || hoursWord) {
        if (a > (std::numeric_limits<qint64>::max() - b) / 60)
            return platform::FormatterResult::failure(invalid);
        minutes = a * 60 + (hasMinutes ? b : 0);
    }
    // The result is stored as an int, so a larger total is refused before the narrowing cast.
    if (minutes > std::numeric_limits<int>::max())
        return platform::FormatterResult::failure(invalid);
    return platform::FormatterResult::success(platform::Value(int(minutes)));
}
