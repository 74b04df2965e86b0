/*
 * Keeps a media library in memory, with its items, categories, borrowers and ASINs, and decides
 * when it is written to disk. Edits through the indexed and array methods follow one path: check
 * the arguments, register the undo action, change the vector between will and did notifications,
 * link or unlink the member, and end in itemsDidChange. That marks the library dirty and starts
 * the timers that lead to writeData. File, calendar and iPod work is handed to LILibraryFile and
 * the hook objects. Libraries come from initFromPath, since undo and the timers need a shared_ptr
 * to own the object.
 */
#include "model/LILibrary.h"
#include "model/LIPodHooks.h"
#include "model/LIMediaServices.h"
#include "model/LILibraryFile.h"

#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILoanCalendarHooks.h"
#include "model/LIMedia.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

using platform::ChangeKind;
using platform::IndexSet;
using platform::Value;

VQ_DEFINE_CLASS(LICountedSet)
VQ_DEFINE_CLASS(LILibrary)

const QString LILibrary::LILibraryDidChange = QStringLiteral("LILibraryDidChange");

namespace {

const QString kItems = QStringLiteral("items");
const QString kCategories = QStringLiteral("categories");
const QString kCategoriesWithMedia = QStringLiteral("categoriesWithMedia");
const QString kBorrowers = QStringLiteral("borrowers");
const QString kAsins = QStringLiteral("asins");
// This name and the next one label pending run loop calls: after() files a call under owner and
// name, and cancel() finds it by the same pair.
const QString kWriteData = QStringLiteral("writeData");
const QString kFailSafe = QStringLiteral("_writeDataWithinSevenMinutesOfFirstUnsavedChangeNoMatterWhat");
const QString kPublishToIPod = QStringLiteral("LIPublishToIPodPreference");

// In seconds. Each further change restarts the 90, while the 420 (seven minutes) run from the
// first unsaved change and are not extended.
constexpr double kSaveDelay = 90.0;
constexpr double kFailSafeDelay = 420.0;

struct ProcessState {
    bool libraryExists = false;
    std::function<bool()> fatalErrorQuery;
};

ProcessState &processState()
{
    // Allocated once and never deleted, so it can still be used while static objects are being
    // destroyed at exit.
    static auto *s = new ProcessState;
    return *s;
}

// The hide keys of the four kind categories, in source-list order.
QStringList hideKeys()
{
    return {LIBookFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIMovieFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIMusicFixedCategory::staticClassObject().hideThisCategoryPreferenceName(),
            LIVideoGameFixedCategory::staticClassObject().hideThisCategoryPreferenceName()};
}

// Callers run this before they register undo or notify, so a null member throws with the
// collection unchanged.
template <class T>
void requireMember(const std::shared_ptr<T> &member, const char *key)
{
    if (!member)
        throw platform::Exception(platform::InvalidArgumentException,
                                  QStringLiteral("nil inserted into %1").arg(QLatin1String(key)));
}

// Where member stands now: at hint when it is still there, else its first place; npos when gone.
// Undo finds its member this way, since the collections also change out of undo's order (undone
// deletions come back at the end, iPod entries come and go).
template <class T>
std::size_t currentIndexOf(const std::vector<std::shared_ptr<T>> &list, const std::shared_ptr<T> &member,
                           std::size_t hint)
{
    // For example, an item inserted at 3 stands at 2 after the item at 0 was removed: the hint no
    // longer fits and the search finds 2.
    if (hint < list.size() && list[hint] == member)
        return hint;
    const auto it = std::find(list.begin(), list.end(), member);
    return it == list.end() ? std::size_t(-1) : std::size_t(it - list.begin());
}

// limit is exclusive. Insertions pass size + 1, so an index equal to the size appends; removals
// and replacements pass the size.
void requireIndex(std::size_t index, std::size_t limit, const char *key)
{
    if (index >= limit)
        throw platform::Exception(platform::RangeException,
                                  QStringLiteral("index %1 beyond bounds [0 .. %2] of %3")
                                      .arg(index)
                                      .arg(qint64(limit) - 1)
                                      .arg(QLatin1String(key)));
}

}  // namespace

// --- LICountedSet ----------------------------------------------------------------------------

QStringList LICountedSet::allObjects() const
{
    QStringList out = m_counts.keys();
    std::sort(out.begin(), out.end());
    return out;
}

// Compares which values occur and ignores how often: {a: 2, b: 1} matches {a: 1, b: 5}. With equal
// sizes and unique keys, finding each key in the other set is enough.
bool LICountedSet::hasSameDistinctValues(const LICountedSet &other) const
{
    if (m_counts.size() != other.m_counts.size())
        return false;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        if (!other.m_counts.contains(it.key()))
            return false;
    return true;
}

