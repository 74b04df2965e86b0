#include "model/LICategory.h"

#include "model/LILibrary.h"
#include "model/LIMedia.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/foundation/UserDefaults.h"

#include <QStringList>

VQ_DEFINE_CLASS(LICategory)

namespace {
const QString kItems = QStringLiteral("items");
const QString kNameAndCount = QStringLiteral("nameAndCount");
}  // namespace

LICategory::LICategory() = default;
LICategory::~LICategory() = default;

void LICategory::declareKeys(platform::KeyTable<LICategory> &keys)
{
    keys.property("items", &LICategory::items, &LICategory::setItems)
        .manual("items")
        .getter("name", &LICategory::name)
        .getter("nameAndCount", &LICategory::nameAndCount)
        .manual("nameAndCount")
        .getter("isEditable", &LICategory::isEditable)
        .getter("canInsertNewItems", &LICategory::canInsertNewItems)
        .getter("itemClassName", &LICategory::itemClassName)
        .stored("previouslySelectedMediaIdentiferStrings");
}

void LICategory::initWithLibrary(LILibrary *library)
{
    setLibrary(library);
}

void LICategory::setLibrary(LILibrary *library)
{
    if (library == m_nonretainedLibrary)
        return;
    m_libraryItemsObservation.reset();
    m_nonretainedLibrary = library;
    if (library)
        m_libraryItemsObservation =
            platform::observe(*library, kItems, {}, [this](const platform::Change &) { updateItemsIfNecessary(); });
    updateItemsIfNecessary();
}

void LICategory::detachFromLibrary()
{
    m_libraryItemsObservation.reset();
    m_nonretainedLibrary = nullptr;
    // The cached items go with the library, so that they are freed with it.
    m_items.reset();
}

const std::vector<std::shared_ptr<LIMedia>> &LICategory::items() const
{
    if (!m_items)
        m_items = const_cast<LICategory *>(this)->refreshedItems();
    return *m_items;
}

void LICategory::setItems(std::vector<std::shared_ptr<LIMedia>> items)
{
    willChangeValueForKey(kItems);
    m_items = std::move(items);
    didChangeValueForKey(kItems);
    resetNameAndCount();
}

void LICategory::updateItemsIfNecessary()
{
    storeItemsIfChanged(refreshedItems());
}

void LICategory::updateItemsIfNecessary(const LILibraryItemDigest &digest)
{
    std::optional<std::vector<std::shared_ptr<LIMedia>>> fresh = refreshedItemsFromDigest(digest);
    storeItemsIfChanged(fresh ? std::move(*fresh) : refreshedItems());
}

void LICategory::storeItemsIfChanged(std::vector<std::shared_ptr<LIMedia>> fresh)
{
    // Items never asked for are set, not compared (the first refresh of a large library's
    // categories is part of its load). Otherwise by identity: an item replaced by another with
    // the same identifier is a change.
    if (m_items && fresh == *m_items)
        return;
    setItems(std::move(fresh));
}

std::vector<std::shared_ptr<LIMedia>> LICategory::refreshedItems()
{
    return {};
}

std::optional<std::vector<std::shared_ptr<LIMedia>>> LICategory::refreshedItemsFromDigest(const LILibraryItemDigest &)
{
    return std::nullopt;
}

std::shared_ptr<VQStringForDisplayWithCountAndColors> LICategory::nameAndCount() const
{
    if (!m_nameAndCount)
        m_nameAndCount = std::make_shared<VQStringForDisplayWithCountAndColors>(
            valueForKey(QStringLiteral("name")).toString(), unsigned(items().size()), QColor::fromRgbF(1, 1, 1, 1),
            QColor::fromRgbF(0, 0, 0, 0.3f));
    return m_nameAndCount;
}

void LICategory::resetNameAndCount()
{
    willChangeValueForKey(kNameAndCount);
    m_nameAndCount.reset();
    didChangeValueForKey(kNameAndCount);
}

QImage LICategory::icon() const
{
    return platform::UserDefaults::standard().boolForKey(QStringLiteral("LISourceIconIsSmallPreference")) ? m_smallIcon
                                                                                                          : m_largeIcon;
}

QImage LICategory::imageResource(const QString &name)
{
    return QImage(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
}

QString LICategory::description() const
{
    QStringList parts;
    for (const auto &item : items())
        parts << item->description();
    return className() + QStringLiteral(" ") + parts.join(QStringLiteral(", "));
}
