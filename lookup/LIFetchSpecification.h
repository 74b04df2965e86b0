#pragma once

// What a lookup asks for. Read on the main thread while its worker may add values, so every
// read and change of its values goes through one lock; accessors answer copies.

#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>

#include <mutex>

class LIFetchSpecification : public platform::Object {
    VQ_OBJECT(LIFetchSpecification, platform::Object, platform::ClassDescriptor)
public:
    enum FetchType { Exact = 0, Fuzzy = 1, Similar = 2 };

    LIFetchSpecification();
    // Fetch type Exact, kind "LIUnknownMedia", a copy of the values.
    explicit LIFetchSpecification(const platform::Dictionary &values);
    static std::shared_ptr<LIFetchSpecification> initWithDictionary(const platform::Dictionary &values);

    platform::Dictionary originalValues() const;
    platform::Value originalValueForKey(const QString &key) const;
    // nil removes the key.
    void setOriginalValue(const platform::Value &value, const QString &key);

    int fetchType() const;
    void setFetchType(int fetchType);
    // The item class the lookup is for, by class name.
    QString mediumClass() const;
    void setMediumClass(const QString &mediumClass);
    bool triedSellerSiteLookup() const;
    void setTriedSellerSiteLookup(bool tried);

    // The ASIN and EAN forms of the starting values; each filled only when passed, and left
    // null when there is none.
    void getASIN(QString *asin, QString *ean) const;
    // The first exact-match key both sides hold decides.
    bool resultIsExactMatch(const platform::Dictionary &result) const;

    QString description() const override;

    // asin, ean, upc, numericIdentifier.
    static const QStringList &exactMatchKeys();

private:
    mutable std::mutex m_lock;
    int m_fetchType = Exact;
    QString m_mediumClass = QStringLiteral("LIUnknownMedia");
    platform::Dictionary m_originalValues;
    bool m_triedSellerSiteLookup = false;
};
