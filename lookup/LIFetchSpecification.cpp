#include "lookup/LIFetchSpecification.h"

#include "model/LIMedia.h"
#include "platform/foundation/Format.h"

VQ_DEFINE_CLASS(LIFetchSpecification)

namespace {

// A starting value counts only when present and not empty.
QString presentString(const platform::Value &v)
{
    if (v.isEmpty())
        return {};
    return v.toString();
}

}  // namespace

LIFetchSpecification::LIFetchSpecification() = default;

LIFetchSpecification::LIFetchSpecification(const platform::Dictionary &values) : m_originalValues(values) {}

std::shared_ptr<LIFetchSpecification> LIFetchSpecification::initWithDictionary(const platform::Dictionary &values)
{
    return std::make_shared<LIFetchSpecification>(values);
}

platform::Dictionary LIFetchSpecification::originalValues() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_originalValues;
}

platform::Value LIFetchSpecification::originalValueForKey(const QString &key) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_originalValues.value(key);
}

void LIFetchSpecification::setOriginalValue(const platform::Value &value, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (value.isNil())
        m_originalValues.remove(key);
    else
        m_originalValues.set(key, value);
}

int LIFetchSpecification::fetchType() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fetchType;
}

void LIFetchSpecification::setFetchType(int fetchType)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fetchType = fetchType;
}

QString LIFetchSpecification::mediumClass() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_mediumClass;
}

void LIFetchSpecification::setMediumClass(const QString &mediumClass)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_mediumClass = mediumClass;
}

bool LIFetchSpecification::triedSellerSiteLookup() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_triedSellerSiteLookup;
}

void LIFetchSpecification::setTriedSellerSiteLookup(bool tried)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_triedSellerSiteLookup = tried;
}

void LIFetchSpecification::getASIN(QString *asin, QString *ean) const
{
    const platform::Dictionary values = originalValues();
    QString foundASIN;
    QString foundEAN;
    const QString startASIN = presentString(values.value(QStringLiteral("asin")));
    if (!startASIN.isEmpty())
        foundASIN = LIMedia::amazonStringForUnknownNumericIdentifierString(startASIN);
    const QString startEAN = presentString(values.value(QStringLiteral("ean")));
    if (!startEAN.isEmpty())
        foundEAN = LIMedia::eanStringForUnknownNumericIdentifierString(startEAN);
    const QString numeric = presentString(values.value(QStringLiteral("numericIdentifier")));
    if (!numeric.isEmpty()) {
        if (foundASIN.isEmpty())
            foundASIN = LIMedia::amazonStringForUnknownNumericIdentifierString(numeric);
        const QString numericEAN = LIMedia::eanStringForUnknownNumericIdentifierString(numeric);
        if (!numericEAN.isEmpty())
            foundEAN = numericEAN;
    }
    if (asin)
        *asin = foundASIN.isEmpty() ? QString() : foundASIN;
    if (ean)
        *ean = foundEAN.isEmpty() ? QString() : foundEAN;
}

bool LIFetchSpecification::resultIsExactMatch(const platform::Dictionary &result) const
{
    const platform::Dictionary values = originalValues();
    for (const QString &key : exactMatchKeys()) {
        const platform::Value mine = values.value(key);
        const platform::Value theirs = result.value(key);
        if (mine.isEmpty() || theirs.isEmpty())
            continue;
        if (mine.isString() && theirs.isString())
            return mine.toString().compare(theirs.toString(), Qt::CaseInsensitive) == 0;
        return mine.isEqual(theirs);
    }
    return false;
}

QString LIFetchSpecification::description() const
{
    const platform::Dictionary values = originalValues();
    return platform::format(
        QStringLiteral("%@, type=%d, originalValues=%@"),
        {platform::Value(Object::description()), platform::Value(fetchType()), platform::Value(values)});
}

const QStringList &LIFetchSpecification::exactMatchKeys()
{
    static const auto *keys = new QStringList{QStringLiteral("asin"), QStringLiteral("ean"), QStringLiteral("upc"),
                                              QStringLiteral("numericIdentifier")};
    return *keys;
}
