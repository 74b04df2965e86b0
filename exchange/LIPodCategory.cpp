/*
 * Publishes a library's items as text notes on mounted iPods and keeps one category entry in the
 * library for each of them. A search or a mount creates an entry, asks allowedToSync, inserts the
 * entry and then rewrites the notes. The last step of a sync stores the library's UUID on the
 * device; the next entry made for that iPod reads it to decide whether the user must be asked
 * about re-linking. Mount events reach the library through a weak reference, so they do nothing
 * once it is gone.
 */
#include "exchange/LIPodCategory.h"

#include "model/LIFixedCategory.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILoan.h"
#include "model/LIMedia.h"
#include "model/LIPodHooks.h"
#include "model/LIUserCategory.h"
#include "platform/appkit/Presenter.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/VolumeMonitor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::Value;

VQ_DEFINE_CLASS(LIPodCategory)

namespace {

const QString kPublishToIPod = QStringLiteral("LIPublishToIPodPreference");

QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// Read once and kept for the rest of the process. The keys are class names, and each value is the
// ordered field list that noteText follows.
const platform::Dictionary &publishingFields()
{
    static const platform::Dictionary *fields = [] {
        const platform::PropertyListResult r =
            platform::readPropertyListFile(QStringLiteral(":/plists/iPodPublishingFields.plist"));
        return new platform::Dictionary(r.value.dictionary());
    }();
    return *fields;
}

bool endsWithTwoLineFeeds(const QString &text)
{
    return text.endsWith(QLatin1String("\n\n"));
}

bool isInside(const QString &path, const QString &folder)
{
    // Both paths are normalized as text, so ".." steps are resolved but links are not followed.
    // The added slash keeps a sibling such as "Notes2" from counting as inside "Notes".
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

}  // namespace

QString LIPodCategory::libraryIdentifierSubPath()
{
    return QStringLiteral(".VellowickLibraryID");
}

std::shared_ptr<LIPodCategory> LIPodCategory::create(LILibrary *library, const QString &iPodPath)
{
    auto entry = std::make_shared<LIPodCategory>();
    entry->m_iPodPath = iPodPath;
    entry->m_smallIcon = imageResource(QStringLiteral("ipod_sm.tiff"));
    entry->m_largeIcon = imageResource(QStringLiteral("ipod_lg.tiff"));
    // The entry lists nothing and watches nothing: the link is all it keeps.
    entry->LICategory::initWithLibrary(nullptr);
    const QString linked = entry->getUUIDString();
    // An iPod without a link is free to use. One linked to another library starts out refused, and
    // allowedToSync may ask the user to change that.
    entry->m_allowedToSync = linked.isEmpty() || (library && linked == library->uuid().toString());
    return entry;
}

QString LIPodCategory::getUUIDString() const
{
    QFile file(m_iPodPath + QLatin1Char('/') + libraryIdentifierSubPath());
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    // A link holds one identifier; anything longer is not ours.
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Asks at most once per entry, and the answer holds for the entry's life. The preference is tested
// before anything else, so a call made while publishing is off does not use up the question.
bool LIPodCategory::allowedToSync()
{
    if (!platform::UserDefaults::standard().boolForKey(kPublishToIPod))
        return false;
    if (!m_allowedToSync && !m_didCheckAllowedToSync) {
        platform::Alert alert;
        alert.title = platform::format(
            tr("The iPod \"%@\" is already linked to a different library.  Do you want to re-link it to this library?"),
            {Value(name())});
        alert.message =
            tr("Changing the link will erase all the media currently loaded on the iPod and replace it with "
               "the media from this library.");
        alert.buttons = {tr("Change Link"), tr("Keep Link")};
        // Button 0 is the first in the list above, "Change Link"; the order of the two must stay
        // in step with this test.
        if (platform::Presenter::current().runAlert(alert).button == 0)
            m_allowedToSync = true;
    }
    m_didCheckAllowedToSync = true;
    return m_allowedToSync;
}

QString LIPodCategory::name() const
{
    // Once the volume is no longer mounted, the last component of its path serves as the name.
    if (auto volume = platform::VolumeMonitor::shared().volumeAtPath(m_iPodPath))
        return volume->name;
    return QFileInfo(m_iPodPath).fileName();
}

namespace LIPodPublishing {

// Makes one path component from any text: "AC/DC: Live?" becomes "AC-DC- Live-". Empty text, "."
// and ".." get a replacement word, since the dots would name the folder itself or its parent.
QString cleanedName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool unsafe = c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/:\\*?\"<>|").contains(c);
        out += unsafe ? QChar(u'-') : c;
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return tr("empty");
    return out;
}

// The volume must be removable, writable and unmountable, hold an iPod_Control folder, and lack
// the file by which a shuffle is told apart.
bool nonShuffleIPodIsAtPath(const QString &path)
{
    const auto volume = platform::VolumeMonitor::shared().volumeAtPath(path);
    if (!volume || !volume->removable || !volume->writable || !volume->unmountable)
        return false;
    return QFileInfo(path + QStringLiteral("/iPod_Control")).isDir() &&
        !QFileInfo::exists(path + QStringLiteral("/iPod_Control/iTunes/iTunesShuffle"));
}

QString pathToLibraryOnIPodWithIPodPath(const QString &iPodPath)
{
    return iPodPath + QStringLiteral("/Notes/Vellowick Library");
}

QString noteText(const LIMedia &item)
{
    // A kind without a field list gives a null string, which syncWithIPod takes as "write no
    // note".
    const Value list = publishingFields().value(item.classObject().className());
    if (!list.isArray())
        return {};
    const LIMediaClass &cls = item.classObject();
    // Empty but not null, so a listed kind still gets its note when none of its fields has a
    // value.
    QString text = QStringLiteral("");
    for (const Value &entryValue : list.array()) {
        const QString entry = entryValue.toString();
        // An empty entry asks for a blank line. After "Title: X\n" it adds one line feed; a second
        // empty entry then finds two at the end and adds nothing, so skipped fields between them
        // leave no growing gap.
        if (entry.isEmpty()) {
            if (!endsWithTwoLineFeeds(text))
                text += QLatin1Char('\n');
            continue;
        }
        // The four-character prefix "(NL)" puts the value on a line without a label: "(NL)title"
        // writes just the title, while "title" writes its readable name, a colon and the value.
        const bool ownLine = entry.startsWith(QLatin1String("(NL)"));
        const QString key = ownLine ? entry.mid(4) : entry;
        const Value value = cls.possiblySubstituteNullForValue(item.valueForKey(key), key);
        if (value.isNil() || value.isMarker())
            continue;
        const QString valueText = value.isDate() ? platform::dateDescription(value.dateValue()) : value.toString();
        // A number that was never filled in reads as "0" and is left out like empty text.
        if (valueText.isEmpty() || valueText == QLatin1String("0"))
            continue;
        if (ownLine) {
            text += valueText + QLatin1Char('\n');
            continue;
        }
        QString label = cls.humanReadableNameForKey(key);
        if (label.isEmpty())
            continue;
        label[0] = label[0].toUpper();
        text += label + QStringLiteral(": ") + valueText + QLatin1Char('\n');
    }
    if (auto borrower = item.loanBorrower()) {
        if (!endsWithTwoLineFeeds(text))
            text += QLatin1Char('\n');
        text += tr("Lent To") + QStringLiteral(": ") + borrower->name() + QLatin1Char('\n') + tr("Due On") +
            QStringLiteral(": ") + platform::dateDescription(item.loanDueDate().dateValue()) + QLatin1Char('\n');
    }
    return text;
}

void removeLibraryFromNotesOnIPod(LIPodCategory &iPod)
{
    // Removed without following any link inside it.
    platform::paths::removeRecursively(pathToLibraryOnIPodWithIPodPath(iPod.iPodPath()));
}

void syncWithIPod(LILibrary &library, LIPodCategory &iPod)
{
    // The notes are always rebuilt from nothing, so deleted items and folders with an outdated
    // name or count do not stay behind.
    removeLibraryFromNotesOnIPod(iPod);
    const QString notes = pathToLibraryOnIPodWithIPodPath(iPod.iPodPath());
    for (const auto &category : library.categories()) {
        // User shelves go below "Other Shelves" and the fixed kinds directly below the library
        // folder; the incoming category is left out although it may also pass as a fixed one.
        const bool shelf = dynamic_cast<LIUserCategory *>(category.get()) != nullptr;
        const bool kind = dynamic_cast<LIFixedCategory *>(category.get()) != nullptr &&
            !dynamic_cast<LIIncomingCategory *>(category.get());
        if (!shelf && !kind)
            continue;
        const auto &items = category->items();
        // The folder name carries the item count, so a shelf "Sci-Fi" with three items becomes
        // "Other Shelves/Sci-Fi (3)".
        const QString folder = notes + QLatin1Char('/') + (shelf ? QStringLiteral("Other Shelves/") : QString()) +
            cleanedName(category->name()) + QStringLiteral(" (%1)").arg(items.size());
        for (const auto &item : items) {
            const QString text = noteText(*item);
            if (text.isNull())
                continue;
            const QString title = item->valueForKey(QStringLiteral("title")).toString();
            const QString path = folder + QLatin1Char('/') + cleanedName(title.isEmpty() ? tr("empty") : title);
            // The folder is made only when a note is about to go into it, so a category without
            // notes leaves no empty folder.
            if (!isInside(path, notes) || !QDir().mkpath(folder))
                continue;
            platform::paths::writeFileAtomically(path, text.toUtf8());
        }
    }
    // Links the iPod to this library: the next LIPodCategory::create finds this UUID and allows
    // syncing without a question.
    platform::paths::writeFileAtomically(iPod.iPodPath() + QLatin1Char('/') + LIPodCategory::libraryIdentifierSubPath(),
                                         library.uuid().toString().toUtf8());
}

std::vector<std::shared_ptr<LIPodCategory>> iPodEntries(LILibrary &library)
{
    std::vector<std::shared_ptr<LIPodCategory>> entries;
    for (const auto &category : library.categories())
        if (auto entry = std::dynamic_pointer_cast<LIPodCategory>(category))
            entries.push_back(entry);
    return entries;
}

void syncWithConnectedIPods(LILibrary &library)
{
    for (const auto &entry : iPodEntries(library))
        syncWithIPod(library, *entry);
}

namespace {

// Sends no change notification itself; the caller must hold the _willChangeCategories and
// _didChangeCategories pair around it.
void addEntry(LILibrary &library, const QString &path)
{
    auto entry = LIPodCategory::create(&library, path);
    if (!entry->allowedToSync())
        return;
    // Inserting at the fixed category count places the entry directly after the fixed categories.
    library._insertIPodCategory(entry, library.fixedCategoryCount());
    syncWithIPod(library, *entry);
}

// The library whose entries follow the mounts (the program has one library at a time).
std::weak_ptr<platform::Object> g_watchedLibrary;

LILibrary *watchedLibrary()
{
    return dynamic_cast<LILibrary *>(g_watchedLibrary.lock().get());
}

}  // namespace

void searchAndAddIPodCategories(LILibrary &library)
{
    library._willChangeCategories();
    const auto &categories = library.categories();
    // Counting down keeps the indexes still to be visited valid after a removal: taking out entry
    // 5 does not move entry 4. The loop form also ends correctly for an empty list, where an
    // unsigned i could not go below zero.
    for (size_t i = categories.size(); i-- > 0;) {
        if (auto entry = std::dynamic_pointer_cast<LIPodCategory>(categories[i])) {
            // The notes go even when publishing has been turned off; if it is on, addEntry writes
            // them again below.
            removeLibraryFromNotesOnIPod(*entry);
            library._removeIPodCategoryAtIndex(i);
        }
    }
    if (platform::UserDefaults::standard().boolForKey(kPublishToIPod))
        for (const platform::Volume &volume : platform::VolumeMonitor::shared().mountedVolumes())
            if (nonShuffleIPodIsAtPath(volume.path))
                addEntry(library, volume.path);
    library._didChangeCategories();

    // Mounts are followed even while publishing is off, because allowedToSync reads the preference
    // anew at each mount.
    g_watchedLibrary = library.weak_from_this();
    platform::VolumeMonitor &monitor = platform::VolumeMonitor::shared();
    monitor.setMountHandler([](const platform::Volume &v) {
        if (LILibrary *watched = watchedLibrary())
            volumeDidMount(*watched, v.path);
    });
    monitor.setUnmountHandler([](const platform::Volume &v) {
        if (LILibrary *watched = watchedLibrary())
            volumeDidUnmount(*watched, v.path);
    });
}

void volumeDidMount(LILibrary &library, const QString &path)
{
    if (!nonShuffleIPodIsAtPath(path))
        return;
    auto entry = LIPodCategory::create(&library, path);
    // Any question to the user comes before the change notifications, so the category list is not
    // in mid-change while the alert is open.
    if (!entry->allowedToSync())
        return;
    library._willChangeCategories();
    library._insertIPodCategory(entry, library.fixedCategoryCount());
    library._didChangeCategories();
    syncWithIPod(library, *entry);
}

// Only the entry is removed, with no attempt to touch the notes, as the volume is already gone.
// The path must equal the one the entry was created with.
void volumeDidUnmount(LILibrary &library, const QString &path)
{
    const auto &categories = library.categories();
    for (size_t i = categories.size(); i-- > 0;) {
        auto entry = std::dynamic_pointer_cast<LIPodCategory>(categories[i]);
        if (entry && entry->iPodPath() == path) {
            library._willChangeCategories();
            library._removeIPodCategoryAtIndex(i);
            library._didChangeCategories();
        }
    }
}

void install()
{
    podHooks().searchAndAddIPodCategories = [](LILibrary &library) { searchAndAddIPodCategories(library); };
    podHooks().syncWithConnectedIPods = [](LILibrary &library) { syncWithConnectedIPods(library); };
}

}  // namespace LIPodPublishing
