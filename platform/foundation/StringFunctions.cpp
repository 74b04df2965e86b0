#include "platform/foundation/StringFunctions.h"

namespace platform {

namespace {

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
    bool atWordStart = true;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (QChar::isSpace(c)) {
            out += QStringView(text).mid(i, length);
            atWordStart = true;
        } else {
            out += atWordStart ? titleCase(c) : fromCodePoint(c).toLower();
            atWordStart = false;
        }
        i += length;
    }
    return out;
}

}  // namespace platform
