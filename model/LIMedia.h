#pragma once

#include "model/LIMediaSlots.h"
#include "model/NSObject-KVOExtensions.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Uuid.h"

#include <QHash>
#include <QSet>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LILibraryInterface;
class LILoan;
class QPainter;
struct LIMediaLoadedCovers;
namespace platform {
struct Shadow;
}
class LIBorrowingUser;
class LIMedia;

// Flags in an item key's table entry, set from the class's null sets.
enum LIMediaKeyFlag : unsigned {
    LIKeyZeroIsNull = 0x1,
    LIKeyEmptyArrayIsNull = 0x2,
    LIKeyNumberOfMedia = 0x4,
    LIKeyAttribute = 0x8,
    LIKeySearch = 0x10,
};

// The class object of the items: the class methods that the kinds override.
class LIMediaClass : public platform::ClassDescriptor, public VQKeyNamingClass {
public:
    using ClassDescriptor::ClassDescriptor;

    // The persistent keys in their fixed order.
    virtual const QStringList &attributeKeys() const;
    virtual const QSet<QString> &attributeKeysWhereZeroIsNull() const;
    virtual const QSet<QString> &attributeKeysWhereEmptyArrayIsNull() const;
    // The keys whose text feeds the search words.
    virtual const QStringList &fieldsToSearch() const;
    // The kind's XML element name; null for the base class.
    virtual QString mediaSubclassXMLName() const { return {}; }
    // The key holding the kind's creator; null for the base class.
    virtual QString creatorKey() const { return {}; }

    // nil when value means "no value" for key, else value.
    platform::Value possiblySubstituteNullForValue(const platform::Value &value, const QString &key) const;

    QString humanReadableSubclassName() const;
    QString humanReadableNameForKey(const QString &key) const override;
    QString humanReadableMultipleValuesStringForKey(const QString &key) const;
    QString humanReadableNullStringForKey(const QString &key) const;
};

// Sets the flags of every key named in a class's tables (the complete sets of that class).
template <class T>
void applyKeyFlags(platform::KeyTable<T> &keys, const QStringList &attributeKeys, const QSet<QString> &zeroIsNull,
                   const QSet<QString> &emptyArrayIsNull, const QStringList &searchKeys)
{
    QSet<QString> all(attributeKeys.begin(), attributeKeys.end());
    all.unite(zeroIsNull).unite(emptyArrayIsNull);
    for (const QString &k : searchKeys)
        all.insert(k);
    all.insert(QStringLiteral("numberOfMedia"));
    for (const QString &k : all) {
        unsigned f = 0;
        if (attributeKeys.contains(k))
            f |= LIKeyAttribute;
        if (zeroIsNull.contains(k))
            f |= LIKeyZeroIsNull;
        if (emptyArrayIsNull.contains(k))
            f |= LIKeyEmptyArrayIsNull;
        if (searchKeys.contains(k))
            f |= LIKeySearch;
        if (k == QLatin1String("numberOfMedia"))
            f |= LIKeyNumberOfMedia;
        keys.flags(k, f);
    }
}

// A catalogue item. Product-code operations are static and stateless apart from one read-only
// table built on first use, so the lookup workers and the video scanner may call them from any thread.
// Every QString answer that is null stands for "no such form".
class LIMedia : public platform::Object {
    VQ_OBJECT(LIMedia, platform::Object, LIMediaClass)
public:
    static QString numericStringWithOnlyValidDigits(const QString &string);
    static QString eanStringForUnknownNumericIdentifierString(const QString &string);
    static QString upcStringForUnknownNumericIdentifierString(const QString &string);
    static QString shortUPCStringForUnknownNumericIdentifierString(const QString &string);
    static QString amazonStringForUnknownNumericIdentifierString(const QString &string);
    static QString addEANCheckDigitToString(const QString &string);
    static QString addUPCCheckDigitToString(const QString &string);
    static QString countryCodeForEANOrUPCString(const QString &string);
    static QString countryCodeForAppleCountryCode(const QString &countryCode);
    static bool matchesNumericIdentifierString(const QString &code, const QString &asin, const QString &ean,
                                               const QString &numericIdentifier);
    // The same tests against this item's own asin, ean and numericIdentifier (read by name).
    bool matchesNumericIdentifierString(const QString &code) const;

