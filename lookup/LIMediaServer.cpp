#include "lookup/LIMediaServer.h"

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIFetchSpecification.h"
#include "model/LIMedia.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <cctype>
#include <mutex>
#include <optional>

VQ_DEFINE_CLASS(LIMediaServer)

namespace {

struct Registry {
    std::vector<const LIMediaServerClass *> classes;
    QStringList countryCodes;
    QHash<QString, const LIMediaServerClass *> classByCountry;
    QHash<QString, QString> timeZoneCountries;  // abbreviation -> system country code
    QHash<QString, QString> countryNames;       // shop country code -> localized name
};

void addTimeZones(QHash<QString, QString> &table, const char *country, std::initializer_list<const char *> zones)
{
    for (const char *zone : zones)
        table.insert(QString::fromLatin1(zone), QString::fromLatin1(country));
}

// Built at first use and never destroyed: workers read it until the process ends.
const Registry &registry()
{
    static const Registry *r = [] {
        auto *reg = new Registry;
        addTimeZones(reg->timeZoneCountries, "us",
                     {"ADT", "AKDT", "AKST", "AST", "CDT", "CST", "EDT", "EST", "HST", "MDT", "MST", "PDT", "PST",
                      "YDT", "YST"});
        addTimeZones(reg->timeZoneCountries, "gb",
                     {"BDT", "BST", "CEST", "CET", "EEST", "EET", "GMT", "MSD", "MSK", "NZDT", "NZST"});
        addTimeZones(reg->timeZoneCountries, "jp", {"AFT", "HKST", "JST"});
        addTimeZones(reg->timeZoneCountries, "de", {"UTC", "WEST", "WET"});
        const std::pair<const char *, const char *> names[] = {
            {"us", "United States"}, {"uk", "United Kingdom"}, {"jp", "Japan"},
            {"de", "Germany"},       {"fr", "France"},         {"ca", "Canada"},
        };
        for (const auto &[code, name] : names)
            reg->countryNames.insert(QString::fromLatin1(code), platform::localizedString(QString::fromLatin1(name)));
        // The concrete classes, listed: only these six are shop countries.
        const LIMediaServerClass *concrete[] = {
            &LIAmazonMediaXMLServer_US::staticClassObject(), &LIAmazonMediaXMLServer_UK::staticClassObject(),
            &LIAmazonMediaXMLServer_DE::staticClassObject(), &LIAmazonMediaXMLServer_JP::staticClassObject(),
            &LIAmazonMediaXMLServer_CA::staticClassObject(), &LIAmazonMediaXMLServer_FR::staticClassObject(),
        };
        for (const LIMediaServerClass *cls : concrete) {
            reg->classes.push_back(cls);
            const QString code = cls->countryCode();
            reg->countryCodes << code;
            reg->classByCountry.insert(code, cls);
        }
        return reg;
    }();
    return *r;
}

struct CountryState {
    std::mutex mutex;
    std::shared_ptr<LICountrySources> sources;
    std::optional<QString> defaultCountry;
    std::optional<QString> defaultLanguage;
};

CountryState &countryState()
{
    static auto *state = new CountryState;
    return *state;
}

std::shared_ptr<LICountrySources> currentSources()
{
    CountryState &state = countryState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.sources)
        state.sources = std::make_shared<LICountrySources>();
    return state.sources;
}

// A system country code as the shop's, when a registered shop has it.
QString registeredShopCountry(const QString &systemCode)
{
    if (systemCode.isEmpty())
        return {};
    const QString code = LIMedia::countryCodeForAppleCountryCode(systemCode.toLower());
    return registry().countryCodes.contains(code) ? code : QString();
}

}  // namespace

// ---- class object ----

QString LIMediaServerClass::countryCode() const
{
    platform::raiseAbstractMethod(QStringLiteral("countryCode"), className(), true);
}

QString LIMediaServerClass::language() const
{
    platform::raiseAbstractMethod(QStringLiteral("language"), className(), true);
}

QString LIMediaServerClass::displayHostname() const
{
    platform::raiseAbstractMethod(QStringLiteral("displayHostname"), className(), true);
}

bool LIMediaServerClass::providesGoodResultsForCountryCode(const QString &code) const
{
    return !code.isNull() && code == countryCode();
}

bool LIMediaServerClass::providesGoodResultsForLanguage(const QString &language) const
{
    return !language.isNull() && language == this->language();
}

std::shared_ptr<LIMediaServer> LIMediaServerClass::makeServer() const
{
    return std::dynamic_pointer_cast<LIMediaServer>(createInstance());
}

// ---- the system's sources ----

LICountrySources::~LICountrySources() = default;

namespace {

// The territory of a locale name such as "de_DE.UTF-8@euro": "DE"; none for "C", "POSIX" or a
// name without one ("de").
QString territoryOfLocaleName(const QByteArray &name)
{
    QByteArray base = name;
    for (char stop : {'.', '@'}) {
        const qsizetype at = base.indexOf(stop);
        if (at >= 0)
            base.truncate(at);
    }
    const qsizetype underscore = base.indexOf('_');
    if (underscore < 0)
        return {};
    const QByteArray territory = base.mid(underscore + 1);
    if (territory.size() != 2 || !std::isalpha(static_cast<unsigned char>(territory[0])) ||
        !std::isalpha(static_cast<unsigned char>(territory[1])))
        return {};
    return QString::fromLatin1(territory).toUpper();
}

}  // namespace

