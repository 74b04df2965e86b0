#pragma once

// The three controllers between the source lists and the item views:
//
//   categories, borrowers (source lists)
//     -> category items, borrower items (content from the selections)
//     -> ItemsMuxingArrayController (whichever side has the selection)
//     -> ItemsSearchingArrayController (search, sort, lookups first) -> views
//
// Plain controllers on platform::ArrayController, wired by the document's window. Main thread.

#include "shell/LISortVocabulary.h"

#include "platform/appkit/ArrayController.h"
#include "platform/foundation/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class LIMedia;
class QLineEdit;

// Registers the comparisons of selectorToSortAttributeKey that are not built in. Idempotent.
void registerItemSortComparisons();

// A search as the field's text splits it: whole words that must all be present, and the
// partial (last) word one of the item's words must begin with.
struct LISearchTerms {
    QSet<QString> wholeWords;
    QString partialWord;
    bool isEmpty() const { return wholeWords.isEmpty() && partialWord.isEmpty(); }
};
LISearchTerms searchTermsForString(const QString &search);
// Whether an item's words satisfy the terms (wholeWords null: none; partialWord null: none).
bool findWordsFromSet(const QSet<QString> *wholeWords, const QString *partialWord, const QSet<QString> &words);

// The items of the selected categories; new objects are of the selected category's kind.
class CategoryItemsArrayController : public platform::ArrayController {
    VQ_OBJECT(CategoryItemsArrayController, platform::ArrayController, platform::ClassDescriptor)
public:
    platform::ArrayController *categoriesArrayController = nullptr;  // not owned

    // The class `selection.itemClassName` names, when that is a string.
    const platform::ClassDescriptor *objectClass() const override;

protected:
    bool arrangesContentAsItStands() const override { return plainArrangement(); }
};

class ItemsMuxingArrayController : public platform::ArrayController {
    VQ_OBJECT(ItemsMuxingArrayController, platform::ArrayController, platform::ClassDescriptor)
public:
    // Outlets, not owned; set before awakeFromNib.
    platform::ArrayController *categoriesArrayController = nullptr;
    platform::ArrayController *borrowersArrayController = nullptr;
    platform::ArrayController *categoryItemsArrayController = nullptr;
    platform::ArrayController *borrowerItemsArrayController = nullptr;

    bool currentlyInspectingCategories = false;

    // Starts following both item controllers, inspecting the categories.
    void awakeFromNib();

protected:
    bool arrangesContentAsItStands() const override { return plainArrangement(); }

private:
    void borrowerItemsChanged();
    void categoryItemsChanged();
    void _resetContent();

    platform::Observation m_borrowerItems;
    platform::Observation m_categoryItems;
    unsigned m_resets = 0;
};

class ItemsSearchingArrayController : public platform::ArrayController {
    VQ_OBJECT(ItemsSearchingArrayController, platform::ArrayController, platform::ClassDescriptor)
public:
    ItemsSearchingArrayController();
    ~ItemsSearchingArrayController() override;

    static void declareKeys(platform::KeyTable<ItemsSearchingArrayController> &keys);

    // creator, series, publishDate ascending, then creationTime newest first.
    static const platform::SortDescriptorArray &defaultSortDescriptors();
    // creationTime newest first.
    static const platform::SortDescriptorArray &recentImportsSortDescriptors();

    // Outlets (not owned).
    QPointer<QLineEdit> searchField;
    platform::ArrayController *categoriesArrayController = nullptr;
    platform::ArrayController *borrowersArrayController = nullptr;

    // Counts, empties the search, loads the selection's sort, then arranges.
    void setContent(const platform::Value &content) override;
    // Filter by the search, sort by the descriptors' sorting keys, then (outside Recent
    // Imports) items in lookup and empty items first.
    platform::ValueArray arrangeObjects(const platform::ValueArray &objects) const override;
    // The first given descriptor with its key's comparison, then the default chain without
    // that key; Recent Imports keeps its own sort; ignored while ignoresSortChanges.
    void setSortDescriptors(const platform::SortDescriptorArray &descriptors) override;

    // Sorts again from scratch (the items' values may have changed), then filters.
    void rearrangeObjects();

    // The search field's action: the field's text becomes the search.
    void refineChoices();
    const QString &searchFieldEditingValue() const { return m_searchFieldEditingValue; }
    void setSearchFieldEditingValue(const QString &text);
    const QString &searchString() const { return m_searchString; }
    void setSearchString(const QString &search);

    bool noContentIsFiltered() const { return m_unfilteredContentCount == arrangedObjects().size(); }
    size_t unfilteredContentCount() const { return m_unfilteredContentCount; }
    bool ignoresSortChanges() const { return m_ignoresSortChanges; }
    void setIgnoresSortChanges(bool ignores) { m_ignoresSortChanges = ignores; }

    // Runs once after each arrangement this controller makes (content, sort or search), when
    // the base controller's own selection rule has run: the document keeps its selection here.
    std::function<void()> arrangementDidEnd;
    // Inside one of those arrangements, before arrangementDidEnd: the selection may change
    // there only by the base controller's own rule.
    bool isArranging() const { return m_arranging > 0; }

