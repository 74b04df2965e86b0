#include "lookup/LIMedia-DownloadingAndLookups.h"

#include "lookup/LISpeechSynthesizer.h"
#include "model/LIIncomingCategory.h"
#include "model/LILibrary.h"
#include "model/LILibraryFileServices.h"
#include "model/LIMediaServices.h"
#include "model/LIMediaXML.h"
#include "model/UndoRegistrationOff.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Workspace.h"

#include <algorithm>
#include <optional>

using platform::Dictionary;
using platform::Value;
using platform::ValueArray;

namespace {

const QString kState = QStringLiteral("state");
const QString kDeepFetcher = QStringLiteral("deepLookupFetcher");
const QString kDeepSpec = QStringLiteral("deepLookupFetchSpecification");
const QString kSimilarFetcher = QStringLiteral("similarLookupFetcher");
const QString kDownloadedMedia = QStringLiteral("downloadedMedia");
const QString kSimilarProducts = QStringLiteral("similarProducts");
const QString kOriginalValues = QStringLiteral("originalDownloadedValuesDictionary");
const QString kNoFeedback = QStringLiteral("batchModeAdditionSoDoNotDoFeedback");

using Lookups = LIMediaDownloadingAndLookups;

std::shared_ptr<LIMedia> sharedItem(LIMedia &item)
{
    return std::static_pointer_cast<LIMedia>(item.shared_from_this());
}

// The item's end of a fetcher: it owns the item for as long as the fetcher lives.
class ItemDelegate : public LIMediaDataFetcherDelegate {
public:
    explicit ItemDelegate(std::shared_ptr<LIMedia> item) : m_item(std::move(item)) {}
    void downloadStartedForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &spec) override
    {
        Lookups::downloadStartedForFetchSpecification(*m_item, spec);
    }
    void downloadReturnedMediumDictionary(const Dictionary &result,
                                          const std::shared_ptr<LIFetchSpecification> &spec) override
    {
        Lookups::downloadReturnedMediumDictionary(*m_item, result, spec);
    }
    void downloadCompleteForFetchSpecification(const std::shared_ptr<LIFetchSpecification> &spec) override
    {
        Lookups::downloadCompleteForFetchSpecification(*m_item, spec);
    }

private:
    std::shared_ptr<LIMedia> m_item;
};

// Keys the lookup keeps on the item: announced, never undoable, no change of the library.
void storeAnnounced(LIMedia &item, const QString &key, const Value &value)
{
    item.willChangeValueForKey(key);
    item.takeStoredValueForKey(value, key);
    item.didChangeValueForKey(key);
}

void setWithoutUndo(LIMedia &item, const QString &key, const Value &value)
{
    item.setValue(value, key, false);
}

bool isLoadingWith(int state, bool hasDeepFetcher)
{
    return state == 21 || (state == 20 && hasDeepFetcher);
}

bool isAtSomeStage(const LIMedia &item, int state)
{
    // The placeholder kind is always at some stage (its own answer); the others by the state.
    if (item.className() == QLatin1String("LIUnknownMedia"))
        return true;
    return state == -1 || state == 20 || state == 21 || state == 30;
}

platform::UndoManager *undoManagerOf(const LIMedia &item)
{
    LILibraryInterface *library = item.libraryOrParentsLibrary();
    return library ? library->undoManager() : nullptr;
}

LILibrary *libraryOf(const LIMedia &item)
{
    return dynamic_cast<LILibrary *>(item.libraryOrParentsLibrary());
}

// A result of another kind replaces the item when the lookup ends, in a later pass than the one
// that started it. The replacement registers nothing of its own; instead the lookup's undo step
// puts the item back in its successor's place, before its snapshot is loaded into it, so undoing
// "Find Item on ..." is one step whether or not the kind changed. Redo puts the successor back.
void registerPutBackIfReplaced(LIMedia &item, platform::UndoManager &undo)
{
    const std::shared_ptr<LIMedia> self = sharedItem(item);
    LILibrary *library = libraryOf(item);
    if (!self || !library)
        return;
    const std::weak_ptr<platform::Object> libraryAlive = library->weak_from_this();
    undo.registerUndo(self, [self, library, libraryAlive] {
        if (!libraryAlive.lock() || self->library() == library)
            return;
        if (const std::shared_ptr<LIMedia> successor = library->mediaWithIdentifier(self->identifier()))
            library->replaceItem(successor, self);
    });
}