bool LICountedSet::isEqual(const platform::Object &other) const
{
    if (this == &other)
        return true;
    const auto *o = dynamic_cast<const LICountedSet *>(&other);
    return o && hasSameDistinctValues(*o);
}

QString LICountedSet::description() const
{
    QStringList parts;
    for (const QString &s : allObjects())
        parts << QStringLiteral("%1 [%2]").arg(s).arg(m_counts.value(s));
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// --- Making and ending -----------------------------------------------------------------------

void LILibrary::declareKeys(platform::KeyTable<LILibrary> &keys)
{
    // The keys marked manual are announced by the methods below with their own will and did calls.
    // categoriesWithMedia has no setter: it is computed on each read.
    keys.getter("items", &LILibrary::items)
        .inserter("items", &LILibrary::insertObjectInItemsAtIndex)
        .remover("items", &LILibrary::removeObjectFromItemsAtIndex)
        .replacer("items", &LILibrary::replaceObjectInItemsAtIndexWithObject)
        .manual("items")
        .getter("categories", &LILibrary::categories)
        .inserter("categories", &LILibrary::insertObjectInCategoriesAtIndex)
        .remover("categories", &LILibrary::removeObjectFromCategoriesAtIndex)
        .replacer("categories", &LILibrary::replaceObjectInCategoriesAtIndexWithObject)
        .manual("categories")
        .getter("borrowers", &LILibrary::borrowers)
        .inserter("borrowers", &LILibrary::insertObjectInBorrowersAtIndex)
        .remover("borrowers", &LILibrary::removeObjectFromBorrowersAtIndex)
        .replacer("borrowers", &LILibrary::replaceObjectInBorrowersAtIndexWithObject)
        .manual("borrowers")
        .getter("asins", &LILibrary::asins)
        .manual("asins")
        .getter("categoriesWithMedia", &LILibrary::categoriesWithMedia)
        .getter("incomingCategory", &LILibrary::incomingCategory)
        .getter("uuid", &LILibrary::uuid)
        .getter("directoryPath", &LILibrary::directoryPath)
        .getter("fileVersion", &LILibrary::fileVersion);
}

// Leaves the categories empty, as weak_from_this gives nothing until a shared_ptr owns the
// library; initFromPath does the rest. m_asins starts as an empty set rather than null, because
// storeASINs compares against it.
LILibrary::LILibrary(const QString &path, std::shared_ptr<platform::UndoManager> undoManager)
    : m_directoryPath(path), m_undoManager(std::move(undoManager)), m_asins(std::make_shared<LICountedSet>())
{
}

// A second library is logged but made all the same. The built-in categories are set up before the
// file is loaded, so the loader finds them in place.
std::shared_ptr<LILibrary> LILibrary::initFromPath(const QString &path,
                                                   std::shared_ptr<platform::UndoManager> undoManager)
{
    ProcessState &state = processState();
    if (state.libraryExists)
        platform::log(QStringLiteral("POSSIBLE ERROR: LILibrary allocated when another one already exists!"));
    std::shared_ptr<LILibrary> library(new LILibrary(path, std::move(undoManager)));
    state.libraryExists = true;
    library->_setUpCollections();
    library->_loadLibraryFile();
    return library;
}

// The destructor does not clear the flag, so a later library is logged as a possible error unless
// this was called first.
void LILibrary::flushSharedLibraryReference()
{
    processState().libraryExists = false;
}

void LILibrary::_setUpCollections()
{
    LIFixedCategory::initializeClasses();
    // The push order of the four kinds is the one hideKeys uses; keep the two alike.
    m_categories.push_back(LICategory::create<LIBookFixedCategory>(this));
    m_categories.push_back(LICategory::create<LIMovieFixedCategory>(this));
    m_categories.push_back(LICategory::create<LIMusicFixedCategory>(this));
    m_categories.push_back(LICategory::create<LIVideoGameFixedCategory>(this));
    m_incomingCategory = LICategory::create<LIIncomingCategory>(this);
    m_categories.push_back(m_incomingCategory);
    // Taken before any shelf is added, so it counts just the five built-in categories.
    m_fixedCategoryCount = unsigned(m_categories.size());

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    QStringList observed = hideKeys();
    observed << kPublishToIPod;
    // The callback holds a bare this, so the observations must not outlive the library; the
    // destructor clears them early.
    for (const QString &key : observed)
        m_defaultsObservations.push_back(defaults.observe(key, [this](const QString &k) { _userDefaultChanged(k); }));
}

void LILibrary::_loadLibraryFile()
{
    LILibraryFile::loadLibrary(*this);
}

LILibrary::~LILibrary()
{
    // Pending save calls are dropped, and then the observers, before the members they would use go
    // away.
    platform::RunLoop::main().cancelAll(this);
    m_defaultsObservations.clear();
    for (const auto &category : m_categories)
        category->detachFromLibrary();
    // Items held elsewhere (undo actions, lookups, views) outlive the library: they must not keep
    // its address. The ones only the library holds go first and leave it as freed items do.
    std::vector<std::weak_ptr<LIMedia>> survivors;
    survivors.reserve(m_items.size());
    for (const auto &item : m_items)
        survivors.push_back(item);
    // Items without another owner die here, and their weak pointers no longer lock.
    m_items.clear();
    // The library() test passes over an item that has since joined another library.
    for (const auto &weak : survivors)
        if (const auto item = weak.lock(); item && item->library() == this)
            item->linkLibraryWithoutJoining(nullptr);
}

QString LILibrary::description() const
{
    return platform::format(QStringLiteral("<LILibrary %@: %d items>"),
                            {Value(m_uuid.toString()), Value(qint64(m_items.size()))});
}

// --- Settings --------------------------------------------------------------------------------

void LILibrary::_userDefaultChanged(const QString &key)
{
    if (key == kPublishToIPod) {
        _searchAndAddIPodCategories();
        return;
    }
    // A changed hide setting alters no stored list: the empty will and did pair only makes
    // observers read categoriesWithMedia again.
    if (hideKeys().contains(key)) {
        willChangeValueForKey(kCategoriesWithMedia);
        didChangeValueForKey(kCategoriesWithMedia);
    }
}

// Drops the fixed kinds whose hide setting is on. Shelves and the incoming category stay whatever
// the settings; whether a category holds media is not looked at.
std::vector<std::shared_ptr<LICategory>> LILibrary::categoriesWithMedia() const
{
    std::vector<std::shared_ptr<LICategory>> out = m_categories;
    const platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const auto &fixed = LIFixedCategory::staticClassObject();
    const auto &incoming = LIIncomingCategory::staticClassObject();
    // Backwards, so erasing at i moves only entries that were already visited.
    for (std::size_t i = out.size(); i-- > 0;) {
        const LICategory &category = *out[i];
        if (!category.isKindOfClass(fixed) || category.isKindOfClass(incoming))
            continue;
        const auto &cls = static_cast<const LIFixedCategory &>(category).classObject();
        if (defaults.boolForKey(cls.hideThisCategoryPreferenceName()))
            out.erase(out.begin() + std::ptrdiff_t(i));
    }
    return out;
}

// --- Undo helpers ----------------------------------------------------------------------------

std::shared_ptr<void> LILibrary::undoTarget()
{
    // lock() gives an empty pointer when no shared_ptr owns the library, where shared_from_this
    // would throw.
    return weak_from_this().lock();
}

// Undoing an insertion runs the removal method, which calls this with its own name. Skipping it
// then keeps the original name: undoing Add Item must not relabel the action as Delete Item.
void LILibrary::nameAction(const QString &name)
{
    platform::UndoManager *um = m_undoManager.get();
    if (um && !um->isUndoing() && !um->isRedoing())
        um->setActionName(platform::localizedString(name));
}

// --- Items -----------------------------------------------------------------------------------

void LILibrary::insertObjectInItemsAtIndex(const std::shared_ptr<LIMedia> &item, std::size_t index)
{
    requireMember(item, "items");
    requireIndex(index, m_items.size() + 1, "items");
    // The action holds the item, which keeps it alive, and looks up its place when it runs; an
    // item gone by then is left alone. The removal it calls registers its own inverse in turn.
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, item, index] {
            if (const std::size_t at = currentIndexOf(m_items, item, index); at != std::size_t(-1))
                removeObjectFromItemsAtIndex(at);
        });
    nameAction(QStringLiteral("Add Item"));
    const IndexSet indexes(index);
    // The item is stored and linked between the two notifications, so observers of didChange see
    // it with its library set.
    willChange(ChangeKind::Insertion, indexes, kItems);
    m_items.insert(m_items.begin() + std::ptrdiff_t(index), item);
    itemsChanged();
    item->setLibrary(this);
    didChange(ChangeKind::Insertion, indexes, kItems);
    recomputeASINs();
    itemsDidChange();
}

