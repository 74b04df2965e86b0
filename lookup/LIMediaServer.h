#pragma once

// The abstract product-data server. Its class side is the process-wide registry of the
// concrete server classes and answers the country questions of the whole program; an
// instance serves one lookup for one fetcher.

#include "platform/foundation/Object.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LIFetchSpecification;
class LIMediaServer;

// The result dictionaries of one lookup, shared by all its servers (one worker thread).
using LIResultsList = std::vector<platform::Dictionary>;

// The class object of a server class: its class methods.
class LIMediaServerClass : public platform::ClassDescriptor {
public:
    using ClassDescriptor::ClassDescriptor;

    // Abstract here: raise "Method +%@ in class %@ is abstract".
    virtual QString countryCode() const;
    virtual QString language() const;
    virtual QString displayHostname() const;

    // NO for a null code.
    bool providesGoodResultsForCountryCode(const QString &code) const;
    bool providesGoodResultsForLanguage(const QString &language) const;

    // A new server of this class, nullptr when it cannot be made.
    std::shared_ptr<LIMediaServer> makeServer() const;
};

// Where the country and language choice reads the system. The program uses the system's own;
// tests install their own answers.
class LICountrySources {
public:
    virtual ~LICountrySources();
    // ISO 3166 code of the system's region ("GB"), empty when none is set.
    virtual QString systemCountryCode() const;
    // The address book's default country, empty when there is none (no address book yet).
    virtual QString addressBookDefaultCountryCode() const;
    // The system's time-zone abbreviation now ("CET").
    virtual QString timeZoneAbbreviation() const;
    // The user's preferred languages, most preferred first ("en-GB").
    virtual QStringList preferredLanguages() const;
};

class LIMediaServer : public platform::Object {
    VQ_OBJECT(LIMediaServer, platform::Object, LIMediaServerClass)
public:
    static inline const QString HasNewResultNotification = QStringLiteral("LIMediaServerHasNewResult");

    LIMediaServer();
    ~LIMediaServer() override;

    // ---- the registry (any thread) ----
    // The registered concrete classes, in registry order.
    static std::vector<const LIMediaServerClass *> mediaServerClasses();
    static QStringList countryCodes();
    // nullptr for a null or unknown code.
    static const LIMediaServerClass *mediaServerClassForCountryCode(const QString &code);

    // ---- country and language (main thread) ----
    static QString defaultCountryCode();
    static QString defaultLanguage();
    // Null for a code outside the six.
    static QString countryNameForCountryCode(const QString &code);
    // Null images for unknown codes.
    static QImage flagImageForCountryCode(const QString &code);
    static QImage loadingFlagImageForCountryCode(const QString &code);
    // nullptr restores the system's sources. Also forgets the cached country and language.
    static void setCountrySources(std::shared_ptr<LICountrySources> sources);
    // Forgets the cached default country and default language (each test starts afresh).
    static void resetCountryCaches();

    // ---- one lookup (the worker thread) ----
    // Does nothing when stopped; else keeps both and runs fetch().
    virtual void fetch(const std::shared_ptr<LIFetchSpecification> &specification,
                       const std::shared_ptr<LIResultsList> &intoResultsArray);
    // The server's own work. Abstract here.
    virtual void fetch();

    // Appends the result to the shared list and hands it to the result handler, unless stopped.
    void hasResult(const platform::Dictionary &result);
    // Any thread; never cleared.
    void stopFetching();
    bool wasStopped() const { return m_wasStopped.load(); }

    // The fetcher's worker hears each result here, synchronously on the worker thread.
    using ResultHandler = std::function<void(const platform::Dictionary &)>;
    void setResultHandler(ResultHandler handler);

    std::shared_ptr<LIFetchSpecification> fetchSpecification() const { return m_fetchSpecification; }
    std::shared_ptr<LIResultsList> results() const { return m_results; }

    // Sets the value under key, or removes the key for a nil value.
    static void setValue(const platform::Value &value, const QString &key, platform::Dictionary &inResultDictionary);

protected:
    // Called by stopFetching, on the thread that stops (the request in flight ends here).
    virtual void didStopFetching() {}

private:
    std::shared_ptr<LIFetchSpecification> m_fetchSpecification;
    std::shared_ptr<LIResultsList> m_results;
    ResultHandler m_resultHandler;
    std::atomic<bool> m_wasStopped{false};
};

// The ordering of two country codes by their localized country names (case-sensitive).
int compareCountryCodesByCountryName(const QString &code, const QString &other);
