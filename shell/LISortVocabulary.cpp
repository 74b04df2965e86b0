/*
 * Decides how items are sorted and described by attribute key: the comparison, the words for a
 * direction, the menu of attributes, and the short labels for a sorting value. The menu is made in
 * two stages: a flat table of keys and markers becomes a list of entries, filtered by the kinds of
 * item present, and that list becomes a QMenu. Labels are chosen by the key's comparison first,
 * then by the key itself, then by the value's type, so the order of the tests matters. The shared
 * tables are constants built on first use.
 */
#include "shell/LISortVocabulary.h"

#include "model/LIMedia.h"
#include "model/NSString-VQExtensions.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SortDescriptor.h"
#include "platform/foundation/StringFunctions.h"
#include "platform/foundation/StringTable.h"

#include <QAction>
#include <QMenu>

#include <cmath>

using platform::Value;

namespace {

// These two comparisons are not built in: registerItemSortComparisons has to have registered them
// before a sort uses them.
const QString kFullNames = QStringLiteral("compareAsFullNames:");
const QString kPrices = QStringLiteral("compareAsPrices:");
// The leading control character keeps markers apart from keys and titles, which are plain words. A
// hex escape swallows every hex digit after it, so a marker's text must not start with a digit or
// a letter from a to f.
const QString kKindPrefix = QStringLiteral("\x01kind:");

QString localized(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// Hyphens and apostrophes are punctuation as well, so "Jean-Luc" is cut to "Jean".
bool isBreak(QChar c)
{
    return c.isSpace() || c.isPunct() || c == u'\n' || c == u'\r';
}

// The word cut at its first white-space, line-end or punctuation character (unless that is the
// first character), spread over the three labels.
LISortLabels cutWordLabels(const QString &text)
{
    // For "iPod nano" the word is "iPod", giving first "i", second "Pod" and composite "Ipod": the
    // two parts keep the case as written, while the composite is lowered and then capitalised.
    LISortLabels labels;
    QString word = text;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isBreak(text[i])) {
            // A break at index 0 ends the search without cutting, so a text that starts with a
            // quotation mark is kept whole, spaces included.
            if (i > 0)
                word = text.left(i);
            break;
        }
    if (word.isEmpty())
        return labels;
    // The first character as written, a surrogate pair kept whole.
    const qsizetype firstLength = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
    labels.first = word.left(firstLength);
    // A word of one character leaves the second label empty.
    if (word.size() > firstLength)
        labels.second = word.mid(firstLength);
    labels.composite = platform::capitalizedString(word.toLower());
    return labels;
}

// For texts that must not be split: the whole text serves as first label and composite, and the
// second stays empty.
LISortLabels same(const QString &text)
{
    return {text, QString(), text};
}

// A date key's labels against today, yesterday, this year and other years.
LISortLabels timeLabels(double when, double now)
{
    using platform::formatCalendarDate;
    const QString time = formatCalendarDate(when, QStringLiteral("%I:%M %p"));
    // Calendar days are compared, not elapsed time: at ten past midnight, something from twenty
    // minutes earlier already counts as yesterday.
    const qint64 day = platform::localDayNumber(when), today = platform::localDayNumber(now);
    if (day == today)
        return same(time);
    if (day == today - 1) {
        const QString yesterday = localized("yesterday");
        return {yesterday, time, platform::format(localized("%@, %@"), {Value(yesterday), Value(time)})};
    }
    // A time in February of this year gives "Feb", the day, and the day with "Feb"; in another
    // year the first label and the composite carry the year too. Times after today also end up in
    // these two forms.
    if (formatCalendarDate(when, QStringLiteral("%Y")) == formatCalendarDate(now, QStringLiteral("%Y")))
        return {formatCalendarDate(when, QStringLiteral("%b")), formatCalendarDate(when, QStringLiteral("%e")),
                formatCalendarDate(when, QStringLiteral("%e %b"))};
    return {formatCalendarDate(when, QStringLiteral("%b %Y")), formatCalendarDate(when, QStringLiteral("%e")),
            formatCalendarDate(when, QStringLiteral("%e %b '%y"))};
}

QString stars(double rating)
{
    QString s;
    const double whole = std::floor(rating);
    for (int i = 0; i < int(whole); ++i)
        s += QChar(0x2605);
    if (rating - whole >= 0.5)
        s += QChar(0x00BD);
    return s;
}

// An empty name answers null, which attributeMenuEntries reads together with allItems as no
// particular kind.
const platform::ClassDescriptor *kindNamed(const QString &className)
{
    return className.isEmpty() ? nullptr : platform::ClassDescriptor::named(className);
}

QString kindTitle(const platform::ClassDescriptor *kind)
{
    if (const auto *media = dynamic_cast<const LIMediaClass *>(kind))
        return media->humanReadableSubclassName();
    return kind ? kind->className() : QString();
}

}  // namespace

