#include "model/LILibraryItemDigest.h"

#include "model/LIMedia.h"

#include <iterator>

namespace {
const QString kAsin = QStringLiteral("asin");
const QString kCreationTime = QStringLiteral("creationTime");
}  // namespace

void LILibraryItemDigest::add(const std::shared_ptr<LIMedia> &item)
{
    // Read as the library's ASIN count and Recent Imports read them.
    ++m_count;
    QString asin = item->storedValueForKey(kAsin).toString();
    if (!asin.isEmpty())
        m_asins.push_back(std::move(asin));
    m_creationTimes.push_back(item->storedValueForKey(kCreationTime).toDouble());
    m_inLookup.push_back(item->isAtSomeStageInLookupProcess());
    if (item->isOwned()) {
        OfClass &of = ofClass(&item->classObject());
        if (of.parts.empty())
            of.parts.emplace_back();
        of.parts.back().push_back(item);
    }
}

LILibraryItemDigest::OfClass &LILibraryItemDigest::ofClass(const platform::ClassDescriptor *cls)
{
    // A handful of kinds: a list beats a map.
    for (OfClass &of : m_classes)
        if (of.cls == cls)
            return of;
    m_classes.push_back(OfClass{cls, {}, false});
    return m_classes.back();
}

void LILibraryItemDigest::reserve(std::size_t count)
{
    m_creationTimes.reserve(count);
    m_inLookup.reserve(count);
}

void LILibraryItemDigest::append(LILibraryItemDigest &&later)
{
    m_count += later.m_count;
    m_asins.insert(m_asins.end(), std::make_move_iterator(later.m_asins.begin()),
                   std::make_move_iterator(later.m_asins.end()));
    m_creationTimes.insert(m_creationTimes.end(), later.m_creationTimes.begin(), later.m_creationTimes.end());
    m_inLookup.insert(m_inLookup.end(), later.m_inLookup.begin(), later.m_inLookup.end());
    for (OfClass &theirs : later.m_classes) {
        OfClass &mine = ofClass(theirs.cls);
        mine.taken = mine.taken || theirs.taken;
        mine.parts.insert(mine.parts.end(), std::make_move_iterator(theirs.parts.begin()),
                          std::make_move_iterator(theirs.parts.end()));
    }
    later = LILibraryItemDigest();
}

std::optional<std::vector<std::shared_ptr<LIMedia>>>
LILibraryItemDigest::takeOwnedItemsOfClass(const platform::ClassDescriptor &cls)
{
    OfClass *matching = nullptr;
    for (OfClass &of : m_classes) {
        if (!of.cls->isSubclassOf(cls))
            continue;
        // Items of several classes would have to be put back into item order.
        if (of.taken || matching)
            return std::nullopt;
        matching = &of;
    }
    if (!matching)
        return std::vector<std::shared_ptr<LIMedia>>();
    matching->taken = true;
    std::size_t count = 0;
    for (const auto &part : matching->parts)
        count += part.size();
    std::vector<std::shared_ptr<LIMedia>> items;
    items.reserve(count);
    // Each part goes as soon as it is moved: the load's peak holds little beside the items.
    for (auto &part : matching->parts) {
        items.insert(items.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        part = {};
    }
    matching->parts = {};
    return items;
}