void LILibrary::removeObjectFromItemsAtIndex(std::size_t index)
{
    requireIndex(index, m_items.size(), "items");
    // A copy of the pointer, not a reference: the erase below destroys the vector's own one, and
    // the item still has to be unlinked afterwards.
    const std::shared_ptr<LIMedia> item = m_items[index];
    // The list may have become shorter by the time of undo, so the index is capped: an item
    // removed from 7 goes back in at 5 when only five are left.
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(),
                         [this, item, index] { insertObjectInItemsAtIndex(item, std::min(index, m_items.size())); });
    nameAction(QStringLiteral("Delete Item"));
    const IndexSet indexes(index);
    willChange(ChangeKind::Removal, indexes, kItems);
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    itemsChanged();
    item->setLibrary(nullptr);
    didChange(ChangeKind::Removal, indexes, kItems);
    recomputeASINs();
    itemsDidChange();
}

void LILibrary::replaceObjectInItemsAtIndexWithObject(std::size_t index, const std::shared_ptr<LIMedia> &item)
{
    requireMember(item, "items");
    requireIndex(index, m_items.size(), "items");
    const std::shared_ptr<LIMedia> old = m_items[index];
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, old, item, index] {
            if (const std::size_t at = currentIndexOf(m_items, item, index); at != std::size_t(-1))
                replaceObjectInItemsAtIndexWithObject(at, old);
        });
    const IndexSet indexes(index);
    willChange(ChangeKind::Replacement, indexes, kItems);
    item->setLibrary(this);
    m_items[index] = item;
    itemsChanged();
    // Replacing an item by itself must not cut the link just made.
    if (old != item)
        old->setLibrary(nullptr);
    didChange(ChangeKind::Replacement, indexes, kItems);
    recomputeASINs();
    itemsDidChange();
}

