/*
 * Reads one XML metadata file into a map of typed attributes and passes such a map to a C sink.
 * readMetadataFile loads the bytes under a size cap, readMetadataDocument parses them and checks
 * the limits, and readItem fills the map from each element below the root. Tables decide which XML
 * attribute goes to which key and through which conversion; display name, track count, checked-out
 * flag and keywords are then derived from values already in the map. A malformed reference throws
 * Unreadable, which empties the map again. deliver is a separate last step that picks the callback
 * by value kind.
 */
#include "MetadataReader.h"

#include "Text.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <span>

namespace vlmd {

namespace {

// How the text of an XML attribute becomes a value. Empty text does not get this far: copyMap
// turns it into false for Flag and into null for the rest.
enum class Conversion { Integer, Double, Price, DayDate, Seconds, Minutes, List, Flag, Text };

struct MapEntry {
    std::string_view attribute;
    std::string_view key;
    Conversion conversion;
};

// A macro, so that the prefix joins the literal after it at compile time. VellowickExtractor
// strips the same text as its OwnPrefix, so the two must change together.
#define OWN "com_vellowickquorbat_"

// Element attribute → metadata key. `notes` is a child element, read apart (see below).
constexpr MapEntry CommonMap[] = {
    {"asin", OWN "ASIN", Conversion::Text},
    {"associatedURL", OWN "AssociatedURL", Conversion::Text},
    {"boxHeightInInches", OWN "BoxHeightInches", Conversion::Double},
    {"boxLengthInInches", OWN "BoxLengthInches", Conversion::Double},
    {"boxWeightInPounds", OWN "BoxWeightPounds", Conversion::Double},
    {"boxWidthInInches", OWN "BoxWidthInches", Conversion::Double},
    {"paid", OWN "BuyPrice", Conversion::Price},
    {"condition", OWN "Condition", Conversion::Text},
    {"country", "kMDItemCountry", Conversion::Text},
    {"created", "kMDItemFSCreationDate", Conversion::Seconds},
    {"currentValue", OWN "CurrentPrice", Conversion::Price},
    {"edition", OWN "Edition", Conversion::Text},
    {"esrbrating", OWN "ESRBRating", Conversion::Text},
    {"aspect", OWN "Format", Conversion::List},
    {"genre", OWN "Genre", Conversion::Text},
    {"hasExperienced", OWN "Experienced", Conversion::Flag},
    {"language", "kMDItemLanguages", Conversion::List},
    {"location", OWN "Location", Conversion::Text},
    {"mpaarating", OWN "MPAARating", Conversion::Text},
    {"netrating", OWN "NetRating", Conversion::Integer},
    {"numberInSeries", OWN "NumberInSeries", Conversion::Integer},
    {"mediacount", OWN "NumberOfMedia", Conversion::Integer},
    {"owner", OWN "Owner", Conversion::Text},
    {"price", OWN "Price", Conversion::Price},
    {"published", OWN "PublishedDate", Conversion::DayDate},
    {"publisher", "kMDItemPublishers", Conversion::List},
    {"purchaseDate", OWN "PurchaseDate", Conversion::DayDate},
    {"rare", OWN "Rare", Conversion::Flag},
    {"rating", "kMDItemStarRating", Conversion::Integer},
    {"series", OWN "Series", Conversion::Text},
    {"signed", OWN "Signed", Conversion::Flag},
    {"title", "kMDItemTitle", Conversion::Text},
    {"upc", OWN "UPC", Conversion::Text},
    {"used", OWN "Used", Conversion::Flag},
};

constexpr MapEntry BookMap[] = {
    {"author", "kMDItemAuthors", Conversion::List},
    {"illustrator", OWN "Illustrator", Conversion::List},
    {"pages", "kMDItemNumberOfPages", Conversion::Integer},
};
// Read after CommonMap into the same attributes, so a key found in both tables is written twice
// and the later value stays. For mpaarating both entries give the same result.
constexpr MapEntry MovieMap[] = {
    {"director", "kMDItemAuthors", Conversion::List},
    {"stars", OWN "Stars", Conversion::List},
    {"features", OWN "Features", Conversion::List},
    {"mpaarating", OWN "MPAARating", Conversion::Text},
    {"theatricalDate", OWN "TheatricalDate", Conversion::DayDate},
    {"minutes", "kMDItemDurationSeconds", Conversion::Minutes},
};
constexpr MapEntry MusicMap[] = {
    {"artist", "kMDItemAuthors", Conversion::List},
    {"conductor", OWN "Conductor", Conversion::List},
    {"tracks", OWN "NumberOfTracks", Conversion::Integer},
    {"tracklisting", OWN "TrackList", Conversion::List},
    {"minutes", "kMDItemDurationSeconds", Conversion::Minutes},
};
constexpr MapEntry GameMap[] = {
    {"platform", OWN "Platform", Conversion::Text},     {"developer", "kMDItemAuthors", Conversion::List},
    {"esrbrating", OWN "ESRBRating", Conversion::Text}, {"players", OWN "GamePlayers", Conversion::Integer},
    {"key", OWN "GameKey", Conversion::Text},
};
// Read for every kind. The due date also decides the checked-out flag and, through it, the lending
// keywords.
constexpr MapEntry LoanMap[] = {
    {"borrowerName", OWN "BorrowerName", Conversion::Text},
    {"dueDate", "kMDItemDueDate", Conversion::Seconds},
};

// Where one of these keys also stands in a table above, the spelling must agree: readItem looks
// values up by these names, and a mismatch would find nothing without any error.
constexpr std::string_view KeyAuthors = "kMDItemAuthors";
constexpr std::string_view KeyComment = "kMDItemComment";
constexpr std::string_view KeyDescription = "kMDItemDescription";
constexpr std::string_view KeyDisplayName = "kMDItemDisplayName";
constexpr std::string_view KeyDueDate = "kMDItemDueDate";
constexpr std::string_view KeyKeywords = "kMDItemKeywords";
constexpr std::string_view KeyTitle = "kMDItemTitle";
constexpr std::string_view KeyCheckedOut = OWN "CheckedOut";
constexpr std::string_view KeyExperienced = OWN "Experienced";
constexpr std::string_view KeyFormat = OWN "Format";
constexpr std::string_view KeyRare = OWN "Rare";
constexpr std::string_view KeySigned = OWN "Signed";
constexpr std::string_view KeyTrackCount = OWN "NumberOfTracks";
constexpr std::string_view KeyTrackList = OWN "TrackList";
constexpr std::string_view KeyUsed = OWN "Used";

#undef OWN

// Shown when an item has neither a title nor a creator.
constexpr std::string_view Untitled = "untitled";

constexpr std::string_view BookWords[] = {"book", "books"};
constexpr std::string_view BookExperienced[] = {"read", "finished", "completed"};
constexpr std::string_view MovieWords[] = {"movie",  "movies", "film",   "films",  "flick",
                                           "flicks", "video",  "videos", "talkies"};
constexpr std::string_view MovieExperienced[] = {"viewed", "played", "watched", "seen"};
constexpr std::string_view MusicWords[] = {"music"};
constexpr std::string_view MusicExperienced[] = {"listened", "heard", "played"};
constexpr std::string_view GameWords[] = {"video", "games", "game", "videogame", "videogames"};
constexpr std::string_view GameExperienced[] = {"played"};

// Views of the constexpr arrays above, which last as long as the program; nothing is copied.
struct KindWords {
    std::span<const std::string_view> type;
    std::span<const std::string_view> experienced;
};

// Indexed by the number kindOfContentType returns, so the rows must keep the order used by the
// switch in readItem: book, movie, music, game.
constexpr KindWords Words[4] = {
    {BookWords, BookExperienced},
    {MovieWords, MovieExperienced},
    {MusicWords, MusicExperienced},
    {GameWords, GameExperienced},
};

constexpr std::string_view LentWords[] = {"checked", "out",   "checkedout", "checked-out", "borrowed",
                                          "loaned",  "loans", "lent",       "to"};
// Single words, since each one becomes a keyword of its own: "second" and "hand", not the phrase.
constexpr std::string_view UsedWords[] = {"used", "second", "hand"};

// Which of the four kinds the content type names; -1 for any other.
int kindOfContentType(std::string_view contentType)
{
    constexpr std::string_view Prefix = VL_MDIMPORTER_TYPE_PREFIX ".";
    // substr clamps its length, so a content type shorter than the prefix simply compares unequal.
    // After a match, the substr below starts at most at the string's end and cannot throw.
    if (contentType.substr(0, Prefix.size()) != Prefix)
        return -1;
    const std::string_view extension = contentType.substr(Prefix.size());
    for (int k = 0; k < 4; ++k) {
        if (extension == ContentTypeExtensions[k])
            return k;
    }
    return -1;
}

// Keeps empty lines and always returns at least one entry: "a\nb" gives two, "a\n" gives "a" and
// an empty string, and empty text gives one empty string. A caller that wants null for empty text
// must test before calling.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

AttributeValue nullValue()
{
    return {};
}

AttributeValue boolValue(bool b)
{
    AttributeValue v;
    v.kind = AttributeValue::Kind::Bool;
    v.boolean = b;
    return v;
}

// Where priceValue, dayDateValue or secondsValue finds no value, the result stays default-built,
// the same as nullValue() returns. Integer, Double and Minutes have no such way out and always
// give a number.
AttributeValue converted(const std::string &text, Conversion conversion)
{
    AttributeValue v;
    switch (conversion) {
    case Conversion::Integer:
        v.kind = AttributeValue::Kind::Int64;
        v.integer = integerValue(text);
        break;
    case Conversion::Double:
        v.kind = AttributeValue::Kind::Double;
        v.number = doubleValue(text);
        break;
    case Conversion::Price:
        if (const std::optional<float> price = priceValue(text)) {
            v.kind = AttributeValue::Kind::Float;
            v.single = *price;
        }
        break;
    case Conversion::DayDate:
        if (const std::optional<double> date = dayDateValue(text)) {
            v.kind = AttributeValue::Kind::Date;
            v.number = *date;
        }
        break;
    case Conversion::Seconds:
        if (const std::optional<double> seconds = secondsValue(text)) {
            v.kind = AttributeValue::Kind::Date;
            v.number = *seconds;
        }
        break;
    case Conversion::Minutes: {
        v.kind = AttributeValue::Kind::Int64;
        const int64_t minutes = integerValue(text);
        // Clamped before the multiplication, because signed overflow is undefined. 95 minutes
        // become 5700 seconds; anything above the limit becomes the largest multiple of 60 that
        // fits.
        constexpr int64_t Limit = INT64_MAX / 60;
        v.integer = (minutes > Limit ? Limit : minutes < -Limit ? -Limit : minutes) * 60;
        break;
    }
    case Conversion::List:
        v.kind = AttributeValue::Kind::StringList;
        v.list = splitLines(text);
        break;
    case Conversion::Flag:
        return boolValue(integerValue(text) != 0);
    case Conversion::Text:
        v.kind = AttributeValue::Kind::String;
        v.text = text;
        break;
    }
    return v;
}

// An absent key, a null and a value of another kind all count as not set.
bool isSet(const Attributes &attributes, std::string_view key)
{
    const auto it = attributes.find(std::string(key));
    return it != attributes.end() && it->second.kind == AttributeValue::Kind::Bool && it->second.boolean;
}

// A null pointer means that the key is absent, which differs from a present key whose kind is
// Null; callers have to allow for both.
const AttributeValue *valueOf(const Attributes &attributes, std::string_view key)
{
    const auto it = attributes.find(std::string(key));
    return it == attributes.end() ? nullptr : &it->second;
}

// A file is unreadable when any of its values holds a malformed reference.
struct Unreadable {};

// Writes a slot for each entry of the table, even when the element lacks the attribute, since a
// missing one reads as empty text. After the call every key of the table therefore exists, and an
// older value under it has been replaced.
template <size_t N>
void copyMap(const pugi::xml_node &element, const MapEntry (&map)[N], Attributes &attributes)
{
    for (const MapEntry &entry : map) {
        // pugixml wants a null-terminated name, which a string_view does not promise, hence the
        // copy.
        const pugi::xml_attribute attribute = element.attribute(std::string(entry.attribute).c_str());
        const char *raw = attribute ? attribute.value() : "";
        std::optional<std::string> text = unescape(raw);
        // Leaves through readItem up to readMetadataDocument, which discards the whole map, not
        // just this value.
        if (!text)
            throw Unreadable();
        AttributeValue &slot = attributes[std::string(entry.key)];
        if (text->empty())
            slot = entry.conversion == Conversion::Flag ? boolValue(false) : nullValue();
        else
            slot = converted(*text, entry.conversion);
    }
}

// The element's text: its text nodes unescaped (character data as it stands), joined.
std::string elementText(const pugi::xml_node &element)
{
    std::string out;
    // Looks at direct children and skips elements, so text inside a nested element is not part of
    // the result.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            std::optional<std::string> text = unescape(child.value());
            if (!text)
                throw Unreadable();
            out += *text;
        } else if (child.type() == pugi::node_cdata) {
            // An ampersand in character data is plain text, so this branch must not go through
            // unescape.
            out += encodeUtf8(decodeUtf8(child.value()));
        }
    }
    return out;
}