QString LICountrySources::systemCountryCode() const
{
    // The country is where the user lives, which the regional settings say. QLocale::system()
    // takes its territory from LC_MESSAGES and LANGUAGE, the language of the interface, so an
    // English interface with German formats would count as the United States.
    for (const char *variable : {"LC_ALL", "LC_ADDRESS", "LC_MONETARY", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return territoryOfLocaleName(value);
    }
    return {};
}

QString LICountrySources::addressBookDefaultCountryCode() const
{
    return {};
}

QString LICountrySources::timeZoneAbbreviation() const
{
    return QTimeZone::systemTimeZone().abbreviation(QDateTime::currentDateTimeUtc());
}

QStringList LICountrySources::preferredLanguages() const
{
    return QLocale::system().uiLanguages();
}

// ---- registry ----

LIMediaServer::LIMediaServer() = default;
LIMediaServer::~LIMediaServer() = default;

std::vector<const LIMediaServerClass *> LIMediaServer::mediaServerClasses()
{
    return registry().classes;
}

QStringList LIMediaServer::countryCodes()
{
    return registry().countryCodes;
}

const LIMediaServerClass *LIMediaServer::mediaServerClassForCountryCode(const QString &code)
{
    if (code.isNull())
        return nullptr;
    return registry().classByCountry.value(code, nullptr);
}

QString LIMediaServer::defaultCountryCode()
{
    // The preference is taken as stored and never cached, so a change shows at once.
    const platform::Value chosen = platform::UserDefaults::standard().objectForKey(QStringLiteral("ImportCountryCode"));
    if (!chosen.isNil())
        return chosen.toString();
    CountryState &state = countryState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.defaultCountry)
            return *state.defaultCountry;
    }
    const std::shared_ptr<LICountrySources> sources = currentSources();
    QString code = registeredShopCountry(sources->systemCountryCode());
    if (code.isEmpty())
        code = registeredShopCountry(sources->addressBookDefaultCountryCode());
    if (code.isEmpty()) {
        const QString zoneCountry = registry().timeZoneCountries.value(sources->timeZoneAbbreviation());
        if (!zoneCountry.isEmpty())
            code = LIMedia::countryCodeForAppleCountryCode(zoneCountry);
    }
    if (code.isEmpty())
        code = QStringLiteral("us");
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.defaultCountry)
        state.defaultCountry = code;
    return *state.defaultCountry;
}

QString LIMediaServer::defaultLanguage()
{
    CountryState &state = countryState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.defaultLanguage)
            return *state.defaultLanguage;
    }
    const QStringList languages = currentSources()->preferredLanguages();
    QString language;
    if (!languages.isEmpty()) {
        // "en-GB" and "en_GB" name the language "en"; the C locale names none.
        const QString first = languages.first().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
        if (!first.isEmpty() && first != QLatin1String("C") && first != QLatin1String("POSIX"))
            language = first.toLower();
    }
    if (language.isEmpty()) {
        platform::log(
            QStringLiteral("Could not find value for AppleLanguages preference, defaulting language to \"en\""));
        language = QStringLiteral("en");
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.defaultLanguage)
        state.defaultLanguage = language;
    return *state.defaultLanguage;
}

void LIMediaServer::setCountrySources(std::shared_ptr<LICountrySources> sources)
{
    CountryState &state = countryState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.sources = std::move(sources);
    state.defaultCountry.reset();
    state.defaultLanguage.reset();
}

void LIMediaServer::resetCountryCaches()
{
    CountryState &state = countryState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.defaultCountry.reset();
    state.defaultLanguage.reset();
}

QString LIMediaServer::countryNameForCountryCode(const QString &code)
{
    const auto &names = registry().countryNames;
    auto it = names.constFind(code);
    return it == names.cend() ? QString() : *it;
}

int compareCountryCodesByCountryName(const QString &code, const QString &other)
{
    const int c = LIMediaServer::countryNameForCountryCode(code).compare(
        LIMediaServer::countryNameForCountryCode(other), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- one lookup ----

void LIMediaServer::fetch(const std::shared_ptr<LIFetchSpecification> &specification,
                          const std::shared_ptr<LIResultsList> &intoResultsArray)
{
    if (wasStopped())
        return;
    m_fetchSpecification = specification;
    m_results = intoResultsArray;
    fetch();
}

void LIMediaServer::fetch()
{
    platform::raiseAbstractMethod(QStringLiteral("fetch"), className(), false);
}

void LIMediaServer::hasResult(const platform::Dictionary &result)
{
    if (wasStopped())
        return;
    if (m_results)
        m_results->push_back(result);
    if (m_resultHandler)
        m_resultHandler(result);
}

void LIMediaServer::stopFetching()
{
    m_wasStopped.store(true);
    didStopFetching();
}

void LIMediaServer::setResultHandler(ResultHandler handler)
{
    m_resultHandler = std::move(handler);
}

void LIMediaServer::setValue(const platform::Value &value, const QString &key, platform::Dictionary &inResultDictionary)
{
    if (value.isNil())
        inResultDictionary.remove(key);
    else
        inResultDictionary.set(key, value);
}