    // Loads the sort of the selected category or borrower.
    void awakeFromNib() { _loadSortForSelectedCategories(); }

    // The arranged objects as plain pointers, in order (null for an element that is no object),
    // when this controller made the current arrangement and knows them without touching each
    // element's reference count; null otherwise. Valid until the next arrangement.
    const std::vector<const platform::Object *> *arrangedObjectPointers() const;
    // The arranged indexes of the items with one of these identifiers, in order, by the same
    // knowledge (no item is visited); nullopt when it has none.
    std::optional<platform::IndexSet>
    arrangedIndexesOfItemsWithIdentifiers(const std::unordered_set<platform::Uuid> &identifiers) const;

    // The user-defaults keys of a selection's sort memory.
    static QString sortKeyPreferenceName(const QString &name);
    static QString sortAscendingPreferenceName(const QString &name);

    // The name of the one selected category, else (no category selected) of the one selected
    // borrower; none otherwise.
    std::optional<QString> _selectedCategoryOrBorrowerName() const;
    bool _isIncomingCategorySelected() const;
    void _saveSortForCategoryIfSingular();
    void _loadSortForSelectedCategories();

private:
    QString m_searchFieldEditingValue;
    QString m_searchString;
    size_t m_unfilteredContentCount = 0;
    bool m_ignoresSortChanges = false;
    bool m_changingContent = false;
    int m_arranging = 0;
    struct Arranging {
        explicit Arranging(ItemsSearchingArrayController &c) : c(c) { ++c.m_arranging; }
        ~Arranging() { --c.m_arranging; }
        ItemsSearchingArrayController &c;
    };

    void didArrange();
    // Without a search, the sorted content shared as it stands.
    platform::Value arrangedContent() const override;
    // Sorts the content again when it, the sort or an item changed since the last sort.
    void sortContent(const platform::ValueArray &objects) const;
    // Records the pointers of an arrangement of the whole sorted content.
    void arrangedAllSorted(const platform::ValueArray &all) const;
    // Answers the objects sorted and reordered, and fills m_sortedObjects, m_sortedIdentifiers
    // and m_sortedIsItem for them.
    platform::ValueArray sortAndReorder(const platform::ValueArray &objects, bool incoming) const;

    // The content sorted and reordered, as every search filters it: one shared array value,
    // which is the arrangement itself while no search filters it.
    struct SortedContent {
        platform::Value value{platform::ValueArray()};
        const platform::ValueArray &array() const { return value.array(); }
        size_t size() const { return array().size(); }
        bool empty() const { return array().empty(); }
        const platform::Value &operator[](size_t i) const { return array()[i]; }
        SortedContent &operator=(platform::ValueArray sorted)
        {
            value = platform::Value(std::move(sorted));
            return *this;
        }
    };
    mutable SortedContent m_sorted;
    mutable bool m_sortedValid = false;
    mutable bool m_sortedIncoming = false;
    mutable const platform::Value *m_sortedSource = nullptr;
    // Per sorted item, its search words as numbers in the word table, in order, in one run of
    // m_sortedWordNumbers from m_sortedWordStart[i] to m_sortedWordStart[i + 1] (made at the
    // first search), and the item itself.
    mutable std::vector<uint32_t> m_sortedWordStart;
    mutable std::vector<uint32_t> m_sortedWordNumbers;
    mutable std::vector<const platform::Object *> m_sortedObjects;
    mutable std::vector<platform::Uuid> m_sortedIdentifiers;
    mutable std::vector<bool> m_sortedIsItem;
    // Counts the makings of m_sortedIdentifiers; the places of the last identifiers asked for
    // among them, in order, as of one making.
    mutable uint64_t m_sortedIdentifiersSerial = 0;
    mutable uint64_t m_placesOfIdentifiersSerial = 0;
    mutable std::unordered_set<platform::Uuid> m_placesOfIdentifiersFor;
    mutable std::vector<size_t> m_placesOfIdentifiers;
    // The last arrangement made, as places in the sorted content and as pointers, and the
    // array it describes.
    mutable std::vector<size_t> m_arrangedPlaces;
    mutable std::vector<const platform::Object *> m_arrangedObjects;
    mutable const platform::Value *m_arrangedData = nullptr;
    mutable bool m_arrangedPointersValid = false;
    bool arrangedPointersMatch() const;
    struct WordsEntry {
        std::weak_ptr<platform::Object> owner;
        std::vector<uint32_t> numbers;
    };
    mutable std::unordered_map<const LIMedia *, WordsEntry> m_wordCache;
    // Every search word seen, numbered in the order first seen, and the numbers in the words'
    // order (made again when words were added), so the words a prefix begins are one range.
    mutable QHash<QString, uint32_t> m_wordNumbers;
    mutable std::vector<QString> m_words;
    mutable std::vector<uint32_t> m_wordsInOrder;
    // Per word number, whether it begins with the search's partial word (set and cleared per search).
    mutable std::vector<uint8_t> m_wordBegins;
    uint32_t wordNumber(const QString &word) const;
    void orderWords() const;
    // The last search and the sorted indexes it kept, for a search that extends it.
    mutable QString m_lastSearch;
    mutable std::vector<size_t> m_lastMatches;
    platform::Observation m_itemChanges;
};