// The order follows from what reads what: the tables come first, the display name needs title and
// authors, the track count needs the track list, and the keywords come last because they depend on
// format, flags and due date. With a kind of -1 the common and loan tables still apply.
void readItem(const pugi::xml_node &element, int kind, Attributes &attributes)
{
    copyMap(element, CommonMap, attributes);

    // Without a description element this key is not written at all, unlike the one for the notes,
    // which is then set to null.
    if (const pugi::xml_node description = element.child("description")) {
        const std::string plain = rtfPlainText(elementText(description));
        // This is a view into plain, which must therefore live until cutDescription has used it.
        const std::string_view text = trimmed(plain);
        AttributeValue &slot = attributes[std::string(KeyDescription)];
        if (text.empty()) {
            slot = nullValue();
        } else {
            slot.kind = AttributeValue::Kind::String;
            slot.text = cutDescription(text);
        }
    }

    switch (kind) {
    case 0:
        copyMap(element, BookMap, attributes);
        break;
    case 1:
        copyMap(element, MovieMap, attributes);
        break;
    case 2:
        copyMap(element, MusicMap, attributes);
        break;
    case 3:
        copyMap(element, GameMap, attributes);
        break;
    default:
        break;
    }
    copyMap(element, LoanMap, attributes);

    // The program writes the notes as a child element, never as an attribute.
    {
        AttributeValue &slot = attributes[std::string(KeyComment)];
        const pugi::xml_node notes = element.child("notes");
        const std::string text = notes ? elementText(notes) : std::string();
        // One entry per line; VellowickExtractor joins them again with line breaks.
        slot = text.empty() ? nullValue() : converted(text, Conversion::List);
    }

    // Display name: "title: first creator", either alone, or "untitled".
    {
        // The value's kind is tested, not just its presence, because an empty attribute leaves a
        // null under the key. Title "Atlas" with the author lines "First" and "Second" gives
        // "Atlas: First".
        std::string title;
        if (const AttributeValue *v = valueOf(attributes, KeyTitle); v && v->kind == AttributeValue::Kind::String)
            title = v->text;
        std::string author;
        if (const AttributeValue *v = valueOf(attributes, KeyAuthors);
            v && v->kind == AttributeValue::Kind::StringList && !v->list.empty())
            author = v->list.front();
        AttributeValue &slot = attributes[std::string(KeyDisplayName)];
        slot.kind = AttributeValue::Kind::String;
        if (!title.empty() && !author.empty())
            slot.text = title + ": " + author;
        else if (!title.empty())
            slot.text = title;
        else if (!author.empty())
            slot.text = author;
        else
            slot.text = Untitled;
    }

    if (kind == 2) {
        // A count given in the file wins, even "0", since that is a number and not null. Without
        // one, a track list of three lines gives 3.
        const AttributeValue *count = valueOf(attributes, KeyTrackCount);
        const AttributeValue *list = valueOf(attributes, KeyTrackList);
        if ((!count || count->kind == AttributeValue::Kind::Null) && list &&
            list->kind == AttributeValue::Kind::StringList && !list->list.empty()) {
            AttributeValue &slot = attributes[std::string(KeyTrackCount)];
            slot.kind = AttributeValue::Kind::Int64;
            slot.integer = int64_t(list->list.size());
        }
    }

    // An item counts as lent when its due date could be converted; a date in the past counts too,
    // as no clock is consulted. The flag must be stored before the lending keywords are chosen
    // below.
    const AttributeValue *due = valueOf(attributes, KeyDueDate);
    attributes[std::string(KeyCheckedOut)] = boolValue(due && due->kind != AttributeValue::Kind::Null);

    // A set, because the sources overlap: for a movie with the format line "video", the plural
    // "videos" is already among the kind's words and is kept once. It also sorts the words, so the
    // result does not depend on the order of the steps.
    std::set<std::string> keywords;
    if (kind >= 0) {
        for (std::string_view w : Words[kind].type)
            keywords.emplace(w);
    }
    if (const AttributeValue *format = valueOf(attributes, KeyFormat);
        format && format->kind == AttributeValue::Kind::StringList) {
        // Only the plural is added: "DVD" gives "DVDs".
        for (const std::string &line : format->list)
            keywords.insert(line + "s");
    }
    if (isSet(attributes, KeyCheckedOut)) {
        for (std::string_view w : LentWords)
            keywords.emplace(w);
    }
    if (isSet(attributes, KeyUsed)) {
        for (std::string_view w : UsedWords)
            keywords.emplace(w);
    }
    if (isSet(attributes, KeyExperienced)) {
        // Words has no row for -1, so the kind's own verbs need a known kind; the general word
        // below is added in either case.
        if (kind >= 0) {
            for (std::string_view w : Words[kind].experienced)
                keywords.emplace(w);
        }
        keywords.emplace("experienced");
    }
    if (isSet(attributes, KeyRare))
        keywords.emplace("rare");
    if (isSet(attributes, KeySigned))
        keywords.emplace("signed");
    AttributeValue &slot = attributes[std::string(KeyKeywords)];
    slot.kind = AttributeValue::Kind::StringList;
    slot.list.assign(keywords.begin(), keywords.end());
}