void forceUIRedrawOfFancyCoverImage(LIMedia &item)
{
    if (LICoverStore *covers = LIMediaServices::coverStore())
        covers->redrawPlaceholderCover(item);
}

void say(LIMedia &item, const QString &text, const QString &voice)
{
    LISpeechSynthesizer *synthesizer = LISpeechSynthesizer::shared();
    const bool oneShot = item.valueForKey(kNoFeedback).toBool();
    if (oneShot || (synthesizer && synthesizer->isSpeaking())) {
        item.takeStoredValueForKey(Value(false), kNoFeedback);
        return;
    }
    if (!synthesizer || text.isEmpty() ||
        platform::UserDefaults::standard().boolForKey(QStringLiteral("LILibraryDoNotSpeakPreference")))
        return;
    // The named voice where the engine has it, else its own default.
    synthesizer->setVoice(synthesizer->voiceNames().contains(voice) ? voice : QString());
    synthesizer->say(text);
}

std::vector<std::shared_ptr<LIMedia>> itemsOf(const Value &list)
{
    std::vector<std::shared_ptr<LIMedia>> out;
    if (!list.isArray())
        return out;
    for (const Value &v : list.array())
        if (auto m = v.objectAs<LIMedia>())
            out.push_back(std::move(m));
    return out;
}

Value listValue(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    if (items.empty())
        return Value();
    ValueArray array;
    for (const auto &m : items)
        array.push_back(Value(m));
    return Value(std::move(array));
}

// Starting a lookup: the fetch specification is kept first, then the state, whose setter starts the fetcher.
void scheduleDeepLookup(LIMedia &item, const Dictionary &values, int fetchType)
{
    if (auto running = Lookups::deepLookupFetcher(item))
        running->stop();
    auto spec = LIFetchSpecification::initWithDictionary(values);
    spec->setMediumClass(item.className());
    spec->setFetchType(fetchType);
    storeAnnounced(item, kDeepSpec, Value(spec));
    if (spec->originalValueForKey(kState).isNil())
        spec->setOriginalValue(Value(item.state()), kState);
    if (item.isLoading())
        item.takeStoredValueForKey(Value(-1), kState);
    setWithoutUndo(item, kState, Value(21));
    item.unscheduleMetadataWrite();
}

void startDeepLookup(LIMedia &item)
{
    if (item.state() != 21)
        platform::raiseInternalInconsistency(
            __FILE__, __LINE__,
            QStringLiteral("Performing deep lookup on a medium which is not in the correct state!"));
    const std::shared_ptr<LIFetchSpecification> spec = Lookups::deepLookupFetchSpecification(item);
    if (!spec)
        platform::raiseInternalInconsistency(
            __FILE__, __LINE__, QStringLiteral("Cannot perform deep lookup without a fetch specification!"));
    const QString country = item.valueForKey(QStringLiteral("countryCode")).toString();
    if (spec->originalValueForKey(QStringLiteral("countryCode")).isNil() && !country.isEmpty())
        spec->setOriginalValue(Value(country), QStringLiteral("countryCode"));
    auto fetcher =
        LIMediaDataFetcher::scheduleLookupForFetchSpecification(spec, std::make_shared<ItemDelegate>(sharedItem(item)));
    storeAnnounced(item, kDeepFetcher, fetcher ? Value(fetcher) : Value());
}

QString text(const LIMedia &item, const char *key)
{
    return item.valueForKey(QString::fromLatin1(key)).toString();
}

// The hooks the model calls.
class Hooks : public LILookupHooks {
public:
    void mediaDidChangeState(LIMedia &, int) override {}
    bool setState(LIMedia &media, int state) override
    {
        Lookups::setState(media, state);
        return true;
    }
    void viewWorksOfSingleCreator(LIMedia &media, const QString &creatorKey, const QString &creator) override
    {
        const LIAmazonMediaServerClass *cls = Lookups::preferredMediaServerClass(media);
        if (!cls || creator.isEmpty())
            return;
        QUrl url;
        if (creatorKey == QLatin1String("author"))
            url = cls->urlToViewBooksOnAmazonWithAuthor(creator);
        else if (creatorKey == QLatin1String("artist"))
            url = cls->urlToViewMusicOnAmazonWithArtist(creator);
        else if (creatorKey == QLatin1String("director"))
            url = cls->urlToViewMoviesOnAmazonWithDirector(creator);
        else if (creatorKey == QLatin1String("developer"))
            url = cls->urlToViewGamesOnAmazonWithDeveloper(creator);
        if (!url.isEmpty())
            platform::Workspace::openSafely(url);
    }
};

