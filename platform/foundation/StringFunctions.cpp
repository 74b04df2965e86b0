#include "platform/foundation/StringFunctions.h"

namespace platform {

namespace {

bool isCased(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
        return true;
    default:
        return false;
    }
}

// Characters that neither carry case nor end a word: marks, format characters, modifier letters
// and symbols, and the apostrophes that sit inside words.
bool isCaseIgnorable(char32_t c)
{
    if (c == u'\'' || c == 0x2019)
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return false;
    }
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Qt exposes only the simple title-case mapping; where a letter has none of its own but
// upper-cases to several letters (ß, the ligatures), the title case is the first of those
// followed by the rest in lower case.
QString titleCase(char32_t c)
{
    char32_t simple = QChar::toTitleCase(c);
    if (simple != c)
        return fromCodePoint(simple);
    QString upper = fromCodePoint(c).toUpper();
    if (upper.size() > 1 && upper != fromCodePoint(c)) {
        qsizetype firstLength = upper.at(0).isHighSurrogate() && upper.size() > 1 ? 2 : 1;
        return upper.left(firstLength) + upper.mid(firstLength).toLower();
    }
    return fromCodePoint(c);
}

}  // namespace

QString capitalizedString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool lastCased = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (isCased(c)) {
            out += lastCased ? fromCodePoint(c).toLower() : titleCase(c);
            lastCased = true;
        } else {
            out += QStringView(text).mid(i, length);
            if (!isCaseIgnorable(c))
                lastCased = false;
        }
        i += length;
    }
    return out;
}

}  // namespace platform
