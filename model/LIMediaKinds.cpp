/*
 * Sets up the five item kinds and turns their free-text formats into small integer codes for
 * physical formats. Each kind has one lazily built table of attribute, zero-is-null and search
 * keys, which both its class object and its key declarations read. Set-up runs the base class
 * first, then each kind's key table, then its XML name. For books, movies, music and games the
 * format code is worked out on first request and kept in the item, where -1 means not yet known.
 * Creator changes made through the base interface are sent on to the kind's own key, such as
 * "author" or "director".
 */
#include "model/LIBook.h"
#include "model/LIMovie.h"
#include "model/LIMusic.h"
#include "model/LIUnknownMedia.h"
#include "model/LIVideoGame.h"
#include "model/NSString-VQExtensions.h"

#include <array>

using platform::Value;

VQ_DEFINE_CLASS(LIBook)
VQ_DEFINE_CLASS(LIMovie)
VQ_DEFINE_CLASS(LIMusic)
VQ_DEFINE_CLASS(LIVideoGame)
VQ_DEFINE_CLASS(LIUnknownMedia)

LIKindTables makeKindTables(const QStringList &ownKeys, const QSet<QString> &ownZeroIsNull,
                            const QStringList &ownSearchKeys, const QString &xmlName, const QString &creatorKey)
{
    const LIMediaClass &base = LIMedia::staticClassObject();
    LIKindTables t;
    // Base keys come first and the kind's own follow, so a key added to the base list shifts the
    // position of every kind key after it.
    t.attributeKeys = base.attributeKeys() + ownKeys;
    t.zeroIsNull = base.attributeKeysWhereZeroIsNull();
    // This unites into a copy; the base class's own set is not changed, so one kind's zero rule
    // cannot reach another kind.
    t.zeroIsNull.unite(ownZeroIsNull);
    t.searchKeys = base.fieldsToSearch() + ownSearchKeys;
    t.xmlName = xmlName;
    t.creatorKey = creatorKey;
    return t;
}

const LIKindTables &liBookTables()
{
    // Built on the first call, which the language makes safe against concurrent first callers, and
    // never deleted, so references to it stay valid even during process exit. Listing "pages" in
    // the second set makes a page count of 0 read as no value.
    static const auto *t = new LIKindTables(
        makeKindTables({"author", "illustrator", "pages"}, {"pages"}, {"illustrator"}, "book", "author"));
    return *t;
}

const LIKindTables &liMovieTables()
{
    static const auto *t = new LIKindTables(
        makeKindTables({"director", "stars", "features", "movieRating", "theatricalDate", "minutes"}, {"minutes"},
                       {"stars", "features", "theatricalDate", "movieRating"}, "movie", "director"));
    return *t;
}

const LIKindTables &liMusicTables()
{
    static const auto *t =
        new LIKindTables(makeKindTables({"artist", "conductor", "tracks", "trackList", "minutes"},
                                        {"tracks", "minutes"}, {"conductor", "trackList"}, "music", "artist"));
    return *t;
}

const LIKindTables &liVideoGameTables()
{
    // No numeric key is added here, so the zero-is-null set is just the base one; "players" is
    // kept as text.
    static const auto *t = new LIKindTables(makeKindTables({"platform", "key", "developer", "gameRating", "players"},
                                                           {}, {"platform", "gameRating"}, "game", "developer"));
    return *t;
}

const LIKindTables &liUnknownMediaTables()
{
    static const auto *t = new LIKindTables(makeKindTables({"creator"}, {}, {}, "unknown", "creator"));
    return *t;
}