// The library file's lookup calls; the rest stays with the services installed before.
class LibraryFileLookups : public LILibraryFileServices {
public:
    explicit LibraryFileLookups(LILibraryFileServices *previous) : m_previous(previous) {}
    std::shared_ptr<LIBorrowingUser> makeBorrower(const LILibraryFileBorrower &record, LILibrary &library) override
    {
        return m_previous->makeBorrower(record, library);
    }
    LILibraryFileBorrower borrowerRecord(const LIBorrowingUser &borrower) override
    {
        return m_previous->borrowerRecord(borrower);
    }
    std::vector<std::shared_ptr<LIBorrowingUser>> defaultBorrowers(LILibrary &library) override
    {
        return m_previous->defaultBorrowers(library);
    }
    void prepareMetadataFiles() override { m_previous->prepareMetadataFiles(); }
    QString metadataFilesDirectory() override { return m_previous->metadataFilesDirectory(); }
    bool isLoading(const LIMedia &item) override { return item.isLoading(); }
    void downloadNewDetailsUsingBestMethod(LIMedia &item) override { Lookups::downloadNewDetailsUsingBestMethod(item); }
    void scheduleCalendarCheck(LILibrary &library, std::optional<double> date) override
    {
        m_previous->scheduleCalendarCheck(library, date);
    }
    bool syncServiceIsAvailable() override { return m_previous->syncServiceIsAvailable(); }
    void startCalendarClient(LILibrary &library) override { m_previous->startCalendarClient(library); }
    void searchAndAddIPodCategories(LILibrary &library) override { m_previous->searchAndAddIPodCategories(library); }
    void observeApplicationAndVolumes(LILibrary &library) override
    {
        m_previous->observeApplicationAndVolumes(library);
    }

private:
    LILibraryFileServices *m_previous;
};

}  // namespace

// ---- speech ----

namespace {
struct SpeechState {
    LISpeechSynthesizer::Factory factory;
    std::unique_ptr<LISpeechSynthesizer> synthesizer;
    bool made = false;
};
SpeechState &speechState()
{
    static auto *state = new SpeechState;
    return *state;
}
}  // namespace

void LISpeechSynthesizer::setFactory(Factory factory)
{
    SpeechState &s = speechState();
    s.factory = std::move(factory);
    s.synthesizer.reset();
    s.made = false;
}

LISpeechSynthesizer *LISpeechSynthesizer::shared()
{
    SpeechState &s = speechState();
    if (!s.made) {
        s.made = true;
        if (s.factory)
            s.synthesizer = s.factory();
    }
    return s.synthesizer.get();
}

// ---- set-up ----

void LIMediaDownloadingAndLookups::install()
{
    static const bool done = [] {
        static Hooks hooks;
        LIMediaServices::setLookupHooks(&hooks);
        LIMediaXML::setCancelAllLookupsHandler([](LIMedia &item) { cancelAllLookups(item); });
        static LibraryFileLookups services(&LILibraryFileServices::current());
        LILibraryFileServices::setCurrent(&services);
        return true;
    }();
    (void)done;
}

// ---- the state ----

void LIMediaDownloadingAndLookups::setState(LIMedia &item, int state)
{
    const int old = item.state();
    if (state == old)
        return;
    const bool hasDeepFetcher = !item.valueForKey(kDeepFetcher).isNil();
    const bool wasLoading = isLoadingWith(old, hasDeepFetcher);
    const bool wasAtSomeStage = isAtSomeStage(item, old);
    const bool willLoad = isLoadingWith(state, hasDeepFetcher);
    const bool willBeAtSomeStage = isAtSomeStage(item, state);
    platform::UndoManager *undo = undoManagerOf(item);
    // The snapshot is of the item before the change: undoing gives it back as it was.
    if (!wasLoading && willLoad && undo && item.library()) {
        LIMediaXML::addCurrentXMLTreeToUndoManager(item, undo);
        registerPutBackIfReplaced(item, *undo);
    }

    item.takeStoredValueForKey(Value(state), kState);
    if (state == 99)
        setWithoutUndo(item, kDownloadedMedia, Value());

    const bool stageChanged = wasAtSomeStage != willBeAtSomeStage;
    const bool loadingChanged = wasLoading != willLoad;
    if (stageChanged || loadingChanged) {
        item.willChangeValueForKey(QStringLiteral("numericIdentifier"));
        item.didChangeValueForKey(QStringLiteral("numericIdentifier"));
    }
    if (stageChanged)
        if (LILibrary *library = libraryOf(item))
            if (const auto &recent = library->incomingCategory())
                recent->updateItemsIfNecessary();
    if (loadingChanged) {
        item.willChangeValueForKey(QStringLiteral("isLoading"));
        if (willLoad) {
            if (undo && undo->isUndoing())
                item.takeStoredValueForKey(Value(99), kState);
            else if (deepLookupFetchSpecification(item))
                startDeepLookup(item);
            else
                downloadNewDetailsUsingBestMethod(item);
        } else if (state != 20) {
            if (auto fetcher = deepLookupFetcher(item))
                fetcher->stop();
        }
        item.didChangeValueForKey(QStringLiteral("isLoading"));
    }
    forceUIRedrawOfFancyCoverImage(item);
}