// The answer also steers labelsForSortingValue, so moving a key to another set changes its labels
// as well as its order. Keys in none of the sets get the plain comparison.
QString selectorToSortAttributeKey(const QString &key)
{
    static const QSet<QString> caseInsensitive = {QStringLiteral("title"), QStringLiteral("series"),
                                                  QStringLiteral("publisher"), QStringLiteral("developer"),
                                                  QStringLiteral("artist")};
    static const QSet<QString> names = {QStringLiteral("creator"),     QStringLiteral("author"),
                                        QStringLiteral("illustrator"), QStringLiteral("director"),
                                        QStringLiteral("stars"),       QStringLiteral("conductor")};
    static const QSet<QString> prices = {QStringLiteral("price"), QStringLiteral("buyPrice"),
                                         QStringLiteral("currentValue")};
    if (caseInsensitive.contains(key))
        return platform::CaseInsensitiveCompareSelector;
    if (names.contains(key))
        return kFullNames;
    if (prices.contains(key))
        return kPrices;
    return platform::CompareSelector;
}

// An empty class name gives the bare prefix, which ends a kind's section and returns to keys that
// apply to all items.
QString LISortVocabulary::kindMarker(const QString &className)
{
    return kKindPrefix + className;
}

const QString &LISortVocabulary::groupMarker()
{
    static const QString marker = QStringLiteral("\x01group");
    return marker;
}

// The order here is the order in the menu. A kind marker holds for every key up to the next kind
// marker, and a group marker must be followed directly by its title. A key may stand under several
// kinds: "minutes" is listed for movies and for music, and when it is selected both entries
// appear, checked.
const QStringList &LISortVocabulary::attributeTable()
{
    static const QStringList table = [] {
        const QString group = groupMarker();
        QStringList t;
        t << kindMarker() << "title"
          << "creator"
          << "rating"
          << "netRating"
          << "hasExperienced";
        t << group << "secondary stuff";
        t << "series"
          << "numberInSeries"
          << "genre"
          << "publisher"
          << "publishDate"
          << "edition"
          << "format"
          << "numberOfMedia"
          << "language"
          << "rare";
        t << kindMarker("LIBook") << "illustrator"
          << "pages";
        t << kindMarker("LIMovie") << "stars"
          << "movieRating"
          << "theatricalDate"
          << "features"
          << "minutes";
        t << kindMarker("LIMusic") << "conductor"
          << "tracks"
          << "minutes";
        t << kindMarker("LIVideoGame") << "platform"
          << "gameRating"
          << "players"
          << "key";
        // Without this marker the groups below would still belong to LIVideoGame, and their
        // unselected keys would vanish whenever no such item is present.
        t << kindMarker();
        t << group << "collecting";
        t << "price"
          << "currentValue"
          << "buyPrice"
          << "purchaseDate"
          << "used"
          << "condition"
          << "signedItem";
        t << group << "where"
          << "location"
          << "owner";
        t << group << "creation"
          << "creationTime"
          << "lastLookupTime"
          << "asin"
          << "upc";
        return t;
    }();
    return table;
}

// A key added here is labelled as yes or no, but directionWord keeps its own list of these keys
// and needs it as well.
const QSet<QString> &LISortVocabulary::yesNoKeys()
{
    static const QSet<QString> keys = {QStringLiteral("rare"), QStringLiteral("used"), QStringLiteral("signedItem"),
                                       QStringLiteral("hasExperienced")};
    return keys;
}

