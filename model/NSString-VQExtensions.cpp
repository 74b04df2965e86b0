#include "model/NSString-VQExtensions.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringTable.h"

#include <QFile>
#include <QStringList>

#include <vector>

namespace {

bool isNameSuffix(const QString &word)
{
    static const QStringList *suffixes =
        new QStringList{QStringLiteral("Jr."), QStringLiteral("Jr"), QStringLiteral("JR"), QStringLiteral("Sr."),
                        QStringLiteral("Sr"),  QStringLiteral("SR"), QStringLiteral("III")};
    return suffixes->contains(word);
}

const QStringList &titleArticles()
{
    static const QStringList *articles = [] {
        auto *list = new QStringList{QStringLiteral("A "), QStringLiteral("An "), QStringLiteral("The ")};
        const QString key = QStringLiteral("A ,An ,The ");
        const QString translated = platform::localizedString(key);
        if (translated != key)
            *list += translated.split(u',');
        return list;
    }();
    return *articles;
}

VQComparisonResult order(int c)
{
    return c < 0 ? VQOrderedAscending : (c > 0 ? VQOrderedDescending : VQOrderedSame);
}

}  // namespace

void getFirstName(const QString &name, QString *firstName, QString *lastName)
{
    QString first, last;
    const QStringList words = name.split(u' ');
    for (int i = int(words.size()) - 1; i >= 0; --i) {
        if (!isNameSuffix(words[i])) {
            last = words[i];
            if (i != 0)
                first = words[0];
            break;
        }
    }
    if (last.isNull() && !words.isEmpty())
        last = words[0];
    if (firstName)
        *firstName = first;
    if (lastName)
        *lastName = last;
}

VQComparisonResult compareAsFullNames(const QString &names, const QString &otherNames)
{
    const QStringList a = names.split(u'\n'), b = otherNames.split(u'\n');
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        QString firstA, lastA, firstB, lastB;
        getFirstName(a[i], &firstA, &lastA);
        getFirstName(b[i], &firstB, &lastB);
        if (!lastA.isNull() && !lastB.isNull()) {
            if (int c = lastA.compare(lastB, Qt::CaseInsensitive))
                return order(c);
        }
        if (!firstA.isNull() && !firstB.isNull()) {
            if (int c = firstA.compare(firstB, Qt::CaseInsensitive))
                return order(c);
        }
    }
    return order(int(a.size() - b.size()));
}

QString stringByRemovingCommonTitlePrefixWords(const QString &title)
{
    const QStringList &articles = titleArticles();
    for (qsizetype i = articles.size() - 1; i >= 0; --i) {
        const QString &article = articles[i];
        if (article.size() < title.size() && title.startsWith(article, Qt::CaseInsensitive))
            return title.mid(article.size());
    }
    return title;
}

QString stringByIgnoringLeadingCurrencySymbol(const QString &price)
{
    for (qsizetype i = 0; i < price.size(); ++i)
        if (price.at(i) >= u'0' && price.at(i) <= u'9')
            return price.mid(i);
    return price;
}

static double plainDecimal(const QString &text)
{
    // Digits with an optional decimal point; anything else ends the number.
    double value = 0, scale = 0.1;
    bool fraction = false;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            if (fraction) {
                value += (c.unicode() - '0') * scale;
                scale /= 10;
            } else {
                value = value * 10 + (c.unicode() - '0');
            }
        } else if (c == u'.' && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    return value;
}

double priceValue(const QString &price)
{
    return plainDecimal(stringByIgnoringLeadingCurrencySymbol(price));
}

VQComparisonResult compareAsPrices(const QString &price, const QString &otherPrice)
{
    const double a = plainDecimal(stringByIgnoringLeadingCurrencySymbol(price));
    const double b = plainDecimal(stringByIgnoringLeadingCurrencySymbol(otherPrice));
    return a < b ? VQOrderedAscending : (a > b ? VQOrderedDescending : VQOrderedSame);
}

VQComparisonResult compareAsNumbers(const QString &text, const QString &other)
{
    const QString a = text.toCaseFolded(), b = other.toCaseFolded();
    qsizetype i = 0, j = 0;
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare digit runs by value: skip leading zeros, then longer run is larger.
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? VQOrderedAscending : VQOrderedDescending;
            if (int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj)))
                return order(c);
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? VQOrderedAscending : VQOrderedDescending;
        ++i;
        ++j;
    }
    if (i < a.size())
        return VQOrderedDescending;
    if (j < b.size())
        return VQOrderedAscending;
    return VQOrderedSame;
}

QString nameOrNamesWithEtAlAddedFromNames(const QString &names)
{
    const QStringList list = names.split(u'\n');
    if (list.size() < 2)
        return names;
    return platform::format(platform::localizedString(QStringLiteral("%@, et al")), {platform::Value(list.first())});
}

bool containsString(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return false;
    return haystack.toLower().contains(needle.toLower());
}

QString ellipsisString()
{
    return QString(QChar(0x2026));
}

QString stringByReplacingCharactersInSet(const QString &text, const std::function<bool(QChar)> &inSet,
                                         QChar replacement)
{
    QString out = text;
    for (QChar &c : out)
        if (inSet(c))
            c = replacement;
    return out;
}

QString stringByRemovingUnneededStrings(const QString &text)
{
    // Read once: importers clean a field of every record.
    static const QStringList *removed = [] {
        auto *list = new QStringList;
        QFile file(QStringLiteral(":/plists/stringsToRemove.plist"));
        if (!file.open(QIODevice::ReadOnly))
            return list;
        try {
            const platform::Value entries = platform::readPropertyList(file.readAll());
            for (const platform::Value &entry : entries.array()) {
                const QString s = entry.toString();
                if (!s.isEmpty())
                    *list << s;
            }
        } catch (const std::exception &) {
        }
        return list;
    }();
    QString result = text.toLower();
    for (const QString &s : *removed)
        result.remove(s, Qt::CaseSensitive);
    return result;
}
