#include "model/LIFixedCategory.h"

#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILibraryItemDigest.h"
#include "model/LIMedia.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/StringTable.h"

#include <mutex>
#include <utility>

VQ_DEFINE_CLASS(LIFixedCategory)
VQ_DEFINE_CLASS(LIBookFixedCategory)
VQ_DEFINE_CLASS(LIMovieFixedCategory)
VQ_DEFINE_CLASS(LIMusicFixedCategory)
VQ_DEFINE_CLASS(LIVideoGameFixedCategory)

const LIFixedCategoryKind liBookFixedCategoryKind{"LIBook", "books", "Books"};
const LIFixedCategoryKind liMovieFixedCategoryKind{"LIMovie", "movies", "Movies"};
const LIFixedCategoryKind liMusicFixedCategoryKind{"LIMusic", "music", "Music"};
const LIFixedCategoryKind liVideoGameFixedCategoryKind{"LIVideoGame", "games", "Games"};
const LIFixedCategoryKind liIncomingCategoryKind{nullptr, "incoming", "Recent Imports"};

// --- Class methods ---------------------------------------------------------------------------

QString LIFixedCategoryClass::iconBaseName() const
{
    platform::raiseAbstractMethod(QStringLiteral("iconBaseName"), className(), true);
}

QString LIFixedCategoryClass::nameKey() const
{
    platform::raiseAbstractMethod(QStringLiteral("name"), className());
}

QString LIFixedCategoryClass::hideThisCategoryPreferenceName() const
{
    const QString &name = className();
    const qsizetype middle = name.size() - 2 - 13;
    return QStringLiteral("hide") + (middle > 0 ? name.mid(2, middle) : QString());
}

QImage LIFixedCategoryClass::smallIcon() const
{
    return QImage(QStringLiteral(":/images/") + iconBaseName() + QStringLiteral("_sm.png"));
}

QImage LIFixedCategoryClass::largeIcon() const
{
    return QImage(QStringLiteral(":/images/") + iconBaseName() + QStringLiteral("_lg.png"));
}

// --- Registry ----------------------------------------------------------------------------------

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<QString, const LIFixedCategoryClass *>> entries;

    void enter(const LIFixedCategoryClass &cls)
    {
        const QString key = cls.itemClassName();
        for (auto &entry : entries)
            if (entry.first == key) {
                entry.second = &cls;
                return;
            }
        entries.emplace_back(key, &cls);
    }
};

Registry &registry()
{
    static auto *r = new Registry;
    return *r;
}

}  // namespace

void LIFixedCategory::initializeClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        r.enter(LIFixedCategory::staticClassObject());
        r.enter(LIBookFixedCategory::staticClassObject());
        r.enter(LIMovieFixedCategory::staticClassObject());
        r.enter(LIMusicFixedCategory::staticClassObject());
        r.enter(LIVideoGameFixedCategory::staticClassObject());
        r.enter(LIIncomingCategory::staticClassObject());
    });
}

const LIFixedCategoryClass *LIFixedCategory::fixedCategorySubclassForMediaClassName(const QString &mediaClassName)
{
    initializeClasses();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto &entry : r.entries)
        if (entry.first == mediaClassName)
            return entry.second;
    return nullptr;
}

std::vector<const LIFixedCategoryClass *> LIFixedCategory::fixedCategorySubclasses()
{
    initializeClasses();
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<const LIFixedCategoryClass *> out;
    for (const auto &entry : r.entries)
        out.push_back(entry.second);
    return out;
}

// --- Instances -------------------------------------------------------------------------------

void LIFixedCategory::declareKeys(platform::KeyTable<LIFixedCategory> &keys)
{
    keys.inserter("items", &LIFixedCategory::insertObjectInItemsAtIndex)
        .remover("items", &LIFixedCategory::removeObjectFromItemsAtIndex);
}

void LIFixedCategory::initWithLibrary(LILibrary *library)
{
    initializeClasses();
    m_largeIcon = classObject().largeIcon();
    m_smallIcon = classObject().smallIcon();
    LICategory::initWithLibrary(library);
}

QString LIFixedCategory::name() const
{
    return platform::localizedString(classObject().nameKey());
}

std::vector<std::shared_ptr<LIMedia>> LIFixedCategory::refreshedItems()
{
    LILibrary *lib = library();
    if (!lib)
        return {};
    const platform::ClassDescriptor *cls = platform::ClassDescriptor::named(itemClassName());
    if (!cls)
        return {};
    return lib->ownedMediaOfClass(*cls);
}

std::optional<std::vector<std::shared_ptr<LIMedia>>>
LIFixedCategory::refreshedItemsFromDigest(const LILibraryItemDigest &digest)
{
    LILibrary *lib = library();
    if (!lib || digest.count() != lib->items().size())
        return std::nullopt;
    const platform::ClassDescriptor *cls = platform::ClassDescriptor::named(itemClassName());
    if (!cls)
        return std::vector<std::shared_ptr<LIMedia>>();
    return digest.ownedItemsOfClass(*cls, lib->items());
}

void LIFixedCategory::insertObjectInItemsAtIndex(const std::shared_ptr<LIMedia> &item, std::size_t)
{
    if (LILibrary *lib = library())
        lib->mutableArrayValueForKey(QStringLiteral("items")).append(platform::Value(item));
}

void LIFixedCategory::removeObjectFromItemsAtIndex(std::size_t index)
{
    LILibrary *lib = library();
    const auto &mine = items();
    if (!lib || index >= mine.size())
        return;
    const std::shared_ptr<LIMedia> item = mine[index];
    const auto &all = lib->items();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == item) {
            lib->mutableArrayValueForKey(QStringLiteral("items")).removeAt(i);
            return;
        }
}
