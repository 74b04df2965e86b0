// The chain from the source lists to the shown items: search, sort and its memory, lookups
// first, Recent Imports, and the muxing between categories and borrowers.

#include "DocumentFixture.h"

#include "shell/LIItemListControllers.h"
#include "shell/LIItemListControllers_p.h"

#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "platform/foundation/UserDefaults.h"

using platform::SortDescriptor;
using platform::Value;

namespace {

QStringList sorted(QSet<QString> set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

}  // namespace

TEST(SearchTerms, SplitAtSingleSpacesWithPunctuationAsBreaksButNotTheDollar)
{
    const QString combining = QStringLiteral("cafe\u0301");
    struct Case {
        QString search;
        QStringList whole;
        QString partial;
    } cases[] = {
        {QStringLiteral("a  b"), {QStringLiteral("a")}, QStringLiteral("b")},
        {QStringLiteral("word "), {QStringLiteral("word")}, QString()},
        {QStringLiteral(" word"), {}, QStringLiteral("word")},
        {QStringLiteral("It's"), {QStringLiteral("it")}, QStringLiteral("s")},
        {QStringLiteral("$20"), {}, QStringLiteral("$20")},
        {QStringLiteral("   "), {}, QString()},
        {QStringLiteral("Sci-Fi"), {QStringLiteral("sci")}, QStringLiteral("fi")},
        {combining + QStringLiteral(" s"), {combining}, QStringLiteral("s")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        const LISearchTerms terms = searchTermsForString(c.search);
        EXPECT_EQ(sorted(terms.wholeWords), c.whole);
        EXPECT_EQ(terms.partialWord, c.partial.isNull() ? QString(u""_qs) : c.partial);
    }
    EXPECT_TRUE(searchTermsForString(QStringLiteral("   ")).isEmpty());
}

TEST(SearchTerms, WholeWordsMustAllBePresentAndThePartialWordStartsOne)
{
    const QSet<QString> words = {QStringLiteral("alpha"), QStringLiteral("betamax")};
    const QSet<QString> alpha = {QStringLiteral("alpha")};
    const QSet<QString> beta = {QStringLiteral("beta")};
    const QString b = QStringLiteral("b"), x = QStringLiteral("x"), empty;
    EXPECT_TRUE(findWordsFromSet(&alpha, &b, words));
    EXPECT_FALSE(findWordsFromSet(&alpha, &x, words));
    EXPECT_FALSE(findWordsFromSet(&beta, &empty, words));  // whole words compare exactly
    EXPECT_TRUE(findWordsFromSet(nullptr, nullptr, words));
    EXPECT_TRUE(findWordsFromSet(&alpha, nullptr, words));
}

class ItemListTest : public DocumentFixture {};

TEST_F(ItemListTest, SearchAsYouTypeFiltersTheShownItems)
{
    item(QStringLiteral("Alpha Beta"));
    item(QStringLiteral("Alpha Betamax"));
    item(QStringLiteral("Alphabet Soup"));
    item(QStringLiteral("It's a Wonderful Book"));
    item(QStringLiteral("Caf\u00e9 Society"));
    item(QStringLiteral("Cafe\u0301 Nights"));
    select({books()});
    auto search = document->itemsSearchingArrayController();
    auto shown = [&](const QString &text) {
        search->setSearchString(text);
        QStringList titles = shownTitles();
        titles.sort();
        return titles;
    };
    EXPECT_EQ(shown(QStringLiteral("alpha b")), (QStringList{"Alpha Beta", "Alpha Betamax"}));
    EXPECT_EQ(shown(QStringLiteral("alpha beta ")), QStringList{"Alpha Beta"});
    EXPECT_EQ(shown(QStringLiteral("alph")), (QStringList{"Alpha Beta", "Alpha Betamax", "Alphabet Soup"}));
    EXPECT_EQ(shown(QStringLiteral("it's w")), QStringList{"It's a Wonderful Book"});
    EXPECT_EQ(shown(QStringLiteral("cafe\u0301 n")), QStringList{"Cafe\u0301 Nights"});
    EXPECT_EQ(shown(QStringLiteral("   ")).size(), 6);
    EXPECT_TRUE(search->noContentIsFiltered());
    EXPECT_EQ(shown(QStringLiteral("zzz")), QStringList{});
    EXPECT_FALSE(search->noContentIsFiltered());
    EXPECT_EQ(search->unfilteredContentCount(), 6u);

    // Typing on narrows, deleting widens again, and an edited item is found by its new words.
    EXPECT_EQ(shown(QStringLiteral("a")).size(), 4);
    EXPECT_EQ(shown(QStringLiteral("alphab")), QStringList{"Alphabet Soup"});
    EXPECT_EQ(shown(QStringLiteral("alpha")).size(), 3);
    // A whole word no item has shows nothing, however the search goes on; taking it away widens.
    EXPECT_EQ(shown(QStringLiteral("alpha zzz ")), QStringList{});
    EXPECT_EQ(shown(QStringLiteral("alpha zzz b")), QStringList{});
    EXPECT_EQ(shown(QStringLiteral("alpha b")), (QStringList{"Alpha Beta", "Alpha Betamax"}));
    EXPECT_EQ(shown(QStringLiteral("alpha")).size(), 3);
    vltest::inPass(
        [&] { library->items()[3]->setValueForKey(Value(QStringLiteral("Alphorn Tunes")), QStringLiteral("title")); });
    EXPECT_EQ(shown(QStringLiteral("alph")).size(), 4);

    // Another category, and back: the search is gone.
    select({movies()});
    select({books()});
    EXPECT_TRUE(search->searchString().isEmpty());
    EXPECT_EQ(shownTitles().size(), 6);
}

TEST_F(ItemListTest, TheDefaultChainPutsMissingValuesFirstAndLookupsAndEmptyItemsInFront)
{
    item(QStringLiteral("Brook's"), QStringLiteral("Ada Brook"));
    item(QStringLiteral("Adams'"), QStringLiteral("Zed Adams"));
    item(QStringLiteral("Nobody's"));
    auto waiting = item(QStringLiteral("Waiting"), QStringLiteral("Able Aaron"));
    waiting->setState(21);
    select({books()});
    // Nothing changed the content: asking for the default sort arranges again.
    document->itemsSearchingArrayController()->setSortDescriptors({});
    document->itemsSearchingArrayController()->rearrangeObjects();
    EXPECT_EQ(shownTitles(), (QStringList{"Waiting", "Nobody's", "Adams'", "Brook's"}));

    // Descending puts missing values last.
    document->itemsSearchingArrayController()->setSortDescriptors({SortDescriptor(QStringLiteral("creator"), false)});
    EXPECT_EQ(shownTitles(), (QStringList{"Waiting", "Brook's", "Adams'", "Nobody's"}));
}

TEST_F(ItemListTest, PricesSortAsNumbersAndTitlesIgnoreCase)
{
    item(QStringLiteral("b"), {}, QStringLiteral("$100.00"));
    item(QStringLiteral("A"), {}, QStringLiteral("$9.50"));
    item(QStringLiteral("c"), {}, QStringLiteral("$20"));
    select({books()});
    auto search = document->itemsSearchingArrayController();
    search->setSortDescriptors({SortDescriptor(QStringLiteral("price"))});
    EXPECT_EQ(shownTitles(), (QStringList{"A", "c", "b"}));
    search->setSortDescriptors({SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(shownTitles(), (QStringList{"A", "b", "c"}));
}

TEST_F(ItemListTest, ASortIsRememberedPerShelfUnderItsNameAsItStands)
{
    const QString name = QStringLiteral("A/B 100%");
    auto s = shelf(name);
    select({s});
    auto search = document->itemsSearchingArrayController();
    search->setSortDescriptors({SortDescriptor(QStringLiteral("title"), false, platform::CompareSelector),
                                SortDescriptor(QStringLiteral("price"))});
    const auto &chain = search->sortDescriptors();
    ASSERT_EQ(chain.size(), 5u);
    EXPECT_EQ(chain[0], SortDescriptor(QStringLiteral("title"), false, platform::CaseInsensitiveCompareSelector));
    EXPECT_EQ(chain[1].key(), QStringLiteral("creator"));
    EXPECT_EQ(chain[1].comparison(), QStringLiteral("compareAsFullNames:"));
    EXPECT_EQ(chain[2].key(), QStringLiteral("series"));
    EXPECT_EQ(chain[3].key(), QStringLiteral("publishDate"));
    EXPECT_EQ(chain[4], SortDescriptor(QStringLiteral("creationTime"), false));

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("Library SortDescriptor A/B 100% Key")), QStringLiteral("title"));
    EXPECT_TRUE(defaults.hasUserValue(QStringLiteral("Library SortDescriptor A/B 100% Ascending")));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("Library SortDescriptor A/B 100% Ascending")));