    // --- Class set-up and process-wide tables ----------------------------------------------
    // Builds the tables of the base class (idempotent). The kinds' own set-up calls it first.
    static void initializeClass();
    // Sets up LIMedia and the five kinds in the launch order. Idempotent.
    static void initializeAllKinds();
    // Enters a kind's XML element name (done by each kind's set-up).
    static void registerMediaSubclass(const QString &xmlName, const QString &className);
    // XML element name -> kind class name.
    static QHash<QString, QString> xmlElementNameToMediaSubclassNameDictionary();
    // The attribute key for an imported column heading, or a null QString.
    static QString keyForSynonym(const QString &heading);
    // The classes of the items in media.
    static QSet<const platform::ClassDescriptor *>
    mediaSubclassesRepresentedInMedia(const std::vector<std::shared_ptr<LIMedia>> &media);
    static const QSet<QString> &priceKeys();

    // Class operations through the class object (kinds override them there).
    static const QStringList &attributeKeys() { return staticClassObject().attributeKeys(); }
    static QString humanReadableNameForKey(const QString &key)
    {
        return staticClassObject().humanReadableNameForKey(key);
    }

    LIMedia();
    ~LIMedia() override;

    // --- Key-value coding ------------------------------------------------------------------
    // The central setter with undo enabled (bindings, key-value coding, undo and redo).
    void setValueForKey(const platform::Value &value, const QString &key) override;
    // The central setter: every change the user can see passes here.
    void setValue(const platform::Value &value, const QString &key, bool undoEnabled);
    void setValuesForKeysWithDictionary(const platform::Dictionary &values, bool undoEnabled);
    // Stores without undo, library notification, search words or metadata scheduling.
    void takeStoredValuesForKeysWithDictionary(const platform::Dictionary &values);
    void takeStoredValueForKey(const platform::Value &value, const QString &key) override;
    platform::Value valueForUndefinedKey(const QString &key) const override;
    void setValueForUndefinedKey(const platform::Value &value, const QString &key) override;
    void setNilValueForKey(const QString &key) override;
    // The value the central setter stores for nil.
    platform::Value nilValueForKey(const QString &key) const;

    platform::Value sortingValueForKey(const QString &key) const;
    // The entry of cls's key table that answers sortingValueForKey(key) (a marker read as
    // nil), so a sort over many items looks the key up once per class; null when only
    // sortingValueForKey can answer.
    static const platform::KeyEntry *sortingKeyEntry(const platform::ClassDescriptor &cls, const QString &key);
    // Whether reading entry of an item only reads that item's own fields (a field, a stored
    // value, or one of the sorting getters and creators, which fill no cache), so that items
    // not written meanwhile may be read on several threads at once.
    static bool sortingEntryReadsOnlyItem(const platform::KeyEntry &entry);
    QString titleForSorting() const;
    QString publisherForSorting() const;
    QString seriesForSorting() const;

    // --- Links -----------------------------------------------------------------------------
    LILibraryInterface *library() const { return m_nonretainedLibrary; }
    void setLibrary(LILibraryInterface *library);
    // The link alone: no metadata file, no cover hand-over (a placeholder being made, an item
    // read from the library file).
    void linkLibraryWithoutJoining(LILibraryInterface *library) { m_nonretainedLibrary = library; }
    LIMedia *parentMedium() const { return m_nonretainedParentMedium; }
    void setParentMedium(LIMedia *parent);
    LILibraryInterface *libraryOrParentsLibrary() const;

    // --- Identity --------------------------------------------------------------------------
    const platform::Uuid &identifier() const { return m_uuid; }
    void setIdentifier(const platform::Uuid &uuid) { m_uuid = uuid; }
    QString identifierString() const { return m_uuid.toString(); }
    bool isEqual(const platform::Object &other) const override;
    size_t hash() const override;
    QString description() const override;
    // A new item of the same class with a new UUID and the same attribute values.
    std::shared_ptr<LIMedia> copy() const;