// ---- starting and stopping ----

void LIMediaDownloadingAndLookups::downloadNewDetailsUsingBestMethod(LIMedia &item)
{
    if (!item.valueForKey(QStringLiteral("asin")).isNilOrNull())
        downloadNewDetailsUsingASIN(item);
    else if (!item.valueForKey(QStringLiteral("ean")).isNilOrNull())
        downloadNewDetailsUsingEAN(item);
    else if (!item.numericIdentifier().isNull())
        downloadNewDetailsUsingUnknownNumericIdentifier(item);
    else if (!item.valueForKey(QStringLiteral("title")).isNilOrNull() || !item.creator().isNull())
        downloadNewDetailsUsingTitle(item);
}

void LIMediaDownloadingAndLookups::downloadNewDetailsUsingASIN(LIMedia &item)
{
    const QString asin = text(item, "asin");
    if (!asin.isEmpty())
        scheduleDeepLookup(item, {{QStringLiteral("asin"), Value(asin)}}, LIFetchSpecification::Exact);
}

void LIMediaDownloadingAndLookups::downloadNewDetailsUsingEAN(LIMedia &item)
{
    const QString ean = text(item, "ean");
    if (!ean.isEmpty())
        scheduleDeepLookup(item, {{QStringLiteral("ean"), Value(ean)}}, LIFetchSpecification::Exact);
}

void LIMediaDownloadingAndLookups::downloadNewDetailsUsingUnknownNumericIdentifier(LIMedia &item)
{
    const QString code = item.numericIdentifier();
    if (code.isEmpty())
        return;
    const QString asin = LIMedia::amazonStringForUnknownNumericIdentifierString(code);
    if (!asin.isEmpty()) {
        scheduleDeepLookup(item, {{QStringLiteral("asin"), Value(asin)}}, LIFetchSpecification::Exact);
        return;
    }
    const QString ean = LIMedia::eanStringForUnknownNumericIdentifierString(code);
    if (!ean.isEmpty())
        scheduleDeepLookup(item, {{QStringLiteral("ean"), Value(ean)}}, LIFetchSpecification::Exact);
}

void LIMediaDownloadingAndLookups::downloadNewDetailsUsingTitle(LIMedia &item)
{
    const QString title = text(item, "title");
    const QString creator = item.creator();
    if (title.isEmpty() && creator.isEmpty())
        return;
    Dictionary values;
    if (!title.isEmpty())
        values.set(QStringLiteral("title"), Value(title));
    if (!creator.isEmpty())
        values.set(QStringLiteral("creator"), Value(creator));
    scheduleDeepLookup(item, values, LIFetchSpecification::Fuzzy);
}

void LIMediaDownloadingAndLookups::downloadSimilarItemsUsingASIN(LIMedia &item)
{
    const QString asin = text(item, "asin");
    if (asin.isEmpty())
        return;
    if (auto running = similarLookupFetcher(item)) {
        running->stop();
        storeAnnounced(item, kSimilarFetcher, Value());
    }
    auto spec = LIFetchSpecification::initWithDictionary({{QStringLiteral("asin"), Value(asin)}});
    spec->setMediumClass(item.className());
    spec->setFetchType(LIFetchSpecification::Similar);
    const QString country = text(item, "countryCode");
    if (!country.isEmpty())
        spec->setOriginalValue(Value(country), QStringLiteral("countryCode"));
    auto fetcher =
        LIMediaDataFetcher::scheduleLookupForFetchSpecification(spec, std::make_shared<ItemDelegate>(sharedItem(item)));
    storeAnnounced(item, kSimilarFetcher, fetcher ? Value(fetcher) : Value());
}

