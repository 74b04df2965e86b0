/*
 * Checks how the library's sort attributes are described to the user: which comparison and
 * direction words go with a key, which keys the attribute menu offers, and which labels a sorted
 * value gets. The menu checks run twice, first on the plain entry list and then on the Qt menu,
 * with the list giving the expected number of keys. Label checks pass the current time in as an
 * argument and fix the time zone for a scope, so results do not depend on the machine. Small
 * helpers reduce entry lists to what a check compares.
 */
#include "shell/LISortVocabulary.h"

#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIVideoGame.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/SortDescriptor.h"
#include "shell/LIItemListControllers.h"

#include "support/TestClock.h"
#include "support/TimeZone.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using platform::Value;
using Type = LIAttributeMenuEntry::Type;

namespace {

// Goes from items to entries in two steps: the items are first reduced to the kinds they
// represent, and those kinds, with the selected keys, filter the real attribute table.
std::vector<LIAttributeMenuEntry> entriesFor(const QStringList &selected,
                                             const std::vector<std::shared_ptr<LIMedia>> &items)
{
    return LISortVocabulary::attributeMenuEntries(LISortVocabulary::attributeTable(), selected,
                                                  LIMedia::mediaSubclassesRepresentedInMedia(items));
}

QStringList keysOf(const std::vector<LIAttributeMenuEntry> &entries)
{
    // Order and repeats are kept, so callers can check positions and use count() to catch a key
    // offered twice.
    QStringList keys;
    for (const auto &e : entries)
        if (e.type == Type::Key)
            keys << e.key;
    return keys;
}

QString titleBefore(const std::vector<LIAttributeMenuEntry> &entries, const QString &key)
{
    // Holds the latest title passed while walking down. A key standing before any title gives an
    // empty string, while an absent key gives "<missing>", so comparing with a real title also
    // proves that the key was offered.
    QString title;
    for (const auto &e : entries) {
        if (e.type == Type::Title)
            title = e.text;
        if (e.type == Type::Key && e.key == key)
            return title;
    }
    return QStringLiteral("<missing>");
}

// The text is read in whatever zone is in force at the call, so a ScopedTimeZone has to be set up
// first.
double local(const QString &text)
{
    return platform::parseCalendarDate(text, QStringLiteral("%Y-%m-%d %H:%M")).value();
}

}  // namespace

TEST(SortVocabulary, ComparisonsAndDirectionWords)
{
    // Direction words cannot be derived from the comparison: "compare:" alone goes with five
    // wordings here, from "1 to 5" for rating to "no to yes" for signedItem. Each row therefore
    // states all three texts for its key.
    struct Case {
        const char *key, *comparison, *ascending, *descending;
    } cases[] = {
        {"price", "compareAsPrices:", "low to high", "high to low"},
        {"buyPrice", "compareAsPrices:", "low to high", "high to low"},
        {"currentValue", "compareAsPrices:", "a to z", "z to a"},  // priced, yet worded as text
        {"title", "caseInsensitiveCompare:", "a to z", "z to a"},
        {"stars", "compareAsFullNames:", "a to z", "z to a"},
        {"rating", "compare:", "1 to 5", "5 to 1"},
        {"tracks", "compare:", "0 to 9", "9 to 0"},
        {"creationTime", "compare:", "past to now", "now to past"},
        {"signedItem", "compare:", "no to yes", "yes to no"},
        {"platform", "compare:", "a to z", "z to a"},
    };
    const LISortVocabulary &vocabulary = LISortVocabulary::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(selectorToSortAttributeKey(key), QString::fromLatin1(c.comparison));
        EXPECT_EQ(vocabulary.humanReadableNameOfSortDirection(key, true), QString::fromLatin1(c.ascending));
        EXPECT_EQ(vocabulary.humanReadableNameOfSortDirection(key, false), QString::fromLatin1(c.descending));
    }
    // The list's sort takes its comparison from the same table.
    ItemsSearchingArrayController controller;
    // Only a key and a direction are given, false meaning descending. The comparison read back on
    // the next line must have been filled in on the way.
    controller.setSortDescriptors({platform::SortDescriptor(QStringLiteral("currentValue"), false)});
    EXPECT_EQ(controller.sortDescriptors().front().comparison(), QStringLiteral("compareAsPrices:"));
}