namespace {

bool has(const QString &text, const char *word)
{
    // Matches inside longer words too, so "hard" is found in "Hardcover". Empty or null text
    // matches none of the words used here, which is why the parsers can fall through to their
    // defaults.
    return text.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// The shelf reads every item's physical format as it lays them out, and a library holds a
// handful of distinct format texts over thousands of items: the last few texts parsed are kept
// with their results, per thread, so most items cost one text comparison.
int rememberedPhysicalFormat(const QString &format, int (*parse)(const QString &))
{
    // The parser is part of the key because the kinds read the same text differently: "tape" is 8
    // for a movie but 11 for music.
    struct Entry {
        int (*parse)(const QString &) = nullptr;
        QString format;
        int physical = 0;
    };
    thread_local std::array<Entry, 8> recent;
    thread_local size_t next = 0;
    // QString's == treats null and empty as equal, so nullness is compared separately for parsers
    // that test isNull. Unused entries hold a null parser and therefore never match.
    for (const Entry &e : recent)
        if (e.parse == parse && e.format.isNull() == format.isNull() && e.format == format)
            return e.physical;
    const int physical = parse(format);
    // Entries are replaced in turn, not by last use: with eight in place, a ninth distinct text
    // overwrites the oldest. All parsers used on a thread share these eight places.
    recent[next] = {parse, format, physical};
    next = (next + 1) % recent.size();
    return physical;
}

template <class Kind>
void registerKind(const char *className)
{
    // The base tables must exist first, since the kind's tables are made by extending them.
    LIMedia::initializeClass();
    const auto &cls = Kind::staticClassObject();
    // Called for its effect only; the result is not used.
    cls.table();
    LIMedia::registerMediaSubclass(cls.mediaSubclassXMLName(), QString::fromLatin1(className));
}

}  // namespace

void LIMedia::initializeAllKinds()
{
    // The static's initializer runs the set-up once; a second thread arriving meanwhile waits
    // until it has finished.
    static const bool done = [] {
        initializeClass();
        LIBook::initializeClass();
        LIMovie::initializeClass();
        LIMusic::initializeClass();
        LIVideoGame::initializeClass();
        LIUnknownMedia::initializeClass();
        return true;
    }();
    (void)done;
}

// --- Books -----------------------------------------------------------------------------------

void LIBook::initializeClass()
{
    registerKind<LIBook>("LIBook");
}

void LIBook::declareKeys(platform::KeyTable<LIBook> &keys)
{
    // The author is a plain member, while the illustrator lives in a slot and takes up room only
    // in the sparse store. The slot number must not clash with another slot of this class.
    keys.field("author", &LIBook::m_author).setter("author", &LIBook::setAuthor);
    declareSlotField<QString>(keys, QStringLiteral("illustrator"), SlotIllustrator);
    keys.field("pages", &LIBook::m_pages);
    applyKindKeyFlags(keys, liBookTables());
}

void LIBook::setCreator(const QString &creator)
{
    // Goes through the central setter, not straight to the member, so the change can be undone and
    // is announced under "author".
    setValueForKey(Value(creator), QStringLiteral("author"));
}

int LIBook::physicalFormatForFormatString(const QString &f)
{
    // The order of the tests decides when several words occur. "Mass Market Paperback" gives 4 and
    // "Trade Paperback" gives 3, because both are tested before "paper", which alone gives 2.
    // Unrecognized text gives 1, the same as an empty format.
    if (f.isEmpty() || has(f, "hard"))
        return 1;
    if (has(f, "mass"))
        return 4;
    if (has(f, "trade"))
        return 3;
    if (has(f, "comic"))
        return 5;
    if (has(f, "soft") || has(f, "paper"))
        return 2;
    if (has(f, "audio"))
        return 6;
    return 1;
}

int LIBook::standardizedPhysicalFormat() const
{
    // Every parser result is positive, so a negative value can only mean "not computed". Whatever
    // changes the format has to put the field back to -1, or the old code stays in use.
    if (m_cachedPhysicalFormatFromFormatString < 0)
        m_cachedPhysicalFormatFromFormatString =
            rememberedPhysicalFormat(slotValue(SlotFormat).toString(), &physicalFormatForFormatString);
    return m_cachedPhysicalFormatFromFormatString;
}

// --- Movies ----------------------------------------------------------------------------------

void LIMovie::initializeClass()
{
    registerKind<LIMovie>("LIMovie");
}

void LIMovie::declareKeys(platform::KeyTable<LIMovie> &keys)
{
    keys.field("director", &LIMovie::m_director).setter("director", &LIMovie::setDirector);
    declareSlotField<QString>(keys, QStringLiteral("stars"), SlotStars);
    declareSlotField<QString>(keys, QStringLiteral("features"), SlotFeatures);
    declareSlotField<QString>(keys, QStringLiteral("movieRating"), SlotMovieRating);
    declareSlotField<Value>(keys, QStringLiteral("theatricalDate"), SlotTheatricalDate);
    keys.field("minutes", &LIMovie::m_minutes);
    applyKindKeyFlags(keys, liMovieTables());
}

void LIMovie::setCreator(const QString &creator)
{
    setValueForKey(Value(creator), QStringLiteral("director"));
}

int LIMovie::physicalFormatForFormatString(const QString &f)
{
    // "dvd" is tested first, so a text naming both, such as "DVD/VHS", gives 7.
    if (f.isNull() || has(f, "dvd"))
        return 7;
    if (has(f, "vhs") || f.contains(QLatin1String("tape")))
        return 8;
    if (has(f, "laser"))
        return 9;
    // Compares the whole text, not a part of it: "Video" alone gives 8, but "Video CD" falls
    // through to 7.
    if (f.compare(QLatin1String("video"), Qt::CaseInsensitive) == 0)
        return 8;
    return 7;
}

int LIMovie::standardizedPhysicalFormat() const
{
    if (m_cachedPhysicalFormatFromFormatString < 0)
        m_cachedPhysicalFormatFromFormatString =
            rememberedPhysicalFormat(slotValue(SlotFormat).toString(), &physicalFormatForFormatString);
    return m_cachedPhysicalFormatFromFormatString;
}

// --- Music -----------------------------------------------------------------------------------

void LIMusic::initializeClass()
{
    registerKind<LIMusic>("LIMusic");
}

void LIMusic::declareKeys(platform::KeyTable<LIMusic> &keys)
{
    keys.field("artist", &LIMusic::m_artist).setter("artist", &LIMusic::setArtist);
    declareSlotField<QString>(keys, QStringLiteral("conductor"), SlotConductor);
    keys.field("tracks", &LIMusic::m_tracks);
    declareSlotField<QString>(keys, QStringLiteral("trackList"), SlotTrackList);
    // The two sorting keys are getters only, computed on each read and not stored as attributes.
    keys.field("minutes", &LIMusic::m_minutes)
        .getter("artistForSorting", &LIMusic::artistForSorting)
        .getter("creatorForSorting", &LIMusic::creatorForSorting);
    applyKindKeyFlags(keys, liMusicTables());
}

void LIMusic::setCreator(const QString &creator)
{
    setValueForKey(Value(creator), QStringLiteral("artist"));
}

int LIMusic::physicalFormatForFormatString(const QString &f)
{
    // Tape words are tested before "record", so "Cassette Recording" gives 11 and not 12. Text
    // that matches nothing gives 10, as an empty format does.
    if (f.isEmpty() || has(f, "cd") || has(f, "disc"))
        return 10;
    if (has(f, "cassette") || has(f, "tape"))
        return 11;
    if (has(f, "record") || has(f, "lp") || has(f, "vinyl"))
        return 12;
    return 10;
}

int LIMusic::standardizedPhysicalFormat() const
{
    if (m_cachedPhysicalFormatFromFormatString < 0)
        m_cachedPhysicalFormatFromFormatString =
            rememberedPhysicalFormat(slotValue(SlotFormat).toString(), &physicalFormatForFormatString);
    return m_cachedPhysicalFormatFromFormatString;
}

QString LIMusic::artistForSorting() const
{
    if (m_artist.isEmpty())
        return {};
    QString s = stringByRemovingCommonTitlePrefixWords(m_artist);
    // Spaces become no-break spaces, so the sorting text differs from the displayed artist and
    // should not be shown or compared with it directly.
    s.replace(QChar(u' '), QChar(0x00A0));
    return s;
}

// --- Games -----------------------------------------------------------------------------------

void LIVideoGame::initializeClass()
{
    registerKind<LIVideoGame>("LIVideoGame");
}

void LIVideoGame::declareKeys(platform::KeyTable<LIVideoGame> &keys)
{
    // Both the setter and the storer end in _setPlatform, so either way of writing the platform
    // also drops the remembered format code.
    keys.field("platform", &LIVideoGame::m_platform)
        .setter("platform", &LIVideoGame::setPlatform)
        .storer("platform", &LIVideoGame::_setPlatform);
    declareSlotField<QString>(keys, QStringLiteral("key"), SlotKey);
    keys.field("developer", &LIVideoGame::m_developer).setter("developer", &LIVideoGame::setDeveloper);
    declareSlotField<QString>(keys, QStringLiteral("gameRating"), SlotGameRating);
    declareSlotField<QString>(keys, QStringLiteral("players"), SlotPlayers);
    // Both derived keys depend on the platform as well as the format, because a game's format code
    // is worked out from the two together.
    keys.getter("developerForSorting", &LIVideoGame::developerForSorting)
        .dependent("standardizedPhysicalFormat", {"platform", "format"})
        .dependent("realWorldSizeInInches", {"platform", "format"});
    applyKindKeyFlags(keys, liVideoGameTables());
}

void LIVideoGame::setCreator(const QString &creator)
{
    setValueForKey(Value(creator), QStringLiteral("developer"));
}

void LIVideoGame::setPlatform(const QString &platform)
{
    _setPlatform(platform);
}

void LIVideoGame::_setPlatform(const QString &platform)
{
    m_platform = platform;
    // With an empty format, changing "PlayStation" to "PlayStation 2" must move the code from 10
    // to 7; without this reset the item would keep answering 10.
    m_cachedPhysicalFormatFromFormatString = -1;
}

QString LIVideoGame::developerForSorting() const
{
    return m_developer.isEmpty() ? QString() : stringByRemovingCommonTitlePrefixWords(m_developer);
}

int LIVideoGame::physicalFormatForFormatAndPlatform(const QString &f, const QString &p)
{
    // These two format words outrank any platform, so "DVD" gives 7 even for a handheld.
    if (has(f, "electronics"))
        return 14;
    if (has(f, "dvd"))
        return 7;
    // The space in " ds" makes it match a separate word, as in "Nintendo DS", and not letters
    // inside another one.
    if (has(p, "gameboy") || has(p, "game boy") || (has(p, "nintendo") && has(p, " ds")))
        return 14;
    if (has(p, "saturn"))
        return 15;
    if (has(p, "psp"))
        return 16;
    // Only a digit 2 in the platform text separates the two results: "PlayStation 2" gives 7,
    // "PlayStation" gives 10.
    if (has(p, "playstation") || has(p, "play station"))
        return p.contains(u'2') ? 7 : 10;
    // Checked after the platforms above but before the cartridge words below, so a "CD" format
    // gives 14 with "Game Boy" but 10 with "Super Nintendo".
    if (has(f, "compact") || has(f, "cd"))
        return 10;
    if (has(p, "super") || has(p, "snes") || has(p, "n64") || has(p, "nintendo 64") || has(f, "pack") || has(f, "pak"))
        return 13;
    return 7;
}

int LIVideoGame::standardizedPhysicalFormat() const
{
    // Two texts decide the result here, so the shared memory of recent format texts, which is
    // keyed by one, is not used; the code is remembered per item only.
    if (m_cachedPhysicalFormatFromFormatString < 0)
        m_cachedPhysicalFormatFromFormatString =
            physicalFormatForFormatAndPlatform(slotValue(SlotFormat).toString(), m_platform);
    return m_cachedPhysicalFormatFromFormatString;
}

// --- Placeholders ----------------------------------------------------------------------------

void LIUnknownMedia::initializeClass()
{
    registerKind<LIUnknownMedia>("LIUnknownMedia");
}

void LIUnknownMedia::declareKeys(platform::KeyTable<LIUnknownMedia> &keys)
{
    // Declared through its accessor pair, whereas the other kinds bind their creator key to a
    // member.
    keys.property("creator", &LIUnknownMedia::creator, &LIUnknownMedia::setCreator);
    applyKindKeyFlags(keys, liUnknownMediaTables());
}

std::shared_ptr<LIUnknownMedia> LIUnknownMedia::createWithLibrary(LILibraryInterface *library, const QString &code)
{
    auto media = std::make_shared<LIUnknownMedia>();
    // Stored directly, so moving from the initial state of -1 to 0 leaves no undo step and
    // notifies no one.
    media->takeStoredValueForKey(Value(0), QStringLiteral("state"));
    // The item keeps only a raw pointer, so the library must outlive it or be unlinked first.
    media->linkLibraryWithoutJoining(library);
    // The last lookup time starts out equal to the creation time.
    media->takeStoredValueForKey(media->storedValueForKey(QStringLiteral("creationTime")),
                                 QStringLiteral("lastLookupTime"));
    // Uses the central setter, unlike the stored values above, but with undo off, so the code is
    // handled as a visible change that cannot be undone.
    media->setValue(Value(code), QStringLiteral("numericIdentifier"), false);
    media->setImageDoesNotExist(true);
    return media;
}