std::shared_ptr<LIMedia> LIMediaDownloadingAndLookups::duplicateInLibraryAndDownloadNewDetailsUsingASIN(LIMedia &item)
{
    std::shared_ptr<LIMedia> copy = item.copy();
    LILibrary *library = libraryOf(item);
    if (!copy || !library)
        return nullptr;
    library->addItemsFromArray({copy});
    if (!copy->library())
        return nullptr;
    downloadNewDetailsUsingASIN(*copy);
    return copy;
}

void LIMediaDownloadingAndLookups::cancelAllLookups(LIMedia &item)
{
    if (auto deep = deepLookupFetcher(item)) {
        deep->stop();
        storeAnnounced(item, kDeepFetcher, Value());
    }
    if (auto similar = similarLookupFetcher(item)) {
        similar->stop();
        storeAnnounced(item, kSimilarFetcher, Value());
    }
}

// ---- inspecting ----

std::shared_ptr<LIMediaDataFetcher> LIMediaDownloadingAndLookups::deepLookupFetcher(const LIMedia &item)
{
    return item.valueForKey(kDeepFetcher).objectAs<LIMediaDataFetcher>();
}

std::shared_ptr<LIFetchSpecification> LIMediaDownloadingAndLookups::deepLookupFetchSpecification(const LIMedia &item)
{
    return item.valueForKey(kDeepSpec).objectAs<LIFetchSpecification>();
}

std::shared_ptr<LIMediaDataFetcher> LIMediaDownloadingAndLookups::similarLookupFetcher(const LIMedia &item)
{
    return item.valueForKey(kSimilarFetcher).objectAs<LIMediaDataFetcher>();
}

const LIAmazonMediaServerClass *LIMediaDownloadingAndLookups::preferredMediaServerClass(const LIMedia &item)
{
    QString country = text(item, "countryCode");
    if (country.isEmpty())
        country = LIMediaServer::defaultCountryCode();
    return dynamic_cast<const LIAmazonMediaServerClass *>(LIMediaServer::mediaServerClassForCountryCode(country));
}