void LILibrary::addItemsFromArray(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    if (items.empty())
        return;
    // All are checked before any is added, so one null member leaves the library untouched.
    for (const auto &item : items)
        requireMember(item, "items");
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, items] { removeObjectsFromItemsInArray(items); });
    nameAction(items.size() == 1 ? QStringLiteral("Add Item") : QStringLiteral("Add Multiple Items"));
    // The whole key is announced instead of index sets, in one step for all the items.
    willChangeValueForKey(kItems);
    m_items.insert(m_items.end(), items.begin(), items.end());
    itemsChanged();
    for (const auto &item : items)
        item->setLibrary(this);
    didChangeValueForKey(kItems);
    recomputeASINs();
    itemsDidChange();
}

// Meant for loading: it registers no undo, sends no notifications, recomputes no ASINs and
// schedules no save, so the caller has to see to the ASINs itself. Items already present stay in
// front, and only the added ones are linked.
void LILibrary::adoptItemsReadFromFile(std::vector<std::shared_ptr<LIMedia>> items, bool linked)
{
    if (items.empty())
        return;
    for (const auto &item : items)
        requireMember(item, "items");
    const std::size_t first = m_items.size();
    if (m_items.empty())
        m_items = std::move(items);
    else
        m_items.insert(m_items.end(), items.begin(), items.end());
    itemsChanged();
    // Linked items would each be visited to do nothing.
    if (linked)
        return;
    for (std::size_t i = first; i < m_items.size(); ++i)
        m_items[i]->setLibrary(this);
}

void LILibrary::removeObjectsFromItemsInArray(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    if (items.empty())
        return;
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, items] { addItemsFromArray(items); });
    if (items.size() == 1 && items.front())
        nameAction(platform::format(platform::localizedString(QStringLiteral("Delete %@")),
                                    {Value(items.front()->bestKnownTitleWithMediumType())}));
    else
        nameAction(QStringLiteral("Delete Multiple Items"));
    willChangeValueForKey(kItems);
    // A set, not a search of the array per item: deleting all of a large library stays linear.
    std::unordered_set<const LIMedia *> doomed;
    doomed.reserve(items.size());
    for (const auto &item : items)
        doomed.insert(item.get());
    std::erase_if(m_items, [&](const std::shared_ptr<LIMedia> &m) { return doomed.count(m.get()) != 0; });
    itemsChanged();
    for (const auto &item : items)
        if (item)
            item->setLibrary(nullptr);
    didChangeValueForKey(kItems);
    recomputeASINs();
    itemsDidChange();
}

// Finds the item by identity. A null or absent oldItem changes nothing, while a null withItem
// throws if oldItem is found.
void LILibrary::replaceItem(const std::shared_ptr<LIMedia> &oldItem, const std::shared_ptr<LIMedia> &withItem)
{
    const auto it = std::find(m_items.begin(), m_items.end(), oldItem);
    if (!oldItem || it == m_items.end())
        return;
    replaceObjectInItemsAtIndexWithObject(std::size_t(it - m_items.begin()), withItem);
}

// --- Categories ------------------------------------------------------------------------------