// Nesting and attribute sizes within the limits, walked without recursion.
bool withinLimits(const pugi::xml_node &root)
{
    // Depth of node below root, which itself is 0; text nodes count as a level too. A depth equal
    // to MaxDepth still passes.
    int depth = 0;
    pugi::xml_node node = root;
    while (node) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            // Measured as written, before references are resolved.
            if (std::char_traits<char>::length(a.value()) > MaxAttributeSize)
                return false;
        }
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > MaxDepth)
                return false;
            continue;
        }
        // Nothing below this node, so climb until one has a next sibling. If root holds b and d,
        // and b holds c, then c is at depth 2, the climb stops at b with depth 1, and d is visited
        // at that depth.
        while (node && !node.next_sibling()) {
            if (node == root)
                return true;
            node = node.parent();
            --depth;
        }
        // The climb stops on root when root itself has a following sibling; that sibling lies
        // outside the tree to check.
        if (!node || node == root)
            return true;
        node = node.next_sibling();
    }
    return true;
}

}  // namespace

bool readMetadataDocument(std::string_view bytes, std::string_view contentType, Attributes &attributes)
{
    attributes.clear();
    if (bytes.empty() || bytes.size() > MaxFileSize)
        return false;
    // References are left as written (our own decoding applies); pugixml loads no DTD and
    // expands no entity.
    pugi::xml_document document;
    // parse_eol turns CR LF and a lone CR into LF, the only break splitLines knows. Whitespace
    // conversion in attributes stays off, since it would turn line breaks into spaces and merge
    // the entries of a list.
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_cdata | pugi::parse_eol, pugi::encoding_utf8);
    if (!parsed)
        return false;
    const pugi::xml_node root = document.document_element();
    // Checked before any value is read, so copyMap does not meet an attribute above the size
    // limit.
    if (!root || !withinLimits(root))
        return false;
    const int kind = kindOfContentType(contentType);
    try {
        // The elements share one map, so a later element replaces the table values of an earlier
        // one.
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element)
                readItem(child, kind, attributes);
        }
    } catch (const Unreadable &) {
        // Earlier tables or elements may already have written values; the caller must not get half
        // a file.
        attributes.clear();
        return false;
    }
    // Not a count of items: a root holding only text gives true with an empty map. Whitespace
    // alone gives false, because the parser drops such text under the flags used.
    return bool(root.first_child());
}