QString LISortVocabulary::directionWord(const QString &key, bool ascending)
{
    struct Row {
        QSet<QString> keys;
        const char *ascending;
        const char *descending;
    };
    // The words are looked up in the string table at each call; the rows hold only the lookup
    // keys. A key found in no row is treated as text, "a to z".
    static const std::vector<Row> rows = {
        {{"netRating", "rating"}, "1 to 5", "5 to 1"},
        {{"price", "buyPrice"}, "low to high", "high to low"},
        {{"numberInSeries", "pages", "minutes", "numberOfMedia", "tracks"}, "0 to 9", "9 to 0"},
        {{"publishDate", "theatricalDate", "purchaseDate", "lastLookupTime", "creationTime"},
         "past to now",
         "now to past"},
        {{"rare", "used", "signedItem", "hasExperienced"}, "no to yes", "yes to no"},
    };
    for (const Row &row : rows)
        if (row.keys.contains(key))
            return localized(ascending ? row.ascending : row.descending);
    return localized(ascending ? "a to z" : "z to a");
}

// Walks the table once, carrying the current kind along. Markers only change that state, while
// groups and keys produce entries.
std::vector<LIAttributeMenuEntry>
LISortVocabulary::attributeMenuEntries(const QStringList &table, const QStringList &selectedKeys,
                                       const QSet<const platform::ClassDescriptor *> &kinds)
{
    using Type = LIAttributeMenuEntry::Type;
    std::vector<LIAttributeMenuEntry> entries;
    const QSet<QString> selected(selectedKeys.begin(), selectedKeys.end());
    const platform::ClassDescriptor *kind = nullptr;  // none: all items
    // A kind's title is owed until one of its keys is actually shown, so a kind without visible
    // keys leaves no separator or heading behind.
    bool allItems = true, kindTitleOwed = false;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QString &entry = table[i];
        if (entry.startsWith(kKindPrefix)) {
            const QString className = entry.mid(kKindPrefix.size());
            allItems = className.isEmpty();
            kind = kindNamed(className);
            kindTitleOwed = !allItems;
            continue;
        }
        if (entry == groupMarker()) {
            // Besides catching a badly built table, this check ensures that the title read below
            // exists.
            if (i + 1 >= table.size() || table[i + 1].startsWith(kKindPrefix) || table[i + 1] == groupMarker())
                platform::raiseInternalInconsistency("LibraryDocument", __LINE__,
                                                     QStringLiteral("program error, table is bad"));
            entries.push_back({Type::Separator, {}, {}, false});
            // The increment consumes the title, which the loop would otherwise take for a key.
            entries.push_back({Type::Title, platform::localizedString(table[++i]), {}, false});
            continue;
        }
        const bool isSelected = selected.contains(entry);
        // A selected key is shown even when its kind is absent, so that it can still be switched
        // off: with only movies present, "pages" appears just when it is already selected. A class
        // name that resolves to no descriptor likewise shows selected keys only.
        if (!isSelected && !allItems && !(kind && kinds.contains(kind)))
            continue;
        if (!allItems && kindTitleOwed) {
            entries.push_back({Type::Separator, {}, {}, false});
            entries.push_back({Type::Title, kindTitle(kind), {}, false});
            kindTitleOwed = false;
        }
        entries.push_back({Type::Key, LIMedia::humanReadableNameForKey(entry), entry, isSelected});
    }
    return entries;
}

QMenu *LISortVocabulary::attributesPopUpMenu(const std::vector<LIAttributeMenuEntry> &entries)
{
    // The menu has no parent, so whoever asked for it must delete it.
    auto *menu = new QMenu(QStringLiteral("ignored"));
    for (const LIAttributeMenuEntry &entry : entries) {
        switch (entry.type) {
        case LIAttributeMenuEntry::Type::Separator:
            menu->addSeparator();
            break;
        case LIAttributeMenuEntry::Type::Title:
            menu->addAction(entry.text)->setEnabled(false);
            break;
        case LIAttributeMenuEntry::Type::Key: {
            QAction *action = menu->addAction(entry.text);
            // The visible text is a readable name, so the key itself travels as the action's data
            // for whoever handles the choice.
            action->setData(entry.key);
            action->setCheckable(true);
            action->setChecked(entry.checked);
            // Keys sit one level in from the titles of their groups.
            action->setProperty("indentationLevel", 1);
            break;
        }
        }
    }
    return menu;
}