void LILibrary::insertObjectInCategoriesAtIndex(const std::shared_ptr<LICategory> &category, std::size_t index)
{
    requireMember(category, "categories");
    requireIndex(index, m_categories.size() + 1, "categories");
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, category, index] {
            if (const std::size_t at = currentIndexOf(m_categories, category, index); at != std::size_t(-1))
                removeObjectFromCategoriesAtIndex(at);
        });
    nameAction(QStringLiteral("Add Shelf"));
    const IndexSet indexes(index);
    // categoriesWithMedia is computed from categories, so its announcement has to enclose the
    // edit: observers need the old value before and the new one after.
    willChangeValueForKey(kCategoriesWithMedia);
    willChange(ChangeKind::Insertion, indexes, kCategories);
    m_categories.insert(m_categories.begin() + std::ptrdiff_t(index), category);
    category->setLibrary(this);
    didChange(ChangeKind::Insertion, indexes, kCategories);
    didChangeValueForKey(kCategoriesWithMedia);
    // Marks the library dirty and restarts the save delay. ASINs derive from items alone, so they
    // are not recomputed for categories.
    itemsDidChange();
}

void LILibrary::removeObjectFromCategoriesAtIndex(std::size_t index)
{
    requireIndex(index, m_categories.size(), "categories");
    const std::shared_ptr<LICategory> category = m_categories[index];
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, category, index] {
            insertObjectInCategoriesAtIndex(category, std::min(index, m_categories.size()));
        });
    nameAction(QStringLiteral("Delete Shelf"));
    const IndexSet indexes(index);
    willChangeValueForKey(kCategoriesWithMedia);
    willChange(ChangeKind::Removal, indexes, kCategories);
    m_categories.erase(m_categories.begin() + std::ptrdiff_t(index));
    category->setLibrary(nullptr);
    didChange(ChangeKind::Removal, indexes, kCategories);
    didChangeValueForKey(kCategoriesWithMedia);
    itemsDidChange();
}

void LILibrary::replaceObjectInCategoriesAtIndexWithObject(std::size_t index,
                                                           const std::shared_ptr<LICategory> &category)
{
    requireMember(category, "categories");
    requireIndex(index, m_categories.size(), "categories");
    const std::shared_ptr<LICategory> old = m_categories[index];
    // The action keeps the replaced category alive. The place is looked up again at undo, since
    // iPod entries may have shifted it.
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, old, category, index] {
            if (const std::size_t at = currentIndexOf(m_categories, category, index); at != std::size_t(-1))
                replaceObjectInCategoriesAtIndexWithObject(at, old);
        });
    const IndexSet indexes(index);
    willChangeValueForKey(kCategoriesWithMedia);
    willChange(ChangeKind::Replacement, indexes, kCategories);
    category->setLibrary(this);
    m_categories[index] = category;
    if (old != category)
        old->setLibrary(nullptr);
    didChange(ChangeKind::Replacement, indexes, kCategories);
    didChangeValueForKey(kCategoriesWithMedia);
    itemsDidChange();
}

// Opens a change of the category list that _didChangeCategories closes. The iPod methods below
// announce nothing themselves, so they need this pair around them for observers to notice.
void LILibrary::_willChangeCategories()
{
    willChangeValueForKey(kCategories);
    willChangeValueForKey(kCategoriesWithMedia);
}

void LILibrary::_didChangeCategories()
{
    didChangeValueForKey(kCategories);
    didChangeValueForKey(kCategoriesWithMedia);
}

// Unlike insertObjectInCategoriesAtIndex this registers no undo, sends no notifications and does
// not mark the library dirty, so an iPod entry counts as no edit to undo or save.
void LILibrary::_insertIPodCategory(const std::shared_ptr<LICategory> &entry, std::size_t index)
{
    requireMember(entry, "categories");
    requireIndex(index, m_categories.size() + 1, "categories");
    m_categories.insert(m_categories.begin() + std::ptrdiff_t(index), entry);
    entry->setLibrary(this);
}

void LILibrary::_removeIPodCategoryAtIndex(std::size_t index)
{
    requireIndex(index, m_categories.size(), "categories");
    const std::shared_ptr<LICategory> entry = m_categories[index];
    m_categories.erase(m_categories.begin() + std::ptrdiff_t(index));
    entry->setLibrary(nullptr);
}

// --- Borrowers -------------------------------------------------------------------------------

void LILibrary::insertObjectInBorrowersAtIndex(const std::shared_ptr<LIBorrowingUser> &borrower, std::size_t index)
{
    requireMember(borrower, "borrowers");
    requireIndex(index, m_borrowers.size() + 1, "borrowers");
    // Undo uses the plain index, so borrowers have to change through methods that register undo;
    // then later changes are undone first and the index fits.
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, index] { removeObjectFromBorrowersAtIndex(index); });
    nameAction(QStringLiteral("Add Borrower"));
    const IndexSet indexes(index);
    willChange(ChangeKind::Insertion, indexes, kBorrowers);
    m_borrowers.insert(m_borrowers.begin() + std::ptrdiff_t(index), borrower);
    borrower->setLibrary(this);
    didChange(ChangeKind::Insertion, indexes, kBorrowers);
    itemsDidChange();
}

