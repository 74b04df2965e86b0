#pragma once

// The kind categories (Books, Movies, Music, Games) and their common base. Their class methods
// (item class, icon name, hide key) live on the class object, so that "ask the category's
// class" works from the class and from every instance.

#include "model/LICategory.h"

#include "platform/foundation/ClassDescriptor.h"

#include <QString>

#include <vector>

class LIFixedCategoryClass : public platform::ClassDescriptor {
public:
    using ClassDescriptor::ClassDescriptor;

    // The class name of the items the category shows and makes.
    virtual QString itemClassName() const { return QStringLiteral("LIUnknownMedia"); }
    // Abstract here.
    virtual QString iconBaseName() const;
    // The display name's string-table key; abstract here.
    virtual QString nameKey() const;
    // "hide" + the class name without "LI" and "FixedCategory".
    QString hideThisCategoryPreferenceName() const;
    // Loaded anew on every call.
    QImage smallIcon() const;
    QImage largeIcon() const;
};

// The fixed texts of one kind category.
struct LIFixedCategoryKind {
    const char *itemClassName;  // null: the inherited one
    const char *iconBaseName;
    const char *nameKey;
};

template <const LIFixedCategoryKind &Kind>
class LIFixedCategoryKindClass : public LIFixedCategoryClass {
public:
    using LIFixedCategoryClass::LIFixedCategoryClass;
    QString itemClassName() const override
    {
        return Kind.itemClassName ? QString::fromLatin1(Kind.itemClassName) : LIFixedCategoryClass::itemClassName();
    }
    QString iconBaseName() const override { return QString::fromLatin1(Kind.iconBaseName); }
    QString nameKey() const override { return QString::fromLatin1(Kind.nameKey); }
};

extern const LIFixedCategoryKind liBookFixedCategoryKind;
extern const LIFixedCategoryKind liMovieFixedCategoryKind;
extern const LIFixedCategoryKind liMusicFixedCategoryKind;
extern const LIFixedCategoryKind liVideoGameFixedCategoryKind;
extern const LIFixedCategoryKind liIncomingCategoryKind;

class LIFixedCategory : public LICategory {
    VQ_OBJECT(LIFixedCategory, LICategory, LIFixedCategoryClass)
public:
    // Keeps the class's icons, then attaches to the library.
    void initWithLibrary(LILibrary *library) override;

    QString name() const override;
    QString itemClassName() const override { return classObject().itemClassName(); }
    bool isEditable() const override { return false; }
    bool canInsertNewItems() const override { return true; }
    // The library's owned items of the class named by itemClassName.
    std::vector<std::shared_ptr<LIMedia>> refreshedItems() override;
    std::optional<std::vector<std::shared_ptr<LIMedia>>>
    refreshedItemsFromDigest(const LILibraryItemDigest &digest) override;

    // Indexed changes of `items` go to the library's items: an insertion appends the item to
    // the library (the index is ignored); a removal deletes the category's item at the index.
    void insertObjectInItemsAtIndex(const std::shared_ptr<LIMedia> &item, std::size_t index);
    void removeObjectFromItemsAtIndex(std::size_t index);

    // --- The registry: item class name -> kind category class --------------------------
    // Registers the family in its order: this class under "LIUnknownMedia", the four kinds,
    // then Recent Imports in place of this class. Idempotent.
    static void initializeClasses();
    static const LIFixedCategoryClass *fixedCategorySubclassForMediaClassName(const QString &mediaClassName);
    // Every registered class, in registration order (a replaced entry keeps its place).
    static std::vector<const LIFixedCategoryClass *> fixedCategorySubclasses();

    static void declareKeys(platform::KeyTable<LIFixedCategory> &keys);
};

class LIBookFixedCategory : public LIFixedCategory {
    VQ_OBJECT(LIBookFixedCategory, LIFixedCategory, LIFixedCategoryKindClass<liBookFixedCategoryKind>)
};

class LIMovieFixedCategory : public LIFixedCategory {
    VQ_OBJECT(LIMovieFixedCategory, LIFixedCategory, LIFixedCategoryKindClass<liMovieFixedCategoryKind>)
};

class LIMusicFixedCategory : public LIFixedCategory {
    VQ_OBJECT(LIMusicFixedCategory, LIFixedCategory, LIFixedCategoryKindClass<liMusicFixedCategoryKind>)
};

class LIVideoGameFixedCategory : public LIFixedCategory {
    VQ_OBJECT(LIVideoGameFixedCategory, LIFixedCategory, LIFixedCategoryKindClass<liVideoGameFixedCategoryKind>)
};
