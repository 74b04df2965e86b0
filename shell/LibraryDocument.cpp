/*
 * Ties one media library to the windows that show it. The selections of categories and borrowers
 * feed two item controllers; a muxing controller takes its items from those, and a searching
 * controller behind it holds the arranged items and the selection that the user works with.
 * Changes return as observations, which update published flags, restore a remembered selection and
 * schedule the removal of empty media. Changes to the library also lead to a new list of titles
 * for speech recognition. An instance is made with create(), which runs init() once a shared
 * pointer owns the object; close() writes the library before the window views are detached.
 */
#include "shell/LibraryDocument.h"

#include "shell/LIApplication.h"
#include "shell/LIDocumentHooks.h"
#include "shell/LIWindowParts.h"

#include "model/LICategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/NSFileManager-VQExtensions.h"
#include "platform/appkit/Speech.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Parallel.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <unordered_set>

using platform::Value;
using platform::ValueArray;

VQ_DEFINE_CLASS(LibraryDocument)

const QString LibraryDocument::LIMediumWillChangeClassNotification =
    QStringLiteral("LIMediumWillChangeClassNotification");
const QString LibraryDocument::LIMediumDidChangeClassNotification =
    QStringLiteral("LIMediumDidChangeClassNotification");

namespace {

// Off until setClosingQuitsApplication turns it on, so by default closing the document leaves the
// program running. It is read at the end of close().
bool g_closingQuits = false;

const QString kLibrary = QStringLiteral("library");
const QString kSelectedObjects = QStringLiteral("selectedObjects");
const QString kItems = QStringLiteral("items");
const QString kBorrowedMedia = QStringLiteral("borrowedMedia");
const QString kItemsUseListMode = QStringLiteral("itemsUseListMode");
const QString kCanInsert = QStringLiteral("canInsertNewItemInCurrentCategory");
const QString kShowingIncoming = QStringLiteral("isShowingIncomingCategory");
const QString kShowingIPod = QStringLiteral("isShowingIPodCategory");
const QString kShowingBorrower = QStringLiteral("isShowingBorrower");
const QString kPreviouslySelected = QStringLiteral("previouslySelectedMediaIdentiferStrings");
const QString kSpeechOff = QStringLiteral("LISpeechRecognitionOffPreference");
const QString kListMode = QStringLiteral("LIItemsUseListModePreference");
// Names the pending delayed call rather than a key. Creation and library changes schedule under
// the same tag, so a later change can cancel whichever call is still waiting.
const QString kSpeechTag = QStringLiteral("_setupSpeechRecognition");
// An item class name that canInsertNewItemInCurrentCategory treats like an empty one: it sets no
// kind and conflicts with none.
const QString kUnknownMedia = QStringLiteral("LIUnknownMedia");

// The source-list entries of connected music players are made by the publishing code, which
// names their class so.
bool isIPodCategory(const LICategory &category)
{
    // Climbs from the object's own class to the root, so a subclass of the named class counts too.
    for (const platform::ClassDescriptor *c = &category.classObject(); c; c = c->superclass())
        if (c->className() == QLatin1String("LIPodCategory"))
            return true;
    return false;
}

// Whether every element is an object and none appears twice. Only the elements' pointers are
// read (no item, no reference count), into an open-addressed table.
bool distinctObjects(const ValueArray &values)
{
    // The table gets the smallest power of two that is at least 16 and at least twice the element
    // count: 100 elements need 200 slots and get 256, with bits = 8. At least half the slots
    // therefore stay empty, which is what ends the probing loop below.
    int bits = 4;
    while ((size_t(1) << bits) < 2 * values.size())
        ++bits;
    const size_t capacity = size_t(1) << bits;
    std::vector<const platform::Object *> table(capacity, nullptr);
    for (const Value &v : values) {
        // A null pointer marks an empty slot, so an element without an object cannot be stored. It
        // fails the test instead, and the caller falls back to its filtering path.
        const platform::Object *object = v.objectPointer();
        if (!object)
            return false;
        // The high bits of the product: an address's low bits are all alignment.
        size_t at = size_t((uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        // Linear probing; the mask wraps the last slot round to the first, so in a table of 256
        // slot 255 is followed by slot 0.
        for (; table[at]; at = (at + 1) & (capacity - 1))
            if (table[at] == object)
                return false;
        table[at] = object;
    }
    return true;
}

// A category's items as one array value. Each element's reference is a locked increment that
// waits for the item's memory; those of different items need not wait for one another, so a
// large category's are taken on several threads.
Value itemsValue(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    const size_t n = items.size();
    // The array has its full length before the threads start, so an iteration writes just its own
    // slot and the array is never resized under another thread. The source list must not change
    // while this runs.
    ValueArray out(n);
    platform::runInPieces(n, platform::partsFor(n, 4096), 1024, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            out[i] = Value(items[i]);
    });
    return Value(std::move(out));
}

// An owner's items for a side: a category's read directly (its "items" key answers the same
// list, converted one item at a time).
Value itemsOfOwner(const platform::Object &owner, const QString &key)
{
    // Anything else, such as a borrower's "borrowedMedia" or an owner that is no LICategory, goes
    // through its key. The caller must still check that the answer is an array.
    if (key == kItems)
        if (const auto *category = dynamic_cast<const LICategory *>(&owner))
            return itemsValue(category->items());
    return owner.valueForKey(key);
}

std::shared_ptr<LIMedia> mediumOf(const platform::Notification &notification)
{
    // Both class-change handlers test the result for null before they use it.
    return notification.userInfo.value(QStringLiteral("medium")).objectAs<LIMedia>();
}

}  // namespace

LIDocumentHooks &documentHooks()
{
    // Built at the first call and shared by every later caller, so a hook set through one
    // reference is seen through the others.
    static LIDocumentHooks hooks;
    return hooks;
}

// The two keys marked manual are computed and have no setter. This class announces them itself
// with willChangeValueForKey and didChangeValueForKey, so a new input to either getter needs a
// matching announcement where that input changes.
void LibraryDocument::declareKeys(platform::KeyTable<LibraryDocument> &keys)
{
    keys.property("library", &LibraryDocument::sharedLibrary, &LibraryDocument::setLibrary)
        .field("isShowingIncomingCategory", &LibraryDocument::m_isShowingIncomingCategory)
        .property("isShowingIPodCategory", &LibraryDocument::isShowingIPodCategory,
                  &LibraryDocument::setIsShowingIPodCategory)
        .field("isShowingBorrower", &LibraryDocument::m_isShowingBorrower)
        .getter("itemsUseListMode", &LibraryDocument::itemsUseListMode)
        .manual("itemsUseListMode")
        .getter("canInsertNewItemInCurrentCategory", &LibraryDocument::canInsertNewItemInCurrentCategory)
        .manual("canInsertNewItemInCurrentCategory")
        .getter("coverSizeSliderMinimum", &LibraryDocument::coverSizeSliderMinimum)
        .getter("coverSizeSliderMaximum", &LibraryDocument::coverSizeSliderMaximum)
        .getter("itemsSearchingArrayController", &LibraryDocument::itemsSearchingArrayController)
        .getter("mostRecentlyDownloadedMediumIdentifierString",
                &LibraryDocument::mostRecentlyDownloadedMediumIdentifierString)
        .field("openPanelSkipExistingItemsDuringImport", &LibraryDocument::openPanelSkipExistingItemsDuringImport)
        .field("openPanelReloadFreshlyImportedItemsFromAmazon",
               &LibraryDocument::openPanelReloadFreshlyImportedItemsFromAmazon);
}

LibraryDocument::LibraryDocument() = default;

// Delayed calls and observations hold a raw pointer to this document, so they are dropped before
// the rest is taken down.
LibraryDocument::~LibraryDocument()
{
    platform::RunLoop::main().cancelAll(this);
    detachWindowViews();
    m_observations.clear();
    m_applicationFlags.clear();
    // The callback captures this document, and the controller is shared and may outlive it.
    if (m_searching)
        m_searching->arrangementDidEnd = nullptr;
    // The loop runs over a copy, so it stays valid if closing a window alters the member list.
    for (auto &details : std::vector<DetailsWindow>(m_detailWindows))
        details.controller->close();
    m_detailWindows.clear();
    if (m_speechRecognizer)
        m_speechRecognizer->stopListening();
}

// Construction takes two steps because init() needs shared_from_this() and weak_from_this(), which
// work only once a shared pointer owns the object. A document built by its constructor alone has
// no library and no controllers.
std::shared_ptr<LibraryDocument> LibraryDocument::create()
{
    auto document = std::make_shared<LibraryDocument>();
    document->init();
    return document;
}

QString LibraryDocument::standardPathToLibraryDatabase()
{
    return platform::paths::libraryFolder();
}

// The order matters: the folder must exist before the library is opened in it, and the library
// must be set before the controllers bind to key paths that start at "library".
void LibraryDocument::init()
{
    // The shared field editor of the detail pane belongs to the details subsystem; it hands
    // it out when it lands.
    createDirectoriesForPath(standardPathToLibraryDatabase());
    resetLibrary();
    makeControllers();

    auto &center = platform::NotificationCenter::defaultCenter();
    // Registered with a null sender, so class changes in other libraries arrive as well; the
    // handlers compare the medium's library with this document's.
    m_willChangeClass = center.addObserver(LIMediumWillChangeClassNotification, nullptr,
                                           [this](const platform::Notification &n) { _mediumWillChangeClass(n); });
    m_didChangeClass = center.addObserver(LIMediumDidChangeClassNotification, nullptr,
                                          [this](const platform::Notification &n) { _mediumDidChangeClass(n); });
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    m_speechOff = defaults.observe(kSpeechOff, [this](const QString &) { _setupSpeechRecognition(); });
    // The preference is one of the two inputs of itemsUseListMode. The other, the iPod flag, is
    // announced by its own setter.
    m_listMode = defaults.observe(kListMode, [this](const QString &) {
        willChangeValueForKey(kItemsUseListMode);
        didChangeValueForKey(kItemsUseListMode);
    });
    // The application's camera and Bluetooth flags lay out the bottom-bar buttons.
    observeApplicationFlags();

    std::weak_ptr<Object> weak = weak_from_this();
    // A library change before this delay ends cancels the call and schedules its own, so the
    // titles are not gathered twice. The weak pointer is tested first, and the raw one is used
    // only if the document still exists.
    platform::RunLoop::main().after(SpeechSetupDelayAtCreation, this, kSpeechTag, [this, weak] {
        if (weak.lock())
            _setupSpeechRecognition();
    });
    registerActions();
    registerWindowActions();
}

// --- The library ----------------------------------------------------------------------------

void LibraryDocument::setLibrary(const std::shared_ptr<LILibrary> &library)
{
    m_library = library;
}

// The undo pointer made here has an empty owner: its use count is 0, and a weak_ptr made from it
// would be expired at once although get() is not null. The manager's lifetime therefore rests
// wholly on the document.
void LibraryDocument::resetLibrary()
{
    // The library shares the document's undo manager without owning it: the document outlives
    // its library.
    std::shared_ptr<platform::UndoManager> undo(std::shared_ptr<void>(), &undoManager());
    LILibrary::flushSharedLibraryReference();
    std::shared_ptr<LILibrary> library = LILibrary::initFromPath(standardPathToLibraryDatabase(), undo);
    // Done after loading, so neither actions left from a previous library nor ones recorded while
    // this one was read can be undone.
    undoManager().removeAllActions();
    // Set through the key, not by assigning the member, so that whatever is bound to a path
    // through "library" learns of the new object.
    setValueForKey(Value(library), kLibrary);
    observeLibrary();
}

// Listens to the present library object alone. It has to run again whenever the library is
// replaced; assigning the member then gives up the earlier subscription.
void LibraryDocument::observeLibrary()
{
    m_libraryDidChange = platform::NotificationCenter::defaultCenter().addObserver(
        LILibrary::LILibraryDidChange, m_library.get(),
        [this](const platform::Notification &) { _coalesceLibraryChanges(); });
}

// --- Controllers ----------------------------------------------------------------------------

void LibraryDocument::makeControllers()
{
    // The bindings need an owning pointer to the document, so this cannot run from the
    // constructor.
    auto self = std::static_pointer_cast<LibraryDocument>(shared_from_this());
    m_categories = std::make_shared<platform::ArrayController>();
    m_categories->setAvoidsEmptySelection(false);
    m_categories->bindContent(self, QStringLiteral("library.categoriesWithMedia"));
    m_users = std::make_shared<platform::ArrayController>();
    m_users->setAvoidsEmptySelection(false);
    m_users->bindContent(self, QStringLiteral("library.borrowers"));

    m_categoryItems = std::make_shared<CategoryItemsArrayController>();
    // The controllers know one another by raw pointer. They stay valid because the document's
    // shared members own them, so replacing one of these controllers means setting the pointers to
    // it again.
    m_categoryItems->categoriesArrayController = m_categories.get();
    m_borrowerItems = std::make_shared<platform::ArrayController>();

    m_muxing = std::make_shared<ItemsMuxingArrayController>();
    m_muxing->categoriesArrayController = m_categories.get();
    m_muxing->borrowersArrayController = m_users.get();
    m_muxing->categoryItemsArrayController = m_categoryItems.get();
    m_muxing->borrowerItemsArrayController = m_borrowerItems.get();

    m_searching = std::make_shared<ItemsSearchingArrayController>();
    m_searching->categoriesArrayController = m_categories.get();
    m_searching->borrowersArrayController = m_users.get();
    m_searching->setUndoManager(&undoManager());
    m_categoryItems->setUndoManager(&undoManager());

    // The two item sides follow the source lists' selections: the distinct items of the
    // selected categories, and of the selected borrowers' loans.
    struct Side {
        platform::ArrayController *source;
        platform::ArrayController *items;
        QString key;
        // Shared because the lambdas below copy the Side by value: all the copies must refer to
        // one list of observations, or clearing it in one would leave those of another alive.
        std::shared_ptr<std::vector<platform::Observation>> members;
    };
    auto follow = [this](Side side) {
        auto refresh = [side] {
            const ValueArray &owners = side.source->selectedObjects();
            // One owner (the usual case) whose items are distinct objects: its array is the
            // content as it stands, shared, not copied item by item.
            if (owners.size() == 1 && owners.front().isObject()) {
                // Read without taking a reference to the owner, which the selection keeps alive
                // meanwhile.
                Value items = itemsOfOwner(*owners.front().objectPointer(), side.key);
                // The content must hold distinct objects. A single owner's array with a duplicate
                // or a non-object in it is therefore not shared but goes through the filtering
                // below.
                if (items.isArray() && distinctObjects(items.array())) {
                    side.items->setContent(items);
                    return;
                }
            }
            // Joins the owners' items in selection order and keeps the first appearance of each
            // object: owners with items A, B and B, C give A, B, C. With no owner selected the
            // content becomes an empty array.
            ValueArray out;
            std::unordered_set<const platform::Object *> seen;
            for (const Value &owner : owners) {
                if (!owner.isObject())
                    continue;
                const Value items = owner.object()->valueForKey(side.key);
                if (!items.isArray())
                    continue;
                for (const Value &item : items.array())
                    if (item.isObject() && seen.insert(item.object().get()).second)
                        out.push_back(item);
            }
            side.items->setContent(Value(std::move(out)));
        };
        // Replaces the observations of the previously selected owners with ones on the present
        // owners, so that adding an item to a selected category refreshes the side, while a
        // category no longer selected stops doing so.
        auto rewire = [side, refresh] {
            side.members->clear();
            for (const Value &owner : side.source->selectedObjects())
                if (owner.isObject())
                    side.members->push_back(platform::observe(*owner.object(), side.key, {},
                                                              [refresh](const platform::Change &) { refresh(); }));
        };
        m_observations.push_back(
            platform::observe(*side.source, kSelectedObjects, {}, [rewire, refresh](const platform::Change &) {
                // Rewiring comes first, so the owners are already observed when refresh reads
                // their items.
                rewire();
                refresh();
            }));
        return refresh;
    };
    // The category side's refresh is kept for a first run at the end of this method, since the
    // observation alone reports later changes. The borrower side's is dropped, and its items are
    // filled in when a borrower selection is reported.
    auto refreshCategoryItems = follow(
        {m_categories.get(), m_categoryItems.get(), kItems, std::make_shared<std::vector<platform::Observation>>()});
    follow(
        {m_users.get(), m_borrowerItems.get(), kBorrowedMedia, std::make_shared<std::vector<platform::Observation>>()});

    // Woken only after its four controllers are set and the two item sides follow their sources.
    m_muxing->awakeFromNib();
    m_searching->bindContent(m_muxing, QStringLiteral("arrangedObjects"));
    m_searching->awakeFromNib();
    m_searching->arrangementDidEnd = [this] { shownItemsChanged(); };

    m_observations.push_back(platform::observe(*m_searching, kSelectedObjects, {},
                                               [this](const platform::Change &) { shownSelectionChanged(); }));
    m_observations.push_back(platform::observe(*m_categories, kSelectedObjects, {},
                                               [this](const platform::Change &) { categorySelectionChanged(); }));

    // With nothing selected yet, the muxing selects the first category.
    refreshCategoryItems();
}

// Empty until makeControllers() has run. Selected values that are not an LICategory are left out,
// so the result can be shorter than the controller's selection.
std::vector<std::shared_ptr<LICategory>> LibraryDocument::selectedCategories() const
{
    std::vector<std::shared_ptr<LICategory>> out;
    if (m_categories)
        for (const Value &v : m_categories->selectedObjects())
            if (auto c = v.objectAs<LICategory>())
                out.push_back(std::move(c));
    return out;
}

std::vector<std::shared_ptr<LIMedia>> LibraryDocument::selectedItems() const
{
    std::vector<std::shared_ptr<LIMedia>> out;
    if (m_searching)
        for (const Value &v : m_searching->selectedObjects())
            if (auto m = v.objectAs<LIMedia>())
                out.push_back(std::move(m));
    return out;
}

// --- Published state ------------------------------------------------------------------------

void LibraryDocument::setIsShowingIPodCategory(bool showing)
{
    // An unchanged value returns without an announcement, so observers of itemsUseListMode are not
    // made to read it again for nothing.
    if (showing == m_isShowingIPodCategory) {
        m_isShowingIPodCategory = showing;
        return;
    }
    willChangeValueForKey(kItemsUseListMode);
    m_isShowingIPodCategory = showing;
    didChangeValueForKey(kItemsUseListMode);
}

// The iPod flag overrides the preference: while it is set the answer is false, whatever the user
// chose.
bool LibraryDocument::itemsUseListMode() const
{
    return !m_isShowingIPodCategory && platform::UserDefaults::standard().boolForKey(kListMode);
}

// True only if every selected category accepts new items and those that name a kind name the same
// one. Kinds A, empty, A pass; A, B fail at the second category. An empty selection gives false.
bool LibraryDocument::canInsertNewItemInCurrentCategory() const
{
    const auto categories = selectedCategories();
    if (categories.empty())
        return false;
    QString kind;
    for (const auto &category : categories) {
        const QString name = category->itemClassName();
        if (!name.isEmpty() && name != kUnknownMedia) {
            if (kind.isEmpty())
                kind = name;
            else if (name != kind)
                return false;
        }
        if (!category->canInsertNewItems())
            return false;
    }
    return true;
}

// The single rule for selectable rows, which keepSelection applies to remembered items and to its
// fallback row alike. While an iPod category is shown, no index passes.
bool LibraryDocument::canSelectItemAtIndex(size_t index) const
{
    return m_searching && index < m_searching->arrangedObjects().size() && !m_isShowingIPodCategory;
}

void LibraryDocument::setFlag(const QString &key, bool value)
{
    // Observers hear a flag only when it changes: the shown items change at every keystroke, the
    // flags only with the source lists' selections, and each announcement has the details pane
    // choose its tab again.
    if (valueForKey(key).toBool() != value)
        setValueForKey(Value(value), key);
}

// --- Reactions ------------------------------------------------------------------------------

void LibraryDocument::shownSelectionChanged()
{
    // Emptying the selection here can bring a nested call of this method through the selection's
    // observer. That call finds nothing left to clear, and the outer one then reads the emptied
    // selection.
    restrictSelection();
    // What the controller selects by itself while it arranges is no choice of the user's: the
    // selection kept after the arrangement is remembered instead.
    if (m_searching->isArranging())
        return;
    // The set finds duplicates and becomes the document-wide memory; the array keeps the
    // selection's order for the category.
    QSet<QString> identifiers;
    ValueArray strings;
    for (const auto &item : selectedItems()) {
        const QString id = item->identifierString();
        if (!identifiers.contains(id))
            strings.push_back(Value(id));
        identifiers.insert(id);
    }
    m_previouslySelected = identifiers;
    // With several categories selected there is no single one to hold the list, so
    // m_previouslySelected alone remembers it.
    const auto categories = selectedCategories();
    if (categories.size() == 1)
        categories.front()->setValueForKey(Value(std::move(strings)), kPreviouslySelected);
}

// The flags come first because keepSelection asks canSelectItemAtIndex, which reads the iPod flag.
void LibraryDocument::shownItemsChanged()
{
    updateShowingFlags();
    keepSelection();
}

void LibraryDocument::categorySelectionChanged()
{
    // Compared by object and position, so A, B becoming B, A counts as a change. A repeated notice
    // for the same selection ends here and spares the work below.
    const ValueArray &selected = m_categories->selectedObjects();
    bool same = selected.size() == m_cachedSelectedCategories.size();
    for (size_t i = 0; same && i < selected.size(); ++i)
        same = selected[i].object() == m_cachedSelectedCategories[i].object();
    if (same)
        return;
    m_cachedSelectedCategories = selected;
    // restrictSelection reads the iPod flag that this sets, so the two cannot be swapped.
    updateShowingFlags();
    restrictSelection();
    // The list columns of a single selected category come with the list table.
    willChangeValueForKey(kCanInsert);
    didChangeValueForKey(kCanInsert);
    // The clean-up edits the library's items, which the controllers observe through the selected
    // categories, so it waits for a later turn of the run loop instead of running inside a
    // selection notice.
    std::weak_ptr<Object> weak = weak_from_this();
    platform::RunLoop::main().later([this, weak] {
        if (weak.lock())
            _removeNondisplayedEmptyMedia();
    });
}

void LibraryDocument::updateShowingFlags()
{
    const auto categories = selectedCategories();
    bool incoming = false;
    // One match is enough: the flag is set even if other categories are selected beside the
    // incoming one. Without a library it is false.
    for (const auto &c : categories)
        incoming = incoming || (m_library && c.get() == m_library->incomingCategory().get());
    setFlag(kShowingIncoming, incoming);
    // One iPod category among the selected ones decides the matter. The method then returns at
    // once, and isShowingBorrower keeps the value it had.
    for (auto it = categories.rbegin(); it != categories.rend(); ++it) {
        if (isIPodCategory(**it)) {
            setFlag(kShowingIPod, true);
            return;
        }
    }
    setFlag(kShowingIPod, false);
    setFlag(kShowingBorrower, !m_users->selectionIndexes().isEmpty());
}

// Testing for a non-empty selection also ends the recursion with shownSelectionChanged, which
// calls this first.
void LibraryDocument::restrictSelection()
{
    if (m_isShowingIPodCategory && !m_searching->selectionIndexes().isEmpty())
        m_searching->setSelectionIndexes({});
}

void LibraryDocument::keepSelection()
{
    const ValueArray &shown = m_searching->arrangedObjects();
    // With nothing shown, as after a search without matches, the remembered identifiers are left
    // alone for the next arrangement.
    if (shown.empty())
        return;
    // A single selected category's own list, if it has entries, replaces the document-wide memory,
    // so each category can return to its own selection.
    QSet<QString> remembered = m_previouslySelected;
    const auto categories = selectedCategories();
    if (categories.size() == 1) {
        const Value stored = categories.front()->valueForKey(kPreviouslySelected);
        if (stored.isArray() && !stored.array().empty()) {
            remembered.clear();
            for (const Value &v : stored.array())
                remembered.insert(v.toString());
        }
    }
    // Compared as UUIDs: formatting every shown item's identifier at each keystroke would cost
    // more than the search itself.
    std::unordered_set<platform::Uuid> wanted;
    for (const QString &text : remembered)
        wanted.insert(platform::Uuid::fromString(text));
    // Shown items X, Y, Z with Z remembered give index 2. If a search leaves only X and Y, nothing
    // matches and the first row, index 0, is taken below.
    platform::IndexSet indexes;
    if (!wanted.empty()) {
        // The controller's plain pointers when it has them: taking each shown item's object
        // touches its reference count, a cache miss per item at every keystroke.
        if (std::optional<platform::IndexSet> found = m_searching->arrangedIndexesOfItemsWithIdentifiers(wanted)) {
            for (size_t i : *found)
                if (canSelectItemAtIndex(i))
                    indexes.add(i);
        } else {
            // Taken when the controller returns no answer at all; an empty set of indexes is an
            // answer and does not lead here.
            for (size_t i = 0; i < shown.size(); ++i)
                if (auto *item = dynamic_cast<const LIMedia *>(shown[i].object().get()))
                    if (wanted.count(item->identifier()) && canSelectItemAtIndex(i))
                        indexes.add(i);
        }
    }
    // In an iPod category row 0 is refused too, so the set stays empty and the call below clears
    // the selection.
    if (indexes.isEmpty() && canSelectItemAtIndex(0))
        indexes.add(0);
    // With nothing remembered (a new window) the first item the controller chose while it
    // arranged is the selection, but an unchanged selection sends no notice: it is remembered
    // here, or the next sort would select whatever item came first then.
    if (!m_searching->setSelectionIndexes(indexes) && remembered.isEmpty())
        shownSelectionChanged();
}

void LibraryDocument::_removeNondisplayedEmptyMedia()
{
    if (!m_library)
        return;
    const auto &items = m_library->items();
    // Asked after every change of the shown categories, the first time before the window's
    // first paint: each item's check waits for its memory, so a large library is read in parts
    // on threads (the check only reads).
    const size_t n = items.size();
    // Relaxed order is enough because the flag only ever turns from false to true and guards no
    // other data. The first empty item found lets the other pieces stop early.
    std::atomic<bool> anyEmpty{false};
    platform::runInPieces(n, platform::partsFor(n, 4096), 1024, [&](size_t from, size_t to) {
        for (size_t i = from; i < to && !anyEmpty.load(std::memory_order_relaxed); ++i)
            if (items[i]->isEmpty())
                anyEmpty.store(true, std::memory_order_relaxed);
    });
    if (!anyEmpty)
        return;
    // An empty item in a selected category is spared, since the user may be about to fill it in.
    // Pointers are enough, as they are only compared.
    std::unordered_set<const LIMedia *> shown;
    for (const auto &category : selectedCategories())
        for (const auto &item : category->items())
            shown.insert(item.get());
    // Removal goes through the proxy for "items" so that observers of that key hear of it.
    platform::MutableArrayProxy proxy(*m_library, kItems);
    // Runs from the last index down to 0, so a removal shifts only items already visited. The test
    // comes before the decrement, which also makes an empty list end at once.
    for (size_t i = items.size(); i-- > 0;) {
        const auto &item = m_library->items()[i];
        if (item->isEmpty() && !shown.count(item.get()))
            proxy.removeAt(i);
    }
}

// Each change cancels the waiting call and starts the delay again, so a burst of edits leads to
// one rebuild of the titles, after the last of them.
void LibraryDocument::_coalesceLibraryChanges()
{
    platform::RunLoop &loop = platform::RunLoop::main();
    loop.cancel(this, kSpeechTag);
    std::weak_ptr<Object> weak = weak_from_this();
    loop.after(SpeechSetupDelayAfterChange, this, kSpeechTag, [this, weak] {
        if (weak.lock())
            _setupSpeechRecognition();
    });
}

void LibraryDocument::_mediumWillChangeClass(const platform::Notification &notification)
{
    const auto item = mediumOf(notification);
    // The cast turns the pointer into the interface type that the medium returns, so that both
    // sides of the comparison are of one type.
    if (!item || !m_library || item->libraryOrParentsLibrary() != static_cast<LILibraryInterface *>(m_library.get()))
        return;
    // Cleared before the test, so an identifier from an earlier change that was never completed
    // cannot match this one.
    m_mostRecentlyDownloaded.clear();
    const auto selected = selectedItems();
    // Recorded only if the medium is the sole selected item of the incoming category shown alone.
    // Otherwise the member stays empty, and _mediumDidChangeClass does nothing.
    if (m_isShowingIncomingCategory && selectedCategories().size() == 1 && selected.size() == 1 &&
        selected.front() == item)
        m_mostRecentlyDownloaded = item->identifierString();
}

void LibraryDocument::_mediumDidChangeClass(const platform::Notification &notification)
{
    const auto item = mediumOf(notification);
    if (!item || !m_library || m_mostRecentlyDownloaded.isEmpty() ||
        item->libraryOrParentsLibrary() != static_cast<LILibraryInterface *>(m_library.get()))
        return;
    // The two notices must come as a pair for one medium. If the recorded medium's second notice
    // is preceded by another medium's, this raises.
    if (item->identifierString() != m_mostRecentlyDownloaded)
        platform::raiseInternalInconsistency("LibraryDocument", __LINE__, QStringLiteral("program error"));
    showItems({item});
    m_mostRecentlyDownloaded.clear();
}

// --- Spoken titles --------------------------------------------------------------------------

void LibraryDocument::_setupSpeechRecognition()
{
    // Safe to repeat: the recognizer is made once and later calls only renew its titles. Turning
    // the preference on stops it and lets it go, and turning it off again makes a new one here.
    if (platform::UserDefaults::standard().boolForKey(kSpeechOff)) {
        if (m_speechRecognizer)
            m_speechRecognizer->stopListening();
        m_speechRecognizer.reset();
        return;
    }
    if (!m_speechRecognizer) {
        m_speechRecognizer = platform::SpeechRecognizer::make();
        m_speechRecognizer->setDisplayedCommandsTitle(QString());
        m_speechRecognizer->setListensInForegroundOnly(true);
        std::weak_ptr<Object> weak = weak_from_this();
        m_speechRecognizer->setCommandHandler([this, weak](const QString &command) {
            if (weak.lock())
                speechRecognizerDidRecognizeCommand(command);
        });
        m_speechRecognizer->startListening();
    }
    QStringList titles;
    if (m_library)
        for (const auto &item : m_library->items()) {
            const QString title = item->valueForKey(QStringLiteral("title")).toString();
            // Media without a title are left out, since an empty string is nothing to speak.
            if (!title.isEmpty())
                titles << title;
        }
    m_speechRecognizer->setCommands(titles);
}

// Compares the whole title exactly, case included. Several media can share a title, and all of
// them are shown; a title changed since the commands were set can leave the list empty.
void LibraryDocument::speechRecognizerDidRecognizeCommand(const QString &command)
{
    std::vector<std::shared_ptr<LIMedia>> matches;
    if (m_library)
        for (const auto &item : m_library->items())
            if (item->valueForKey(QStringLiteral("title")).toString() == command)
                matches.push_back(item);
    showItems(matches);
}

// --- Document behaviour ---------------------------------------------------------------------

void LibraryDocument::updateChangeCount(platform::ChangeType change)
{
    // The base class counts the change first. Then the modified mark is taken off the loaded
    // windows again, so an edit does not show there as unsaved.
    Document::updateChangeCount(change);
    for (const auto &controller : windowControllers())
        if (controller->isWindowLoaded())
            controller->window()->setWindowModified(false);
}

QString LibraryDocument::displayName() const
{
    return platform::localizedString(QStringLiteral("Vellowick Library"));
}

// Null until some window controller has loaded its window, so callers must check.
QWidget *LibraryDocument::documentWindow() const
{
    for (const auto &controller : windowControllers())
        if (controller->isWindowLoaded())
            return controller->window();
    return nullptr;
}

void LibraryDocument::close()
{
    if (m_closed)
        return;
    // Set before any other step, so a call that comes back here while the windows are closing
    // returns at once.
    m_closed = true;
    // Holds the document to the end of this method, even if closing drops the last other
    // reference. lock() gives null where no shared pointer owns the object, whereas
    // shared_from_this() would throw.
    std::shared_ptr<Object> keep = weak_from_this().lock();
    platform::RunLoop::main().cancelAll(this);
    for (auto &details : std::vector<DetailsWindow>(m_detailWindows))
        details.controller->close();
    m_detailWindows.clear();
    // Written after the details windows have closed and while the library is still held.
    if (m_library)
        m_library->writeDataForClosing();
    detachWindowViews();
    Document::close();
    // Other windows (a camera view, say) do not keep the program going.
    if (g_closingQuits && QCoreApplication::instance())
        QCoreApplication::quit();
}

void LibraryDocument::setClosingQuitsApplication(bool quits)
{
    g_closingQuits = quits;
}