void LILibrary::removeObjectFromBorrowersAtIndex(std::size_t index)
{
    requireIndex(index, m_borrowers.size(), "borrowers");
    const std::shared_ptr<LIBorrowingUser> borrower = m_borrowers[index];
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, borrower, index] { insertObjectInBorrowersAtIndex(borrower, index); });
    nameAction(QStringLiteral("Delete Borrower"));
    const IndexSet indexes(index);
    willChange(ChangeKind::Removal, indexes, kBorrowers);
    m_borrowers.erase(m_borrowers.begin() + std::ptrdiff_t(index));
    borrower->setLibrary(nullptr);
    didChange(ChangeKind::Removal, indexes, kBorrowers);
    itemsDidChange();
}

void LILibrary::replaceObjectInBorrowersAtIndexWithObject(std::size_t index,
                                                          const std::shared_ptr<LIBorrowingUser> &borrower)
{
    requireMember(borrower, "borrowers");
    requireIndex(index, m_borrowers.size(), "borrowers");
    const std::shared_ptr<LIBorrowingUser> old = m_borrowers[index];
    if (platform::UndoManager *um = m_undoManager.get())
        um->registerUndo(undoTarget(), [this, old, index] { replaceObjectInBorrowersAtIndexWithObject(index, old); });
    const IndexSet indexes(index);
    willChange(ChangeKind::Replacement, indexes, kBorrowers);
    // Swapping [A, B] takes two calls. Putting B at 0 gives [B, B] and unlinks A, which is gone;
    // putting A at 1 links A again and leaves B linked, as it still stands at 0.
    borrower->setLibrary(this);
    m_borrowers[index] = borrower;
    // Re-sorting replaces borrowers that stay at other indexes: only one that left loses its link.
    if (old != borrower && std::find(m_borrowers.begin(), m_borrowers.end(), old) == m_borrowers.end())
        old->setLibrary(nullptr);
    didChange(ChangeKind::Replacement, indexes, kBorrowers);
    itemsDidChange();
}

std::shared_ptr<LIBorrowingUser> LILibrary::makeBorrowerForPerson(const QString &personUniqueID)
{
    const auto person = platform::AddressBook::shared().personWithUniqueID(personUniqueID);
    if (!person)
        return nullptr;
    return LIBorrowingUser::initWithABRecord(*person, this);
}

// Appends through the keyed array for borrowers, whose inserter in declareKeys is
// insertObjectInBorrowersAtIndex. A null borrower is ignored.
void LILibrary::addBorrower(const std::shared_ptr<LIBorrowingUser> &borrower)
{
    if (borrower)
        mutableArrayValueForKey(kBorrowers).append(Value(std::static_pointer_cast<platform::Object>(borrower)));
}

QString LILibrary::imageDirectory() const
{
    return m_directoryPath.isEmpty() ? QString() : LILibraryFile::imageDirectory(m_directoryPath);
}

// --- Look-ups --------------------------------------------------------------------------------

std::vector<std::shared_ptr<LIMedia>> LILibrary::ownedMediaOfClass(const platform::ClassDescriptor &cls) const
{
    std::vector<std::shared_ptr<LIMedia>> out;
    // The kind first: it is read where the object starts, and most items of a large library are
    // of another kind, so their ownership (further into the object) is never fetched.
    for (const auto &item : m_items)
        if (item->isKindOfClass(cls) && item->isOwned())
            out.push_back(item);
    return out;
}

std::optional<std::vector<std::shared_ptr<LIMedia>>>
LILibrary::mediaMatchingNumericIdentifierString(const QString &code) const
{
    // A null code gives no value, meaning no search was made; an empty vector means nothing
    // matched.
    if (code.isNull())
        return std::nullopt;
    std::vector<std::shared_ptr<LIMedia>> out;
    for (const auto &item : m_items)
        if (item->matchesNumericIdentifierString(code))
            out.push_back(item);
    return out;
}

