#pragma once

// An entry of the source list: a kind of item, Recent Imports, an iPod or a shelf. A category
// answers its name, icon and current items, and keeps the items current by watching its
// library's `items`.

#include "platform/foundation/Object.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class LILibrary;
class LILibraryItemDigest;
class LIMedia;
class VQStringForDisplayWithCountAndColors;

class LICategory : public platform::Object {
    VQ_OBJECT(LICategory, platform::Object, platform::ClassDescriptor)
public:
    LICategory();
    ~LICategory() override;

    // A new category of type T attached to library (which may be null).
    template <class T>
    static std::shared_ptr<T> create(LILibrary *library)
    {
        auto category = std::make_shared<T>();
        category->initWithLibrary(library);
        return category;
    }

    // Attaches to library. The category must be owned by a std::shared_ptr.
    virtual void initWithLibrary(LILibrary *library);

    LILibrary *library() const { return m_nonretainedLibrary; }
    // Moves the observation of `items` to the new library and refreshes.
    void setLibrary(LILibrary *library);
    // The library is going away: forget it and its items without refreshing or announcing.
    void detachFromLibrary();

    // The current items: computed once, then kept up to date.
    const std::vector<std::shared_ptr<LIMedia>> &items() const;
    // Stores (announcing `items`) and resets the name with count.
    void setItems(std::vector<std::shared_ptr<LIMedia>> items);
    // Recomputes the items and stores them when they differ.
    void updateItemsIfNecessary();
    // The same, from the digest of the library's items just read from its file, when the
    // category can take its items from there.
    void updateItemsIfNecessary(const LILibraryItemDigest &digest);
    // Freshly computed items; none here.
    virtual std::vector<std::shared_ptr<LIMedia>> refreshedItems();
    // The items refreshedItems would answer, from the digest of all of the library's items;
    // nullopt when the category computes them itself.
    virtual std::optional<std::vector<std::shared_ptr<LIMedia>>>
    refreshedItemsFromDigest(const LILibraryItemDigest &digest);

    virtual QString name() const { return {}; }
    virtual std::shared_ptr<VQStringForDisplayWithCountAndColors> nameAndCount() const;
    void resetNameAndCount();

    // The small icon when the user prefers small source icons, else the large one.
    QImage icon() const;
    const QImage &smallIcon() const { return m_smallIcon; }
    const QImage &largeIcon() const { return m_largeIcon; }

    virtual bool isEditable() const { return true; }
    virtual bool canInsertNewItems() const { return false; }
    virtual QString itemClassName() const { return {}; }
    virtual void addMedium(const std::shared_ptr<LIMedia> &) {}

    QString description() const override;

    static void declareKeys(platform::KeyTable<LICategory> &keys);

protected:
    // An image resource by name; a null image when the program has none of that name.
    static QImage imageResource(const QString &name);

    QImage m_largeIcon, m_smallIcon;
    mutable std::shared_ptr<VQStringForDisplayWithCountAndColors> m_nameAndCount;

private:
    void storeItemsIfChanged(std::vector<std::shared_ptr<LIMedia>> fresh);

    LILibrary *m_nonretainedLibrary = nullptr;
    platform::Observation m_libraryItemsObservation;
    mutable std::optional<std::vector<std::shared_ptr<LIMedia>>> m_items;
};