TEST(SortVocabulary, MenuOffersTheShownKindsAndTheSelectedKeys)
{
    LIMedia::initializeAllKinds();
    const std::vector<std::shared_ptr<LIMedia>> books = {std::make_shared<LIBook>(), std::make_shared<LIBook>()};
    // "title" would be offered for books anyway, but "platform" is a game key and no game is among
    // the items, so it can appear only because it is selected.
    const auto entries = entriesFor({QStringLiteral("title"), QStringLiteral("platform")}, books);
    const QStringList keys = keysOf(entries);

    // The first five keys are checked in order; the loops below test presence alone.
    EXPECT_EQ(keys.mid(0, 5), QStringList({"title", "creator", "rating", "netRating", "hasExperienced"}));
    for (const char *key : {"illustrator", "pages", "series", "price", "owner", "upc", "platform"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    // No movie, music or other game keys; the shown game key under its kind's title.
    for (const char *key : {"stars", "movieRating", "minutes", "conductor", "tracks", "gameRating", "players"})
        EXPECT_FALSE(keys.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(titleBefore(entries, QStringLiteral("platform")),
              LIVideoGame::staticClassObject().humanReadableSubclassName());
    EXPECT_EQ(titleBefore(entries, QStringLiteral("pages")), LIBook::staticClassObject().humanReadableSubclassName());
    // Group titles are the string table's English texts, never its keys.
    EXPECT_EQ(titleBefore(entries, QStringLiteral("series")), QStringLiteral("Publication"));
    EXPECT_EQ(titleBefore(entries, QStringLiteral("price")), QStringLiteral("Collecting"));
    EXPECT_EQ(titleBefore(entries, QStringLiteral("owner")), QStringLiteral("Whereabouts"));
    EXPECT_EQ(titleBefore(entries, QStringLiteral("asin")), QStringLiteral("Catalogue Record"));
    EXPECT_EQ(keys.count(QStringLiteral("platform")), 1);

    // Every title follows a separator; only the selected keys are checked.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type == Type::Title) {
            // This must be an ASSERT: at i == 0 the unsigned i - 1 would wrap and index far
            // outside the vector, so the test has to stop first.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(entries[i - 1].type, Type::Separator);
        }
        if (entries[i].type == Type::Key)
            EXPECT_EQ(entries[i].checked, entries[i].key == "title" || entries[i].key == "platform")
                << entries[i].key.toStdString();
    }

    // "minutes" belongs to movies and music: offered once with a movie shown.
    const auto withMovie = keysOf(entriesFor({}, {std::make_shared<LIBook>(), std::make_shared<LIMovie>()}));
    EXPECT_EQ(withMovie.count(QStringLiteral("minutes")), 1);
    EXPECT_TRUE(withMovie.contains(QStringLiteral("stars")));
    // The same key that was offered above disappears once it is neither selected nor backed by a
    // shown game.
    EXPECT_FALSE(withMovie.contains(QStringLiteral("platform")));

    // The menu: titles disabled, keys checkable with the key as data.
    std::unique_ptr<QMenu> menu(LISortVocabulary::shared().attributesPopUpMenu({QStringLiteral("pages")}, books));
    int checked = 0, keyed = 0;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        // Missing data is what tells a title from a key here, since separators have already been
        // skipped.
        if (!a->data().isValid()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
            continue;
        }
        ++keyed;
        EXPECT_EQ(a->text(), LIMedia::humanReadableNameForKey(a->data().toString()));
        // A bool adds 0 or 1. With "pages" as the sole selection the total must be 1.
        checked += a->isChecked();
    }
    EXPECT_EQ(keyed, keysOf(entriesFor({QStringLiteral("pages")}, books)).size());
    EXPECT_EQ(checked, 1);
}

TEST(SortVocabulary, BrokenTableRaises)
{
    // No keys are selected and no kinds are passed below, so the order of markers and words in the
    // table is the only possible cause of the exception. All three tables must raise instead of
    // yielding a partial menu.
    const QString group = LISortVocabulary::groupMarker();
    for (const QStringList &table :
         {QStringList{LISortVocabulary::kindMarker(), "title", group},
          QStringList{group, LISortVocabulary::kindMarker("LIBook"), "pages"}, QStringList{group, group, "where"}}) {
        try {
            LISortVocabulary::attributeMenuEntries(table, {}, {});
            // Reached only if nothing was thrown. It records a failure without leaving the loop,
            // so the remaining tables are still tried.
            ADD_FAILURE() << "no exception for " << table.join(u'|').toStdString();
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
            // Only the start and end of the reason are pinned, which leaves the text between them
            // free to vary.
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("LibraryDocument:")));
            EXPECT_TRUE(e.reason().endsWith(QStringLiteral("program error, table is bad")));
        }
    }
}