    // --- Derived keys and small operations -------------------------------------------------
    int state() const { return m_state; }
    void setState(int state);
    // State 21, or 20 while a deep lookup's fetcher is set (the lookup folder keeps the fetchers
    // under "deepLookupFetcher", "deepLookupFetchSpecification" and "similarLookupFetcher").
    bool isLoading() const;
    virtual bool isAtSomeStageInLookupProcess() const;
    virtual QString numericIdentifier() const;
    virtual QString creator() const;
    virtual void setCreator(const QString &creator);
    virtual bool isDraggable() const { return true; }
    virtual int standardizedPhysicalFormat() const { return 0; }
    virtual QStringList fieldsToSearch() const { return classObject().fieldsToSearch(); }
    virtual void viewOnAmazonWorksOfSingleCreator();
    bool isOwned() const { return !m_isNotOwned; }
    bool isEmpty() const;
    QString bestKnownTitle() const;
    QString bestKnownTitleWithMediumType() const;
    const QSet<QString> &searchWords() const;
    platform::Value searchWordsValue() const;
    void openAssociatedURL() const;
    void unscheduleMetadataWrite();
    bool imageDoesNotExist() const { return m_imageDoesNotExist; }
    void setImageDoesNotExist(bool flag) { m_imageDoesNotExist = flag; }

    // --- Covers (LIMedia-CoverImage.cpp) ---------------------------------------------------
    // The shared art and the cover store; once per process, before any library is read.
    static void coverImageInitialize();
    static double maximumCoverHeightInPixelsAtScale(int scale);
    static QSizeF maximumRealWorldSize();
    // 3 JPEG with the JFIF marker, 4 PNG, 2 GIF, 255 anything else.
    static int imageFileTypeForData(const QByteArray &data);
    // Null when the item has no library (its own or its parent's) or no valid UUID.
    QString plainCoverImagePath() const;
    QString fancyCoverImagePathAtScale(int scale) const;
    QSizeF realWorldSize() const;
    QSizeF fancyCoverSizeAtScale(int scale) const;
    QSizeF scaledImageContentSizeForCoverImageMaximumHeightInPixels(double height) const;
    // The same for a real-world size already read.
    static QSizeF scaledImageContentSize(const QSizeF &inches, double height);
    platform::Value fancyCoverImageDataAtScale(int scale) const;
    platform::Value closestFancyCoverImageDataToScale(int scale, bool *isExactMatch);
    bool coverImageDoesNotAppearToExistButMayJustBeUnloaded() const { return m_imageDoesNotExist; }
    void forceLoadFancyCoverImageDataAtScale(int scale);
    void regenerateFancyCoverImages();
    void forceUIRedrawOfFancyCoverImage();
    // Draws the cover into rect of the painter's current frame (y-up unless isFlipped). The
    // lookup badge is left out when printing. Without an active painter nothing is drawn.
    void drawFancyCoverImageAtScale(QPainter *painter, int scale, const platform::Shadow *shadow, const QRectF &rect,
                                    bool isFlipped, bool *isExactMatch, bool printing = false);
    // The same drawn as one layer at the opacity alpha.
    void drawFancyCoverImageAtScale(QPainter *painter, int scale, const platform::Shadow *shadow, double alpha,
                                    const QRectF &rect, bool isFlipped, bool *isExactMatch, bool printing = false);
    LIMediaLoadedCovers &loadedCovers() const;

    // Text-size cache of the detail fields.
    void setSize(const QSizeF &size, const QString &attributeName, unsigned width);
    QSizeF sizeForAttributeName(const QString &attributeName, unsigned width) const;

    // --- Loan ------------------------------------------------------------------------------
    std::shared_ptr<LILoan> loan() const { return m_loan; }
    void setLoan(const std::shared_ptr<LILoan> &loan);
    // Stores the loan without undo, announcements or reports (a loan read from the file).
    void _setLoan(const std::shared_ptr<LILoan> &loan) { m_loan = loan; }
    platform::Value loanDueDate() const;
    void setLoanDueDate(const platform::Value &date);
    std::shared_ptr<LIBorrowingUser> loanBorrower() const;
    void setLoanBorrower(const std::shared_ptr<LIBorrowingUser> &borrower);
    QString loanBorrowerRecord() const;
    void setLoanBorrowerRecord(const QString &personUniqueID);
    void loanDidChange();

    // --- Special setters (reached by name through the central setter) ----------------------
    void setTitle(const QString &title);
    void setNumberInSeries(int number);
    void setAsin(const QString &asin);
    void setFormat(const QString &format);
    void setEan(const QString &ean);
    QString upc() const;
    void setUpc(const QString &upc);
    void setLabel(const platform::Value &label);
    void setMediaDescriptionHTML(const platform::Value &html);
    void setAssociatedURL(const QString &url);
    platform::Value mediaDescriptionHTML() const;
    platform::Value plainCoverImageData() const;
    void setPlainCoverImageData(const platform::Value &data);
    platform::Value realWorldSizeInInches() const;
    platform::Value fancyCoverImageDataSmall() const;
    platform::Value fancyCoverImageDataMedium() const;
    platform::Value fancyCoverImageDataLarge() const;