// Takes the present from the main run loop; the overload with `now` gives repeatable labels for a
// fixed moment.
LISortLabels LISortVocabulary::labelsForSortingValue(const Value &value, const QString &key)
{
    return labelsForSortingValue(value, key, platform::RunLoop::main().now());
}

LISortLabels LISortVocabulary::labelsForSortingValue(const Value &value, const QString &key, double now)
{
    const QString comparison = selectorToSortAttributeKey(key);
    // Names come one to a line and only the first line counts: "Ann Lee" above "Bob Ray" is
    // labelled by "Lee", as "L", "ee" and "Lee". Without a last name there are no labels. A value
    // that is not a string falls through to the tests below.
    if (comparison == kFullNames && value.isString()) {
        const QStringList lines = value.string().split(u'\n');
        if (lines.isEmpty())
            return {};
        QString first, last;
        getFirstName(lines.front(), &first, &last);
        return last.isEmpty() ? LISortLabels() : cutWordLabels(last);
    }
    // Prices stay whole, because cutWordLabels would stop at the decimal point and turn "$12.50"
    // into "$12".
    if (comparison == kPrices && value.isString())
        return same(value.string());
    // Only these two keys are labelled relative to now, and for them a plain number is a time as
    // well. Other dates, such as publishDate, reach the year and month labels further down.
    if (key == QLatin1String("lastLookupTime") || key == QLatin1String("creationTime")) {
        if (value.isNumber())
            return timeLabels(value.toDouble(), now);
        if (value.isDate())
            return timeLabels(value.dateValue(), now);
    }
    // A missing rating counts as 0, and anything below 0.5 has no labels, since stars would have
    // nothing to draw.
    if (key == QLatin1String("rating") || key == QLatin1String("netRating")) {
        const double rating = value.isNumber() ? value.toDouble() : 0;
        return rating >= 0.5 ? same(stars(rating)) : LISortLabels();
    }
    // This has to come before the test for missing values, because here a missing value means no
    // and is labelled "not …" instead of being left blank.
    if (yesNoKeys().contains(key)) {
        const bool yes = !value.isNilOrNull() && value.toBool();
        return same(platform::format(localized(yes ? "%@" : "not %@"), {Value(LIMedia::humanReadableNameForKey(key))}));
    }
    // From here on the value is a real one, so the remaining tests need only look at its type.
    if (value.isNilOrNull() || value.isMarker())
        return {};
    if (value.isDate()) {
        const double when = value.dateValue();
        return {platform::formatCalendarDate(when, QStringLiteral("%Y")),
                platform::formatCalendarDate(when, QStringLiteral("%m")),
                platform::formatCalendarDate(when, QStringLiteral("%b '%y"))};
    }
    if (value.isNumber())
        return same(value.toString());
    // An empty string ends without labels, as does any type not handled above.
    if (value.isString() && !value.string().isEmpty())
        return cutWordLabels(value.string());
    return {};
}

QString LISortVocabulary::compositeString(const Value &sortingValue, const QString &key) const
{
    return labelsForSortingValue(sortingValue, key).composite;
}

QString LISortVocabulary::humanReadableNameOfSortDirection(const QString &key, bool ascending) const
{
    return directionWord(key, ascending);
}

// The kinds present among the given media decide which kind sections the menu shows, so the same
// selected keys can give different menus for different items.
QMenu *LISortVocabulary::attributesPopUpMenu(const QStringList &selectedKeys,
                                             const std::vector<std::shared_ptr<LIMedia>> &media) const
{
    return attributesPopUpMenu(
        attributeMenuEntries(attributeTable(), selectedKeys, LIMedia::mediaSubclassesRepresentedInMedia(media)));
}

const LISortVocabulary &LISortVocabulary::shared()
{
    static const LISortVocabulary vocabulary;
    return vocabulary;
}