int LIMediaDownloadingAndLookups::compareCreationTimeWithMedium(const LIMedia &a, const LIMedia &b)
{
    const double ta = a.valueForKey(QStringLiteral("creationTime")).toDouble();
    const double tb = b.valueForKey(QStringLiteral("creationTime")).toDouble();
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

QString LIMediaDownloadingAndLookups::displayHostname(const LIMedia &item)
{
    const LIAmazonMediaServerClass *cls = preferredMediaServerClass(item);
    return cls ? cls->displayHostname() : QString();
}

QString LIMediaDownloadingAndLookups::displayHostnameForMedia(const std::vector<std::shared_ptr<LIMedia>> &media)
{
    // An item of a country without a shop has no host, which differs from every other one.
    std::optional<QString> shared;
    for (const auto &m : media) {
        const QString host = displayHostname(*m);
        if (!shared)
            shared = host;
        else if (host != *shared)
            return platform::localizedString(QStringLiteral("Amazon"));
    }
    return shared ? *shared : platform::localizedString(QStringLiteral("Amazon"));
}

void LIMediaDownloadingAndLookups::setUndoActionForLookupOfItems(const std::vector<std::shared_ptr<LIMedia>> &items,
                                                                 platform::UndoManager *withUndoManager)
{
    if (items.empty() || !withUndoManager)
        return;
    const QString fmt = items.size() == 1 ? platform::localizedString(QStringLiteral("Find Item on %@"))
                                          : platform::localizedString(QStringLiteral("Find Multiple Items on %@"));
    withUndoManager->setActionName(platform::format(fmt, {Value(displayHostnameForMedia(items))}));
}

// ---- the fetcher's messages ----

void LIMediaDownloadingAndLookups::downloadStartedForFetchSpecification(
    LIMedia &item, const std::shared_ptr<LIFetchSpecification> &spec)
{
    setWithoutUndo(item, spec->fetchType() == LIFetchSpecification::Similar ? kSimilarProducts : kDownloadedMedia,
                   Value());
}

std::shared_ptr<LIMedia> LIMediaDownloadingAndLookups::mediumFromMediumDictionary(const Dictionary &result)
{
    QString className = result.value(FetcherMediaClassKey).toString();
    if (className.isEmpty())
        className = QStringLiteral("LIUnknownMedia");
    auto medium = std::dynamic_pointer_cast<LIMedia>(platform::ClassDescriptor::createInstance(className));
    if (!medium)
        throw platform::Exception(
            platform::InvalidArgumentException,
            platform::format(QStringLiteral("Could not create medium for dictionary: %@"), {Value(result)}));
    Dictionary values = result;
    values.remove(FetcherMediaClassKey);
    medium->takeStoredValuesForKeysWithDictionary(values);
    medium->takeStoredValueForKey(Value(result), kOriginalValues);
    return medium;
}

int LIMediaDownloadingAndLookups::compareRelevance(const LIMedia &a, const LIMedia &b)
{
    const int byClass = a.className().compare(b.className());
    if (byClass != 0)
        return byClass < 0 ? -1 : 1;
    const Value ra = a.valueForKey(QStringLiteral("searchRelevance"));
    const Value rb = b.valueForKey(QStringLiteral("searchRelevance"));
    const bool hasA = !ra.isNilOrNull(), hasB = !rb.isNilOrNull();
    if (hasA && hasB) {
        if (ra.toDouble() != rb.toDouble())
            return ra.toDouble() > rb.toDouble() ? -1 : 1;
        return 0;
    }
    if (hasA != hasB)
        return hasA ? -1 : 1;
    return 0;
}

void LIMediaDownloadingAndLookups::downloadReturnedMediumDictionary(LIMedia &item, const Dictionary &result,
                                                                    const std::shared_ptr<LIFetchSpecification> &spec)
{
    std::shared_ptr<LIMedia> medium = mediumFromMediumDictionary(result);
    medium->setParentMedium(&item);
    medium->setValueForKey(Value(0), kState);
    const bool similar = spec->fetchType() == LIFetchSpecification::Similar;
    const QString key = similar ? kSimilarProducts : kDownloadedMedia;
    std::vector<std::shared_ptr<LIMedia>> list = itemsOf(item.valueForKey(key));
    list.push_back(medium);
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return compareRelevance(*a, *b) < 0; });
    setWithoutUndo(item, key, listValue(list));
    if (!similar && list.size() >= 2)
        setWithoutUndo(item, kState, Value(20));
}

void LIMediaDownloadingAndLookups::downloadCompleteForFetchSpecification(
    LIMedia &item, const std::shared_ptr<LIFetchSpecification> &spec)
{
    // The item may be replaced on the way: it stays alive to the end.
    const std::shared_ptr<LIMedia> keep = sharedItem(item);
    if (spec->fetchType() == LIFetchSpecification::Similar) {
        storeAnnounced(item, kSimilarFetcher, Value());
        return;
    }
    setWithoutUndo(item, QStringLiteral("scanningError"), Value(0));
    setWithoutUndo(item, QStringLiteral("lastLookupTime"), Value(platform::RunLoop::main().now()));
    const std::vector<std::shared_ptr<LIMedia>> results = itemsOf(item.valueForKey(kDownloadedMedia));
    if (results.empty())
        lookupFailed(item, 6, spec);
    else if (results.size() == 1 && spec->fetchType() == LIFetchSpecification::Exact)
        reloadAndPossiblyReplaceFromMedium(item, *results.front());
    else
        setWithoutUndo(item, kState, Value(20));
    storeAnnounced(item, kDeepFetcher, Value());
}

// ---- replacing and failing ----

std::shared_ptr<LIMedia> LIMediaDownloadingAndLookups::reloadAndPossiblyReplaceFromMedium(LIMedia &item,
                                                                                          LIMedia &result)
{
    const Value original = result.valueForKey(kOriginalValues);
    if (!original.isDictionary())
        platform::raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("mediumAttributeDictionary != nil"));
    const std::shared_ptr<LIMedia> keepResult = sharedItem(result);
    Dictionary values = original.dictionary();
    values.remove(FetcherMediaClassKey);
    values.set(kState, Value(0));
    values.set(QStringLiteral("scanningError"), Value(0));
    values.set(kDownloadedMedia, Value(ValueArray{}));
    std::shared_ptr<LIMedia> holder;
    if (&item.classObject() == &result.classObject()) {
        item.setValuesForKeysWithDictionary(values, false);
        holder = sharedItem(item);
    } else {
        holder = replaceSelfWithMediaSubclass(item, result.classObject(), values);
        item.takeStoredValueForKey(Value(99), kState);
    }
    holder->takeStoredValueForKey(original, kOriginalValues);
    downloadSimilarItemsUsingASIN(*holder);
    speakTitle(*holder);
    return holder;
}