namespace {

// The hash of a UUID spread over all bits: its slot from the top bits, its tag from the rest.
std::uint64_t spreadHash(const platform::Uuid &uuid)
{
    // Multiplying by an odd number modulo 2^64 keeps different hashes different, and carries low
    // bits up to the top, where the slot number is taken.
    return std::uint64_t(uuid.hash()) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

// Builds an open hash table with linear probing. A slot holds a 32-bit tag and a place, the item's
// index plus 1, so that 0 can mark an empty slot. The method is const but writes the index, so
// lookups must not run on several threads at once.
void LILibrary::_rebuildUuidIndex() const
{
    m_uuidSlots.clear();
    // Set even when no table is made, or each lookup would try to build it again.
    m_uuidIndexValid = true;
    // From 1073741823 items on the table stays empty and mediaWithIdentifier walks the list
    // instead.
    if (m_items.empty() || m_items.size() >= std::numeric_limits<std::uint32_t>::max() / 4)
        return;
    // At most half full.
    unsigned bits = 4;
    // 100 items need 200 slots, which gives 8 bits and 256 slots; up to 8 items fit the minimum of
    // 4 bits and 16 slots. The free half ensures that a probe meets an empty slot and ends.
    while ((std::size_t(1) << bits) < 2 * m_items.size())
        ++bits;
    m_uuidSlots.assign(std::size_t(1) << bits, {0, 0});
    // Shifting a 64-bit hash by this much leaves a number below the slot count: with 4 bits the
    // shift is 60 and slots run from 0 to 15.
    m_uuidSlotShift = 64 - bits;
    const std::size_t mask = m_uuidSlots.size() - 1;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const platform::Uuid &uuid = m_items[i]->identifier();
        if (!uuid.isValid())
            continue;  // never looked up
        const std::uint64_t hash = spreadHash(uuid);
        const auto tag = std::uint32_t(hash);
        for (std::size_t slot = std::size_t(hash >> m_uuidSlotShift);; slot = (slot + 1) & mask) {
            auto &[slotTag, place] = m_uuidSlots[slot];
            if (place == 0) {
                slotTag = tag;
                place = std::uint32_t(i + 1);
                break;
            }
            // The first item with the UUID keeps the slot.
            if (slotTag == tag && m_items[place - 1]->identifier() == uuid)
                break;
        }
    }
}

std::shared_ptr<LIMedia> LILibrary::mediaWithIdentifier(const platform::Uuid &uuid) const
{
    if (!uuid.isValid())
        return nullptr;
    // An item's identifier is fixed while it is in the library, so the index only goes stale
    // when items changes; a hit is checked all the same.
    if (!m_uuidIndexValid)
        _rebuildUuidIndex();
    // Empty also when there are no items; the walk then ends at once with null.
    if (m_uuidSlots.empty()) {
        // Too many items for the table's places: a walk.
        for (const auto &item : m_items)
            if (item->identifier() == uuid)
                return item;
        return nullptr;
    }
    const std::uint64_t hash = spreadHash(uuid);
    const auto tag = std::uint32_t(hash);
    // The first pass takes the index as it is, the second uses one just rebuilt; a third could
    // find nothing new.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::size_t mask = m_uuidSlots.size() - 1;
        bool stale = false;
        for (std::size_t slot = std::size_t(hash >> m_uuidSlotShift);; slot = (slot + 1) & mask) {
            const auto [slotTag, place] = m_uuidSlots[slot];
            // Slots are never emptied one by one, only with the whole table, so the first free
            // slot proves that the UUID is not further on.
            if (place == 0)
                break;
            if (slotTag != tag)
                continue;
            // The place may be left from a longer list, so its bound is checked before the item is
            // touched.
            if (place - 1 < m_items.size() && m_items[place - 1]->identifier() == uuid)
                return m_items[place - 1];
            stale = true;  // or another UUID with the same tag: looked at again once, rebuilt
        }
        if (!stale)
            return nullptr;
        _rebuildUuidIndex();
    }
    return nullptr;
}

// --- ASINs -----------------------------------------------------------------------------------

void LILibrary::recomputeASINs()
{
    // Collects the ASINs of all items anew; items with none are left out. The new set replaces the
    // old one whole, so a set handed out earlier is not altered here.
    auto fresh = std::make_shared<LICountedSet>();
    for (std::size_t i = m_items.size(); i-- > 0;) {
        const QString asin = m_items[i]->storedValueForKey(QStringLiteral("asin")).toString();
        if (!asin.isEmpty())
            fresh->add(asin);
    }
    storeASINs(std::move(fresh));
}

// For a caller that already has the values at hand. They are counted as given, so empty strings
// have to be left out beforehand.
void LILibrary::recomputeASINs(const std::vector<QString> &asins)
{
    auto fresh = std::make_shared<LICountedSet>();
    fresh->reserve(qsizetype(asins.size()));
    for (auto it = asins.rbegin(); it != asins.rend(); ++it)
        fresh->add(*it);
    storeASINs(std::move(fresh));
}

// Only a difference in distinct values is stored and announced. When a second copy of an item
// brings A from 1 to 2, the fresh set is dropped and m_asins still says 1, so readers can rely on
// membership but not on counts.
void LILibrary::storeASINs(std::shared_ptr<LICountedSet> fresh)
{
    // Counts of an unchanged set of values stay as they were.
    if (fresh->hasSameDistinctValues(*m_asins))
        return;
    willChangeValueForKey(kAsins);
    m_asins = std::move(fresh);
    didChangeValueForKey(kAsins);
}

// --- Change notification and save timing -----------------------------------------------------