    static void declareKeys(platform::KeyTable<LIMedia> &keys);

protected:
    // The library file's writer reads values through their entries, as valueForKey does.
    friend class LIMediaXML;
    platform::Value filterValueForKey(const QString &key, const platform::KeyEntry &entry,
                                      platform::Value value) const override;
    // Announces the change of `creator` around storing a creator text.
    void storeCreatorText(QString &field, const QString &value);
    mutable int m_cachedPhysicalFormatFromFormatString = -1;

    // The slots of the rarely set attributes; the kinds number theirs from FirstKindSlot.
    enum Slot : unsigned {
        SlotFullTitle,
        SlotSeries,
        SlotEdition,
        SlotFormat,
        SlotGenre,
        SlotCurrentValue,
        SlotLanguage,
        SlotMediaDescription,
        SlotNumericIdentifier,
        SlotAsin,
        SlotCountryCode,
        SlotPublishDate,
        SlotBuyPrice,
        SlotNotes,
        SlotLocation,
        SlotCondition,
        SlotOwner,
        SlotAssociatedURL,
        SlotSimilarProducts,
        SlotDownloadedMedia,
        SlotOriginalDownloadedValuesDictionary,
        SlotDeepLookupFetcher,
        SlotDeepLookupFetchSpecification,
        SlotSimilarLookupFetcher,
        SlotPlainCoverDataNotStoredUntilUsed,
        FirstKindSlot,
    };
    const platform::Value &slotValue(unsigned slot) const { return m_slots.value(slot); }
    QString slotString(unsigned slot) const { return m_slots.string(slot); }
    void setSlotValue(unsigned slot, platform::Value value) { m_slots.set(slot, std::move(value)); }
    void setSlotString(unsigned slot, const QString &s) { m_slots.setString(slot, s); }
    // Declares key as a field of type M (QString or platform::Value) kept in slot.
    template <class M, class T>
    static void declareSlotField(platform::KeyTable<T> &keys, const QString &key, unsigned slot)
    {
        keys.template field<M>(
            key, [slot](const LIMedia &m) -> const platform::Value * { return m.m_slots.find(slot); },
            [slot](LIMedia &m, platform::Value v) { m.m_slots.set(slot, std::move(v)); });
    }

private:
    // The key table's getter of `bestAvailableTitleDuringLoading` and storers of `format` and
    // `ean`; the word set's rebuild; the identifier forms without conversion.
    QString _bestAvailableTitleDuringLoading() const;
    void _refreshSearchWords();
    void _setFormat(const QString &format);
    void _setEan(const QString &ean);
    static QString _eanStringForUnknownNumericIdentifierStringNoConvert(const QString &string);
    static QString _upcStringForUnknownNumericIdentifierStringNoConvert(const QString &string);

    void storeHeldCover();
    platform::UndoManager *libraryUndoManager() const;

    LILibraryInterface *m_nonretainedLibrary = nullptr;
    LIMedia *m_nonretainedParentMedium = nullptr;
    platform::Uuid m_uuid;
    int m_state = -1;
    int m_scanningError = 0;
    double m_lastLookupTime = 0;
    double m_creationTime = 0;
    // The attributes nearly every item sets are members; the others live in m_slots.
    QString m_title, m_ean, m_price, m_publisher;
    int m_numberInSeries = 0;
    int m_numberOfMedia = 1;
    float m_netRating = 0;
    float m_boxHeightInInches = 0, m_boxLengthInInches = 0, m_boxWidthInInches = 0;
    float m_boxWeightInPounds = 0;
    float m_rating = 0;
    float m_searchRelevance = 0;
    bool m_rare = false;
    bool m_used = false, m_signedItem = false, m_hasExperienced = false;
    bool m_isNotOwned = false;
    bool m_imageDoesNotExist = false;
    bool m_batchModeAdditionSoDoNotDoFeedback = false;
    platform::Value m_purchaseDate;
    LIMediaSlots m_slots;
    std::shared_ptr<LILoan> m_loan;
    std::unique_ptr<QHash<QString, QHash<unsigned, QSizeF>>> m_sizesForWidthsForAttributeNames;
    mutable std::unique_ptr<QSet<QString>> m_searchWords;
    mutable std::shared_ptr<LIMediaLoadedCovers> m_loadedCovers;
};