std::shared_ptr<LIMedia>
LIMediaDownloadingAndLookups::replaceSelfWithMediaSubclass(LIMedia &item, const platform::ClassDescriptor &cls,
                                                           const Dictionary &values)
{
    const std::shared_ptr<LIMedia> old = sharedItem(item);
    platform::NotificationCenter::defaultCenter().post(WillChangeClassNotification, old.get());
    auto made = std::dynamic_pointer_cast<LIMedia>(cls.createInstance());
    if (!made)
        platform::raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral("not an item class"));
    const auto &newClass = static_cast<const LIMediaClass &>(made->classObject());
    const QStringList &newKeys = newClass.attributeKeys();
    Dictionary common;
    for (const QString &key : item.classObject().attributeKeys()) {
        if (key == kState || key == QLatin1String("scanningError") || !newKeys.contains(key))
            continue;
        const Value v = item.valueForKey(key);
        if (!v.isNil())
            common.set(key, v);
    }
    made->setValuesForKeysWithDictionary(common, false);
    made->setIdentifier(item.identifier());
    made->setValuesForKeysWithDictionary(values, false);
    made->takeStoredValueForKey(item.valueForKey(kNoFeedback), kNoFeedback);
    // The old item lives on to the end of this event: callers up the stack still use it.
    platform::RunLoop::main().later([old] {});
    if (LILibrary *library = libraryOf(item)) {
        // Undone with the lookup that led here (registerPutBackIfReplaced), not as a step of its own.
        const UndoRegistrationOff off(library->undoManager());
        library->replaceItem(old, made);
    }
    platform::NotificationCenter::defaultCenter().post(DidChangeClassNotification, made.get());
    return made;
}

void LIMediaDownloadingAndLookups::lookupFailed(LIMedia &item, int reason,
                                                const std::shared_ptr<LIFetchSpecification> &spec)
{
    say(item, platform::localizedString(QStringLiteral("Lookup failed!")), QStringLiteral("Vicki"));
    const Value recorded = spec ? spec->originalValueForKey(kState) : Value();
    setWithoutUndo(item, kState, Value(!recorded.isNil() && recorded.toInt() == 99 ? 99 : 30));
    setWithoutUndo(item, QStringLiteral("scanningError"), Value(reason));
}

// ---- shop pages and speech ----

void LIMediaDownloadingAndLookups::viewOnAmazon(LIMedia &item)
{
    const QString asin = text(item, "asin");
    if (asin.isEmpty()) {
        viewOnAmazonUsingTitle(item, text(item, "title"));
        return;
    }
    if (const LIAmazonMediaServerClass *cls = preferredMediaServerClass(item)) {
        const QUrl url = cls->urlToViewItemOnAmazonWithASIN(asin);
        if (!url.isEmpty())
            platform::Workspace::openSafely(url);
    }
}

void LIMediaDownloadingAndLookups::viewOnAmazonUsingTitle(LIMedia &item, const QString &title)
{
    if (title.isEmpty())
        return;
    if (const LIAmazonMediaServerClass *cls = preferredMediaServerClass(item)) {
        const QUrl url = cls->urlToViewItemsInClassOfItem(item, title);
        if (!url.isEmpty())
            platform::Workspace::openSafely(url);
    }
}

void LIMediaDownloadingAndLookups::buyOnAmazon(LIMedia &item)
{
    const QString asin = text(item, "asin");
    const LIAmazonMediaServerClass *cls = preferredMediaServerClass(item);
    if (!asin.isEmpty() && cls) {
        const QString path = cls->pathForHTMLFileToBuyItemOnAmazonWithASIN(asin, text(item, "title"));
        if (!path.isEmpty()) {
            platform::Workspace::openSafely(QUrl::fromLocalFile(path));
            return;
        }
    }
    viewOnAmazon(item);
}

void LIMediaDownloadingAndLookups::speakTitle(LIMedia &item)
{
    say(item, text(item, "title"), QStringLiteral("Vicki"));
}