    // Away and back: the shelf's sort comes back.
    select({books()});
    EXPECT_EQ(search->sortDescriptors(), ItemsSearchingArrayController::defaultSortDescriptors());
    select({s});
    EXPECT_EQ(search->sortDescriptors().front().key(), QStringLiteral("title"));
    EXPECT_FALSE(search->sortDescriptors().front().ascending());

    // Creator ascending is the default: both values go.
    search->setSortDescriptors({SortDescriptor(QStringLiteral("creator"))});
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("Library SortDescriptor A/B 100% Key")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("Library SortDescriptor A/B 100% Ascending")));

    // While sort changes are ignored nothing happens.
    search->setIgnoresSortChanges(true);
    search->setSortDescriptors({SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(search->sortDescriptors().front().key(), QStringLiteral("creator"));
}

TEST_F(ItemListTest, RecentImportsIsNewestFirstIgnoresHeaderClicksAndKeepsLookupsInPlace)
{
    platform::RunLoop &loop = platform::RunLoop::main();
    vltest::inPass([&] { document->scannerSawString(QStringLiteral("9780000000011")); });
    loop.advance(10);
    auto done = item(QStringLiteral("Looked Up"));
    loop.advance(10);
    vltest::inPass([&] { document->scannerSawString(QStringLiteral("9780000000028")); });
    select({incoming()});
    auto search = document->itemsSearchingArrayController();
    ASSERT_EQ(search->arrangedObjects().size(), 3u);
    // The looked-up item stays between the two waiting ones: newest first, nothing moved.
    EXPECT_EQ(search->arrangedObjects()[1].object().get(), done.get());
    search->setSortDescriptors({SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(search->sortDescriptors(), ItemsSearchingArrayController::recentImportsSortDescriptors());
    EXPECT_EQ(search->arrangedObjects()[1].object().get(), done.get());
    // No sort memory for Recent Imports from a header click.
    EXPECT_FALSE(platform::UserDefaults::standard().hasUserValue(
        ItemsSearchingArrayController::sortKeyPreferenceName(incoming()->name())));
}

TEST_F(ItemListTest, MuxingShowsWhicheverSideHasTheSelection)
{
    auto lent = item(QStringLiteral("Lent Book"));
    item(QStringLiteral("Kept Book"));
    std::shared_ptr<LIBorrowingUser> lee = library->makeBorrowerForPerson(QStringLiteral("lee"));
    ASSERT_TRUE(lee);
    vltest::inPass([&] {
        library->insertObjectInBorrowersAtIndex(lee, library->borrowers().size());
        LILoan::createLoanForMedia(*lent, lee);
    });
    auto categories = document->categoriesArrayController();
    auto users = document->usersArrayController();
    select({books()});
    EXPECT_EQ(shownTitles().size(), 2);

    // A borrower: the categories lose their selection and the loans show.
    users->setSelectedObjects({Value(lee)});
    EXPECT_TRUE(categories->selectionIndexes().isEmpty());
    EXPECT_EQ(shownTitles(), QStringList{"Lent Book"});
    EXPECT_TRUE(document->isShowingBorrower());
    EXPECT_FALSE(document->itemsMuxingArrayController()->currentlyInspectingCategories);

    // A category again: the borrower goes.
    select({books()});
    EXPECT_TRUE(users->selectionIndexes().isEmpty());
    EXPECT_EQ(shownTitles().size(), 2);
    EXPECT_FALSE(document->isShowingBorrower());

    // Deselecting everything selects the first category.
    categories->setSelectionIndexes({});
    EXPECT_EQ(categories->selectionIndexes(), platform::IndexSet(0));
    EXPECT_TRUE(document->itemsMuxingArrayController()->currentlyInspectingCategories);
}

TEST_F(ItemListTest, NewObjectsAreOfTheSelectedCategorysKind)
{
    select({movies()});
    const platform::ClassDescriptor *cls = document->categoryItemsArrayController()->objectClass();
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->className(), QStringLiteral("LIMovie"));
    select({movies(), books()});
    EXPECT_EQ(document->categoryItemsArrayController()->objectClass(), nullptr);
}

TEST_F(ItemListTest, NamesSortTheSameWhateverTheOrderTheyArriveIn)
{
    // Comparing names part by part and skipping a missing first name would make "Cher" equal to
    // both "Ann Cher" and "Bob Cher" while those two differ: no strict weak order. The order
    // must not depend on the arrival order.
    const QStringList creators = {"Bob Cher", "Cher", "Zed Adams", "Ann Cher", "Ada Brook\nZed Adams", "Ada Brook"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto &m : std::vector<std::shared_ptr<LIMedia>>(library->items()))
            vltest::inPass([&] { library->removeObjectsFromItemsInArray({m}); });
        for (int i = 0; i < creators.size(); ++i) {
            const QString &c = creators[round ? creators.size() - 1 - i : i];
            item(c, c);
        }
        select({movies()});
        select({books()});
        EXPECT_EQ(shownTitles(),
                  (QStringList{"Zed Adams", "Ada Brook", "Ada Brook\nZed Adams", "Cher", "Ann Cher", "Bob Cher"}));
    }
}

TEST_F(ItemListTest, ThePlainPointersFollowEveryArrangementTheControllerMakes)
{
    std::vector<std::shared_ptr<LIMedia>> items;
    for (const char *title : {"Harbour Lights", "Harbour Ladder", "Winter Tide", "Lantern"})
        items.push_back(item(QString::fromLatin1(title)));
    select({books()});
    auto search = document->itemsSearchingArrayController();
    const auto agree = [&] {
        const auto *pointers = search->arrangedObjectPointers();
        if (!pointers)
            return false;
        std::vector<const platform::Object *> expected;
        for (const Value &v : search->arrangedObjects())
            expected.push_back(v.object().get());
        return *pointers == expected;
    };
    const auto indexesOf = [&](std::initializer_list<size_t> which) {
        std::unordered_set<platform::Uuid> ids;
        for (size_t i : which)
            ids.insert(items[i]->identifier());
        return search->arrangedIndexesOfItemsWithIdentifiers(ids);
    };
    // Before any search the sort has recorded them, with the whole sorted content shown as it
    // stands (no copy of it).
    EXPECT_TRUE(agree());
    const std::optional<platform::IndexSet> first = indexesOf({0});
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->count(), 1u);
    EXPECT_EQ(search->arrangedObjects()[first->first()].objectPointer(), items[0].get());
    for (const char *text : {"l", "la", "harbour", "harbour l", "", "w", "zzz", ""}) {
        SCOPED_TRACE(text);
        search->setSearchString(QString::fromLatin1(text));
        EXPECT_TRUE(agree());
    }
    // The harbour ladder, the winter tide and the lantern by identifier, at their shown places,
    // through searches and sorts that move them (the same identifiers asked at each).
    const auto shownPlaces = [&] {
        platform::IndexSet expected;
        for (size_t i = 0; i < search->arrangedObjects().size(); ++i) {
            const auto *shown = search->arrangedObjects()[i].object().get();
            if (shown == items[1].get() || shown == items[2].get() || shown == items[3].get())
                expected.add(i);
        }
        return expected;
    };
    // Selected, they are the selection the document keeps through the same searches.
    search->setSearchString(QString());
    search->setSelectedObjects({Value(items[1]), Value(items[2]), Value(items[3])});
    search->setSearchString(QStringLiteral("la"));
    ASSERT_EQ(shownTitles().size(), 2);
    for (const char *text : {"la", "l", "harbour", "t", "", "lantern"}) {
        SCOPED_TRACE(text);
        search->setSearchString(QString::fromLatin1(text));
        const std::optional<platform::IndexSet> found = indexesOf({1, 2, 3});
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, shownPlaces());
        if (!found->isEmpty())
            EXPECT_EQ(search->selectionIndexes(), *found);
        if (std::string(text) == "t")
            search->setSortDescriptors({platform::SortDescriptor(QStringLiteral("title"), false)});
    }
    EXPECT_EQ(indexesOf({0})->count(), 0u);

    // An arrangement made and thrown away, or an edited item, leaves nothing on record.
    search->arrangeObjects(search->contentArray());
    EXPECT_EQ(search->arrangedObjectPointers(), nullptr);
    search->setSearchString(QStringLiteral("l"));
    ASSERT_TRUE(agree());
    vltest::inPass([&] { items[2]->setValueForKey(Value(QStringLiteral("Lark Song")), QStringLiteral("title")); });
    EXPECT_FALSE(indexesOf({2}).has_value());
}