void LILibrary::itemsDidChange()
{
    platform::NotificationCenter::defaultCenter().post(LILibraryDidChange, static_cast<const void *>(this));
    platform::RunLoop &loop = platform::RunLoop::main();
    // An already dirty library keeps its running fail-safe. With edits each minute from 0 on, the
    // 90-second save is pushed back again and again, and the fail-safe writes at 420.
    if (m_isDirty) {
        loop.cancel(this, kWriteData);
    } else {
        m_isDirty = true;
        platform::log(QStringLiteral("Scheduling fail-safe backup to be seven minutes from now"));
        // A weak pointer, so that a waiting call does not keep the library alive; if the library
        // is gone by then, nothing happens.
        std::weak_ptr<platform::Object> weak = weak_from_this();
        loop.after(
            kFailSafeDelay, this, kFailSafe,
            [weak] {
                if (auto self = weak.lock())
                    static_cast<LILibrary &>(*self)._writeDataWithinSevenMinutesOfFirstUnsavedChangeNoMatterWhat();
            },
            {}, true);
    }
    scheduleSave();
}

// Restarts the delay: the old call is cancelled first, so at most one such save waits. After an
// edit at 0 and one at 60 seconds the save comes at 150.
void LILibrary::scheduleSave()
{
    platform::RunLoop &loop = platform::RunLoop::main();
    loop.cancel(this, kWriteData);
    std::weak_ptr<platform::Object> weak = weak_from_this();
    loop.after(
        kSaveDelay, this, kWriteData,
        [weak] {
            if (auto self = weak.lock())
                static_cast<LILibrary &>(*self).writeData();
        },
        {}, true);
}

void LILibrary::loansDidChange()
{
    m_loansChanged = true;
    itemsDidChange();
}

// The hooks hear of the loan at once, while the calendar itself is written with the next save.
void LILibrary::loanDidChange(LILoan &loan)
{
    LILoanCalendarHooks::current().loanDidChange(*this, loan);
    loansDidChange();
}

// Tells the hooks only; it neither sets m_loansChanged nor schedules a save itself.
void LILibrary::didDeleteLoan(LILoan &loan)
{
    LILoanCalendarHooks::current().didDeleteLoan(*this, loan);
}

// Applies to the whole process, not one library. An empty function turns the question off.
void LILibrary::setFatalErrorQuery(std::function<bool()> query)
{
    processState().fatalErrorQuery = std::move(query);
}

// Returns true also when nothing needs saving, and false when the data could not or must not be
// written.
bool LILibrary::writeData()
{
    // The fail-safe belongs to the first unsaved change, which this write takes care of. The
    // 90-second call may still be waiting; when it fires on a clean library it returns at the test
    // below.
    platform::RunLoop::main().cancel(this, kFailSafe);
    if (!m_isDirty)
        return true;
    // After a fatal error nothing is written; the library stays dirty and no retry is scheduled
    // here.
    if (const auto &fatal = processState().fatalErrorQuery; fatal && fatal())
        return false;
    platform::log(QStringLiteral("%@ writeData"), {Value(description())});
    if (m_loansChanged) {
        _writeCalendar();
        m_loansChanged = false;
    }
    const bool written = m_fileWriter ? m_fileWriter(*this) : _writeLibraryFile();
    // Settled before the iPod sync, so an edit made by the sync marks the library dirty again and
    // is not lost to this assignment.
    m_isDirty = !written;
    _syncWithConnectedIPods();
    // A failed write would otherwise wait for the next change: try again later.
    if (!written)
        scheduleSave();
    return written;
}

void LILibrary::_writeDataWithinSevenMinutesOfFirstUnsavedChangeNoMatterWhat()
{
    platform::log(QStringLiteral("Ok, we've waited too long to save, we're doing a force save now"));
    writeData();
}

bool LILibrary::writeDataForClosing()
{
    // The files still waiting are written now: their items leave the queue with the library.
    if (LIMetadataFileQueue *queue = LIMediaServices::metadataQueue())
        queue->libraryWillClose(*this);
    return LILibraryFile::writeDataForClosing(*this);
}

bool LILibrary::_writeLibraryFile()
{
    return LILibraryFile::writeLibrary(*this);
}

// One set of hooks for the whole process. A hook may be unset, so the callers below test it first
// and do nothing without it.
LIPodHooks &podHooks()
{
    static LIPodHooks hooks;
    return hooks;
}

void LILibrary::_searchAndAddIPodCategories()
{
    if (podHooks().searchAndAddIPodCategories)
        podHooks().searchAndAddIPodCategories(*this);
}

void LILibrary::_syncWithConnectedIPods()
{
    if (podHooks().syncWithConnectedIPods)
        podHooks().syncWithConnectedIPods(*this);
}

void LILibrary::_writeCalendar()
{
    LILoanCalendarHooks::current().writeCalendar(*this);
}