bool readMetadataFile(const char *path, std::string_view contentType, Attributes &attributes)
{
    attributes.clear();
    if (!path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    std::string bytes;
    // Tested from left to right: st is read only after fstat succeeded, and the size is cast to
    // unsigned only once it is known to be positive. From here a flag carries the failure instead
    // of a return, so that close is still reached.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= MaxFileSize;
    if (ok) {
        // One byte more than the cap, so that a file that grew meanwhile is noticed.
        bytes.resize(size_t(st.st_size) + 1);
        size_t have = 0;
        while (have < bytes.size()) {
            // read may deliver less than asked for, so the loop goes on until the buffer is full
            // or nothing more comes.
            const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            have += size_t(got);
            if (have > MaxFileSize) {
                ok = false;
                break;
            }
        }
        // The file may also have shrunk since fstat, and the unread rest of the buffer would end
        // up in the document as zero bytes. If nothing was read, readMetadataDocument refuses the
        // empty input.
        bytes.resize(have);
    }
    ::close(fd);
    if (!ok)
        return false;
    return readMetadataDocument(bytes, contentType, attributes);
}

// Each callback is optional: a null one drops the values of its kind. The pointers handed over
// belong to the map or to a local vector and are only meant for the duration of the call, so the
// sink has to copy what it keeps.
void deliver(const Attributes &attributes, const VLAttributeSink &sink)
{
    for (const auto &[key, value] : attributes) {
        const char *k = key.c_str();
        switch (value.kind) {
        case AttributeValue::Kind::Null:
            if (sink.set_null)
                sink.set_null(sink.context, k);
            break;
        case AttributeValue::Kind::Bool:
            if (sink.set_bool)
                sink.set_bool(sink.context, k, value.boolean ? 1 : 0);
            break;
        case AttributeValue::Kind::Int64:
            if (sink.set_int64)
                sink.set_int64(sink.context, k, value.integer);
            break;
        case AttributeValue::Kind::Double:
            if (sink.set_double)
                sink.set_double(sink.context, k, value.number);
            break;
        case AttributeValue::Kind::Float:
            if (sink.set_float)
                sink.set_float(sink.context, k, value.single);
            break;
        case AttributeValue::Kind::Date:
            if (sink.set_date)
                sink.set_date(sink.context, k, value.number);
            break;
        case AttributeValue::Kind::String:
            if (sink.set_string)
                sink.set_string(sink.context, k, value.text.c_str());
            break;
        case AttributeValue::Kind::StringList: {
            if (!sink.set_string_list)
                break;
            // Holds pointers into value.list, in the form the C interface takes. The keyword list
            // can be empty, for an unknown kind with no format and no flag set; data() may then be
            // null, so the receiver must go by the count.
            std::vector<const char *> items;
            items.reserve(value.list.size());
            for (const std::string &s : value.list)
                items.push_back(s.c_str());
            sink.set_string_list(sink.context, k, items.data(), items.size());
            break;
        }
        }
    }
}

}  // namespace vlmd