TEST(ItemSort, NumbersOfBothSignsAndMissingValuesKeepTheirOrderBothWays)
{
    // Times of both signs, prices with missing ones and equal ones: the rest of the chain is the
    // same for every item, so equal keys keep the content's order, ascending or descending.
    LIMedia::initializeAllKinds();
    const double times[] = {2.5, -1.0, 0.0, -2.0, 4.0, -3.5, 2.5, -1.0};
    const char *const prices[] = {"$7", "", "$3", "$7", "", "$12", "$3", "$0", "$0.00"};
    platform::ValueArray content;
    std::vector<double> time, price;  // NaN: none
    for (int i = 0; i < 6000; ++i) {
        auto m = std::make_shared<LIBook>();
        m->takeStoredValueForKey(Value(QStringLiteral("Title")), QStringLiteral("title"));
        time.push_back(times[(i * 5 + i / 11) % std::size(times)]);
        m->setValue(Value(time.back()), QStringLiteral("creationTime"), false);
        if (time.back() == 0)
            time.back() = std::nan("");  // a time of 0 is none
        const QString text = QString::fromLatin1(prices[(i * 3 + i / 7) % std::size(prices)]);
        price.push_back(text.isEmpty() ? std::nan("") : text.mid(1).toDouble());
        if (!text.isEmpty())
            m->setValue(Value(text), QStringLiteral("price"), false);
        m->setState(0);
        content.push_back(Value(m));
    }
    for (const char *key : {"creationTime", "price"})
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << key << (ascending ? " ascending" : " descending"));
            const std::vector<double> &values = QLatin1String(key) == QLatin1String("creationTime") ? time : price;
            std::vector<size_t> expected(content.size());
            std::iota(expected.begin(), expected.end(), size_t(0));
            // A missing value (no price, a time of 0) comes first ascending, last descending;
            // equal prices go newest first, as the chain's last key says.
            const auto keyOf = [](const std::vector<double> &v, size_t i) {
                return std::isnan(v[i]) ? std::pair(false, 0.0) : std::pair(true, v[i]);
            };
            std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
                if (keyOf(values, a) != keyOf(values, b))
                    return ascending ? keyOf(values, a) < keyOf(values, b) : keyOf(values, b) < keyOf(values, a);
                return &values == &price && keyOf(time, b) < keyOf(time, a);
            });
            ItemsSearchingArrayController controller;
            controller.setContent(Value(content));
            controller.setSortDescriptors({SortDescriptor(QString::fromLatin1(key), ascending)});
            const platform::ValueArray &arranged = controller.arrangedObjects();
            ASSERT_EQ(arranged.size(), content.size());
            for (size_t k = 0; k < expected.size(); ++k)
                ASSERT_EQ(arranged[k].objectPointer(), content[expected[k]].objectPointer()) << k;
        }
}