TEST(SortVocabulary, TimeLabelsInTwoZones)
{
    const double now = vltest::kTestClockStart;  // 2026-06-01 12:00 UTC
    for (const char *zone : {"UTC", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        vltest::ScopedTimeZone tz(zone);
        const QString today = platform::formatCalendarDate(now, QStringLiteral("%Y-%m-%d"));
        // Stepping back 86400 seconds from midday lands near the middle of the previous day, so a
        // clock change of an hour could not push it onto another date.
        const QString yesterday =
            platform::formatCalendarDate(platform::middayOfLocalDay(now) - 86400, QStringLiteral("%Y-%m-%d"));
        struct Case {
            double when;
            LISortLabels labels;
        } cases[] = {
            {local(today + " 03:07"), {"03:07 AM", "", "03:07 AM"}},
            {local(yesterday + " 22:15"), {"yesterday", "10:15 PM", "yesterday, 10:15 PM"}},
            {local("2026-02-05 09:00"), {"Feb", "5", "5 Feb"}},
            {local("2025-12-31 23:30"), {"Dec 2025", "31", "31 Dec '25"}},
        };
        // The times are passed as plain numbers, so it is the key that makes them read as times;
        // under "rating" a number becomes stars.
        for (const Case &c : cases)
            for (const char *key : {"creationTime", "lastLookupTime"})
                EXPECT_EQ(LISortVocabulary::labelsForSortingValue(Value(c.when), QString::fromLatin1(key), now),
                          c.labels)
                    << key << " " << c.labels.composite.toStdString();
    }
    // One instant, thirteen hours before: late yesterday in both zones, at each zone's hour.
    const Value instant(now - 13 * 3600);
    {
        // Noon on 1 June less thirteen hours is 23:00 on 31 May. The inner block ends this zone
        // before the next one is set.
        vltest::ScopedTimeZone tz("UTC");
        EXPECT_EQ(LISortVocabulary::labelsForSortingValue(instant, "creationTime", now).composite,
                  QStringLiteral("yesterday, 11:00 PM"));
    }
    {
        // Los Angeles is seven hours behind UTC in summer, so the same instant reads 16:00, still
        // on 31 May.
        vltest::ScopedTimeZone tz("America/Los_Angeles");
        EXPECT_EQ(LISortVocabulary::labelsForSortingValue(instant, "creationTime", now).composite,
                  QStringLiteral("yesterday, 04:00 PM"));
    }
}

TEST(SortVocabulary, LabelsOfOtherValues)
{
    LIMedia::initializeAllKinds();
    vltest::ScopedTimeZone tz("UTC");
    // The word is looked up, not spelled out, so the "rare" rows follow the name table if its text
    // changes.
    const QString rare = LIMedia::humanReadableNameForKey(QStringLiteral("rare"));
    struct Case {
        const char *key;
        Value value;
        // The composite is not always the first two parts joined: "P" and "ratchett" give
        // "Pratchett", but "2024" and "03" give "Mar '24", and "t" and "he" give a capitalised
        // "The". An empty {} expects all parts blank, as for a rating of 0.4, which is too low for
        // even half a star.
        LISortLabels labels;
    } cases[] = {
        {"rating", Value(3.5), {"★★★½", "", "★★★½"}},
        {"netRating", Value(5), {"★★★★★", "", "★★★★★"}},
        {"rating", Value(0.4), {}},
        {"rating", Value(), {}},
        // Two creators: the first one's last name only.
        {"creator", Value("Terry Pratchett\nNeil Gaiman"), {"P", "ratchett", "Pratchett"}},
        {"director", Value(""), {}},
        {"author", Value(12), {"12", "", "12"}},  // names only from text
        {"price", Value("$12.99"), {"$12.99", "", "$12.99"}},
        {"currentValue", Value("EUR 3"), {"EUR 3", "", "EUR 3"}},
        {"rare", Value(true), {rare, "", rare}},
        {"rare", Value(false), {"not " + rare, "", "not " + rare}},
        {"rare", Value(), {"not " + rare, "", "not " + rare}},
        {"publishDate", Value::date(local("2024-03-05 12:00")), {"2024", "03", "Mar '24"}},
        {"pages", Value(412), {"412", "", "412"}},
        {"title", Value("the HOBBIT"), {"t", "he", "The"}},
        {"title", Value("Dune: Messiah"), {"D", "une", "Dune"}},
        {"title", Value("X"), {"X", "", "X"}},
        {"series", Value(), {}},
        {"title", Value(""), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        // The current time is passed as 0, so these labels must follow from the value and key
        // alone.
        EXPECT_EQ(LISortVocabulary::labelsForSortingValue(c.value, QString::fromLatin1(c.key), 0), c.labels)
            << c.labels.first.toStdString();
    }
    // The shortcut on the shared object must give the same composite as the first row above, here
    // spelled with escapes for three stars and a half.
    EXPECT_EQ(LISortVocabulary::shared().compositeString(Value(3.5), QStringLiteral("rating")),
              QString::fromUtf8("\u2605\u2605\u2605\u00BD"));
}
