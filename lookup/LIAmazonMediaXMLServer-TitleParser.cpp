/*
 * Splits a product title that ends in a parenthetical, such as "Coastal Tales (Harbor Series, Book
 * 3)", into the short title "Coastal Tales", the series "Harbor Series" and the number 3. The text
 * in the last parentheses is whittled down in a fixed order: an aspect ratio word comes out first,
 * then an edition phrase, and what remains is searched for a series marker followed by a number.
 * If something remains but holds no usable number, the full title is handed back unchanged.
 */
#include "lookup/LIAmazonMediaXMLServer.h"

#include <QStringList>

#include <array>
#include <climits>
#include <optional>

namespace {

// In order of precedence: the first marker found in the subtitle is the one used.
constexpr std::array<const char16_t *, 13> kSeriesMarkers = {
    u"book ", u"bk ", u"bk. ", u"volume ", u"vol ", u"vol. ", u"number ", u"no ", u"no. ", u"part ", u", ", u": ", u"#",
};

struct AspectWord {
    const char16_t *word;
    const char16_t *display;
};

constexpr std::array<AspectWord, 4> kAspectWords = {{
    {u"widescreen", u"Widescreen"},
    {u"wide screen", u"Wide Screen"},
    {u"fullscreen", u"Fullscreen"},
    {u"full screen", u"Full Screen"},
}};

// The position gives the value, index 0 being one, so the order must stay.
constexpr std::array<const char16_t *, 12> kNumberWords = {
    u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine", u"ten", u"eleven", u"twelve",
};

bool isEditionSeparator(QChar c)
{
    return c == u',' || c == u'-';
}

bool isSeriesTrimCharacter(QChar c)
{
    return c == u',' || c == u'-' || c == u':' || c == u';';
}

// White space and the trim characters come off together, so "Coastal Tales - " loses its space
// as well as its dash instead of leaving the series with a trailing blank.
QString trimmedSeries(const QString &text)
{
    auto trims = [](QChar c) { return c.isSpace() || isSeriesTrimCharacter(c); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trims(text[start]))
        ++start;
    while (end > start && trims(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

struct ScannedNumber {
    long long value;
    qsizetype end;
};

// A decimal integer at `position` (an optional sign, then digits), or else one of the number
// words. A value outside 32 bits counts as no number at all.
std::optional<ScannedNumber> scanNumber(const QString &text, qsizetype position)
{
    qsizetype i = position;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const qsizetype digitsStart = i;
    long long value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (!overflow) {
            value = value * 10 + (text[i].unicode() - u'0');
            // The bound is one past INT_MAX so that the digits of -2147483648 still pass. Beyond
            // it the loop only steps over the remaining digits, which keeps `value` from
            // overflowing however long the run is.
            if (value > (long long)INT_MAX + 1)
                overflow = true;
        }
    }
    if (i > digitsStart) {
        if (negative)
            value = -value;
        if (overflow || value > INT_MAX || value < INT_MIN)
            return std::nullopt;
        return ScannedNumber{value, i};
    }

    const QStringView rest = QStringView(text).mid(position);
    for (size_t n = 0; n < kNumberWords.size(); ++n) {
        const QStringView word(kNumberWords[n]);
        // Only the start has to match: "Seventh" gives 7 with `end` before "th", so the caller
        // sees that the number does not end the subtitle.
        if (rest.startsWith(word, Qt::CaseInsensitive))
            return ScannedNumber{(long long)n + 1, position + word.size()};
    }
    return std::nullopt;
}

}  // namespace

// Each output pointer may be null. A null aspect or edition pointer also skips that step, so its
// words stay in the subtitle for the later ones. Aspect and edition are written only when found
// and otherwise keep what the caller had there, while title, series and number are written on
// every exit.
void LIAmazonMediaXMLServer::_getTitleString(QString *titleString, QString *seriesString,
                                             platform::Value *numberInSeries, QString *editionString,
                                             QString *aspectRatioString, const QString &fromXMLTitle)
{
    const QString &fullTitle = fromXMLTitle;
    QString title = fullTitle;
    QString series;
    platform::Value number;

    auto finish = [&]() {
        if (titleString)
            *titleString = title;
        if (seriesString)
            *seriesString = series;
        if (numberInSeries)
            *numberInSeries = number;
    };

    if (fullTitle.isNull()) {
        finish();
        return;
    }

    // For "Coastal Tales (Book 3)" this is 13, and the subtitle is the 22 - 13 - 3 = 6 characters
    // from 15, "Book 3". With several parentheticals only the last is read, and an opening at 0 is
    // refused since no title would be left before it.
    const qsizetype open = fullTitle.lastIndexOf(QLatin1String(" ("));
    if (!fullTitle.endsWith(u')') || open <= 0) {
        finish();
        return;
    }
    // " (" ends before the final ")", so this length is never negative.
    QString subtitle = fullTitle.mid(open + 2, fullTitle.size() - open - 3);
    if (subtitle.isEmpty()) {
        finish();
        return;
    }
    const QString shortTitle = fullTitle.left(open).trimmed();

    const AspectWord *aspect = nullptr;
    if (aspectRatioString) {
        for (const AspectWord &candidate : kAspectWords) {
            const QString word = QString::fromUtf16(candidate.word);
            const qsizetype at = subtitle.indexOf(word, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            aspect = &candidate;
            *aspectRatioString = QString::fromUtf16(candidate.display);
            subtitle.remove(at, word.size());
            break;
        }
        if (aspect && subtitle.isEmpty()) {
            title = shortTitle;
            finish();
            return;
        }
    }

    QString foundEdition;
    bool editionFound = false;
    if (editionString) {
        QStringList words = subtitle.split(u' ', Qt::KeepEmptyParts);
        qsizetype editionWord = -1;
        for (qsizetype i = 1; i < words.size(); ++i) {
            if (words[i].startsWith(QLatin1String("edition"), Qt::CaseInsensitive))
                editionWord = i;
        }
        if (editionWord > 0) {
            // Walks back to the word after a separator, or to the first word. "Book 2 - Special
            // Edition" stops at "-", takes "Special" and leaves "Book 2 -".
            qsizetype first = editionWord;
            while (first > 0) {
                const QString &previous = words[first - 1];
                if (!previous.isEmpty() && isEditionSeparator(previous.back()))
                    break;
                --first;
            }
            QStringList taken;
            for (qsizetype i = first; i < editionWord; ++i) {
                if (!words[i].isEmpty())
                    taken.append(words[i]);
            }
            foundEdition = taken.join(u' ');
            if (!foundEdition.isEmpty()) {
                *editionString = foundEdition;
                editionFound = true;
            }
            // The phrase goes even when it has no name. Once the aspect step has cut "Widescreen
            // Edition" to " Edition", the split gives an empty word and "Edition"; removing both
            // leaves nothing, so the short title is used.
            words.remove(first, editionWord - first + 1);
            subtitle = words.join(u' ');
        }
        if (subtitle.isEmpty()) {
            title = shortTitle;
            finish();
            return;
        }
    }

    qsizetype markerAt = -1;
    qsizetype markerLength = 0;
    for (const char16_t *marker : kSeriesMarkers) {
        const QStringView markerView(marker);
        const qsizetype at = subtitle.lastIndexOf(markerView, -1, Qt::CaseInsensitive);
        if (at >= 0) {
            markerAt = at;
            markerLength = markerView.size();
            break;
        }
    }
    if (markerAt < 0) {
        finish();
        return;
    }

    qsizetype position = markerAt + markerLength;
    while (position < subtitle.size() && subtitle[position] == u' ')
        ++position;
    const std::optional<ScannedNumber> scanned = scanNumber(subtitle, position);
    // Zero and negative numbers are refused too. scanNumber has already bounded the value above,
    // so the cast to int below loses nothing.
    if (!scanned || scanned->value < 1) {
        finish();
        return;
    }
    const bool numberEndsSubtitle = scanned->end == subtitle.size();

    QString foundSeries;
    if (markerAt > 0) {
        // With text before the marker, the number must be the last thing in the subtitle;
        // otherwise the title stays whole.
        if (!numberEndsSubtitle) {
            finish();
            return;
        }
        foundSeries = trimmedSeries(subtitle.left(markerAt));
    } else if (!numberEndsSubtitle) {
        // The marker opens the subtitle, so the series may follow the number: "Book 3 of Harbor
        // Tales" skips the blank and "of " and gives "Harbor Tales".
        qsizetype start = scanned->end;
        while (start < subtitle.size() && !subtitle[start].isLetterOrNumber())
            ++start;
        if (QStringView(subtitle).mid(start).startsWith(QLatin1String("of "), Qt::CaseInsensitive))
            start += 3;
        foundSeries = subtitle.mid(start).trimmed();
    }
    number = platform::Value(int(scanned->value));

    // Only one occurrence was removed above, so a repeated aspect word can still lead the series
    // or the edition. Such a series is dropped whole, while the edition loses just the word.
    if (aspect) {
        const QStringView word(aspect->word);
        if (foundSeries.startsWith(word, Qt::CaseInsensitive))
            foundSeries = QString();
        if (editionFound && foundEdition.startsWith(word, Qt::CaseInsensitive))
            *editionString = foundEdition.mid(word.size()).trimmed();
    }

    series = foundSeries;
    title = shortTitle;
    finish();
}