TEST(ItemSort, ThreadsSortAsOneThreadDoes)
{
    // Many equal texts spread over every part, names of one and several lines, missing values,
    // items in lookup and empty items: the parts' ranks must join into the one order. Some items
    // are albums: sorted by artist, the books' values (none) are read on the calling thread
    // and the albums' on the sort's threads. Identifiers come from a getter that is read on the
    // calling thread for every item.
    LIMedia::initializeAllKinds();
    const QStringList titles = {"The Harbour", "harbour", "Atlas", "atlas", "Ember Tide", "", "Quill", "Ledger"};
    const QStringList creators = {"Ada Brook", "ada brook", "Cher", "Ann Cher", "Zed Adams\nAda Brook", "", "Bob Cher"};
    const QStringList prices = {"$9.50", "$100.00", "", "$20", "$9.50"};
    platform::ValueArray content;
    for (int i = 0; i < 3000; ++i) {
        std::shared_ptr<LIMedia> m;
        if (i % 9 == 4)
            m = std::make_shared<LIMusic>();
        else
            m = std::make_shared<LIBook>();
        const QString title = titles[(i * 7) % titles.size()];
        if (!title.isEmpty())
            m->takeStoredValueForKey(Value(title), QStringLiteral("title"));
        if (i % 11 != 5)
            m->takeStoredValueForKey(Value(QStringLiteral("Winter")), QStringLiteral("genre"));
        m->setCreator(creators[(i * 5 + i / 7) % creators.size()]);
        // Bytes, a kind of value compared through the values' own comparison.
        if (i % 5 == 2)
            m->takeStoredValueForKey(Value(QByteArray::number(i % 17)), QStringLiteral("similarProducts"));
        // Series of their own, many texts: the parts' texts are merged in slices.
        if (i % 3 == 0)
            m->takeStoredValueForKey(Value(QStringLiteral("Series %1").arg(i * 7919 % 1000)), QStringLiteral("series"));
        m->takeStoredValueForKey(Value(prices[i % prices.size()]), QStringLiteral("price"));
        m->takeStoredValueForKey(Value::date(double(i % 97)), QStringLiteral("creationTime"));
        m->setState(i % 13 == 0 ? 21 : 0);
        content.push_back(Value(m));
    }
    const auto arranged = [&](int threads, const QString &key) {
        setItemSortThreadLimit(threads);
        ItemsSearchingArrayController controller;
        controller.setContent(Value(content));
        controller.setSortDescriptors({SortDescriptor(key, true)});
        setItemSortThreadLimit(0);
        return controller.arrangedObjects();
    };
    for (const char *key : {"creator", "title", "series", "price", "artist", "identifierString", "similarProducts"}) {
        SCOPED_TRACE(key);
        const platform::ValueArray one = arranged(1, QString::fromLatin1(key));
        ASSERT_EQ(one.size(), content.size());
        for (int threads : {3, 8}) {
            const platform::ValueArray many = arranged(threads, QString::fromLatin1(key));
            ASSERT_EQ(many.size(), one.size());
            EXPECT_TRUE(std::equal(one.begin(), one.end(), many.begin(),
                                   [](const Value &a, const Value &b) { return a.object() == b.object(); }))
                << threads << " threads";
        }
        if (QLatin1String(key) == QLatin1String("title")) {
            // Past the items in lookup and the empty ones, titles ascend ignoring case.
            QStringList seen;
            for (const Value &v : one) {
                const auto m = v.objectAs<LIMedia>();
                if (!m->isAtSomeStageInLookupProcess() && !m->isEmpty())
                    seen << m->titleForSorting().toCaseFolded();
            }
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << seen.join(u'|').toStdString();
        }
        if (QLatin1String(key) == QLatin1String("identifierString")) {
            QStringList seen;
            for (const Value &v : one) {
                const auto m = v.objectAs<LIMedia>();
                if (!m->isAtSomeStageInLookupProcess() && !m->isEmpty())
                    seen << m->identifierString();
            }
            EXPECT_GT(seen.size(), 2000);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        }
        if (QLatin1String(key) == QLatin1String("similarProducts")) {
            // Past the items without bytes, the bytes ascend.
            QList<QByteArray> seen;
            bool without = false, withoutAfterBytes = false;
            for (const Value &v : one) {
                const auto m = v.objectAs<LIMedia>();
                if (m->isAtSomeStageInLookupProcess() || m->isEmpty())
                    continue;
                const Value bytes = m->valueForKey(QStringLiteral("similarProducts"));
                if (bytes.isData())
                    seen << bytes.data();
                else
                    withoutAfterBytes = withoutAfterBytes || !seen.isEmpty();
                without = without || !bytes.isData();
            }
            EXPECT_TRUE(without);
            EXPECT_GT(seen.size(), 300);
            EXPECT_FALSE(withoutAfterBytes);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        }
        if (QLatin1String(key) == QLatin1String("artist")) {
            // The books, without an artist, come before every album with one.
            bool album = false, bookAfterAlbum = false;
            for (const Value &v : one) {
                const auto m = v.objectAs<LIMedia>();
                if (m->isAtSomeStageInLookupProcess() || m->isEmpty())
                    continue;
                const bool isAlbum = dynamic_cast<const LIMusic *>(m.get()) != nullptr;
                bookAfterAlbum = bookAfterAlbum || (album && !isAlbum);
                album = album || (isAlbum && !m->creator().isEmpty());
            }
            EXPECT_TRUE(album);
            EXPECT_FALSE(bookAfterAlbum);
        }
    }
}
