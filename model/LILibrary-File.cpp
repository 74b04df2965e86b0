#include "model/LILibraryFile.h"

#include "model/LILibraryInterface.h"
#include "model/LIMediaXML.h"
#include "model/LIMediaXML_p.h"
#include "model/XMLTreeBuilder.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QMetaObject>

#include <exception>
#include <algorithm>
#include <cstring>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

using platform::Dictionary;
using platform::Uuid;
using platform::Value;
namespace paths = platform::paths;

namespace {

const QString kLibrary = QStringLiteral("library");
const QString kItems = QStringLiteral("items");
const QString kShelves = QStringLiteral("shelves");
const QString kBorrowers = QStringLiteral("borrowers");
const QString kUuid = QStringLiteral("uuid");
const QString kVersion = QStringLiteral("version");
const QString kName = QStringLiteral("name");
const QString kId = QStringLiteral("id");
const QString kMediaID = QStringLiteral("mediaID");
const QString kDueDate = QStringLiteral("dueDate");
const QString kReminder = QStringLiteral("reminder");

struct Seams {
    std::mutex mutex;
    std::function<void()> terminate;
    LILibraryFile::CorruptLibraryPrompt corruptLibraryPrompt;
};

Seams &seams()
{
    static auto *s = new Seams;
    return *s;
}

// "%d-%m-%Y" of a calendar day, independent of the locale.
QString dayText(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// Reads "%d-%m-%Y" (one or two digits for day and month); an invalid date for anything else.
QDate dayFromText(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('-'));
    if (parts.size() != 3)
        return {};
    bool okDay = false, okMonth = false, okYear = false;
    const int day = parts[0].toInt(&okDay);
    const int month = parts[1].toInt(&okMonth);
    const int year = parts[2].toInt(&okYear);
    if (!okDay || !okMonth || !okYear)
        return {};
    return QDate(year, month, day);
}

Dictionary unescaped(const VQXMLTree &element)
{
    return element.unescapedAttributes().value_or(Dictionary{});
}

QString attributeText(const Dictionary &attributes, const QString &name)
{
    return attributes.value(name).toString();
}

// A UUID from file text: only the exact 36-character shape counts.
Uuid uuidFromText(const QString &text)
{
    return Uuid::fromString(text.trimmed());
}

QString esc(const QString &text)
{
    return XMLTreeBuilder::escapedString(text);
}

bool isKindName(QByteArrayView name)
{
    return name == "book" || name == "movie" || name == "music" || name == "game" || name == "unknown";
}

bool isSpaceOrLineBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A real folder (not a link to one).
bool isPlainFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isSymLink() && info.isDir();
}

// A name next to existing ones: base, "base 2", "base 3", ...
QString uniquePathIn(const QString &folder, const QString &base)
{
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n);
        const auto path = paths::childPath(folder, name);
        if (!path)
            return {};
        const QFileInfo info(*path);
        if (!info.exists() && !info.isSymLink())
            return *path;
    }
    return {};
}

QString copyUnderUniqueName(const QString &source, const QString &folder, const QString &base)
{
    if (!isPlainFolder(folder))
        return {};
    // Another copy may appear between the check and the copy; copyItem never overwrites, so try
    // the next name then.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString destination = uniquePathIn(folder, base);
        if (destination.isEmpty())
            return {};
        if (paths::copyItem(source, destination))
            return destination;
        if (!QFileInfo::exists(destination))
            return {};  // the copy itself failed
    }
    return {};
}

void collectKeptNames(const LIMedia &media, LILibraryFile::KeptNames &names, int depth)
{
    const QString name = media.identifierString();
    if (!name.isEmpty()) {
        names.uuidStrings.insert(name);
        names.jpgNames.insert(name + QStringLiteral(".jpg"));
    }
    // Results and similar items belong to no library, so in practice this goes one level down.
    if (!media.library() || depth > 16)
        return;
    for (const QString &key : {QStringLiteral("similarProducts"), QStringLiteral("downloadedMedia")}) {
        const Value list = media.valueForKey(key);
        if (!list.isArray())
            continue;
        for (const Value &entry : list.array()) {
            if (auto child = entry.objectAs<LIMedia>())
                collectKeptNames(*child, names, depth + 1);
        }
    }
}

// Deletes every entry of folder for which keep answers false. Only entries directly inside a
// real folder are touched; a link is removed as a link.
void removeEntriesOf(const QString &folder, const std::function<bool(const QString &)> &keep)
{
    if (!isPlainFolder(folder))
        return;
    for (const QString &name : paths::sortedEntryNames(folder)) {
        if (keep(name))
            continue;
        const auto path = paths::childPath(folder, name);
        if (!path)
            continue;
        QString error;
        if (!paths::removeRecursively(*path, &error))
            platform::log(QStringLiteral("Could not remove %@: %@"), {*path, error});
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

QStringList LILibraryFile::generatedCoverFolderNames()
{
    return {QStringLiteral("Small Covers"), QStringLiteral("Medium Covers"), QStringLiteral("Large Covers")};
}

QString LILibraryFile::supportAddress()
{
    return QStringLiteral(VL_SUPPORT_ADDRESS);
}

QString LILibraryFile::corruptCopyName()
{
    return QStringLiteral("Your Corrupt Library - email to <") + supportAddress() + QStringLiteral(">");
}

QString LILibraryFile::libraryFilePath(const QString &folder)
{
    return QDir(folder).filePath(libraryFileName());
}

QString LILibraryFile::backupFilePath(const QString &folder)
{
    return QDir(folder).filePath(backupFileName());
}

QString LILibraryFile::imageDirectory(const QString &folder)
{
    return QDir(folder).filePath(imagesFolderName());
}

// ---------------------------------------------------------------------------------------------
// Reading

LILibraryFile::MappedFile::MappedFile(const QString &path, bool privateMapping) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        m_errorString = m_file.errorString();
        return;
    }
    m_open = true;
    const qint64 size = m_file.size();
    if (size <= 0)
        return;
    m_map = m_file.map(0, size, privateMapping ? QFileDevice::MapPrivateOption : QFileDevice::NoOptions);
    if (m_map) {
        m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(m_map), qsizetype(size));
        if (privateMapping)
            m_writable = reinterpret_cast<char *>(m_map);
        return;
    }
    m_bytes = m_file.readAll();
    if (m_bytes.size() != size) {
        // A short read is no file: its count check would pass on what little was read.
        m_readFailed = true;
        m_errorString = m_file.errorString();
        m_bytes = QByteArray();
        return;
    }
    if (privateMapping)
        m_writable = m_bytes.data();
}

LILibraryFile::MappedFile::~MappedFile()
{
    m_bytes = QByteArray();
    if (m_map)
        m_file.unmap(m_map);
}

bool LILibraryFile::makeBackupIfMissing(const QString &folder)
{
    const QString backup = backupFilePath(folder);
    const QFileInfo info(backup);
    if (info.exists() || info.isSymLink())
        return false;
    // QFile::copy never overwrites. A failure does not stop the load, but it is worth knowing.
    QFile source(libraryFilePath(folder));
    if (source.copy(backup))
        return true;
    platform::log(QStringLiteral("Could not back up the library file to %@: %@"), {backup, source.errorString()});
    return false;
}

QByteArray LILibraryFile::repairAmpersands(const QByteArray &bytes)
{
    static const char *const known[] = {"amp;", "lt;", "gt;", "apos;", "quot;", "#x"};
    const QString text = QString::fromUtf8(bytes);
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out.append(c);
        if (c != QLatin1Char('&'))
            continue;
        const QStringView following = QStringView(text).mid(i + 1, 8);
        bool isReference = false;
        for (const char *prefix : known) {
            if (following.startsWith(QLatin1String(prefix))) {
                isReference = true;
                break;
            }
        }
        if (!isReference)
            out.append(QLatin1String("amp;"));
    }
    return out.toUtf8();
}

namespace {

// The item elements at the outermost level, counted on the bytes alone; wellNested is false when
// a kind's closing tag at the outermost level stopped the count.
struct ItemElementCount {
    qsizetype counted = 0;
    bool wellNested = true;
};

ItemElementCount countItemElements(QByteArrayView bytes)
{
    // The bytes are scanned as they are: the delimiters are ASCII, so this sees what a scan of
    // the UTF-8 text sees.
    qsizetype depth = 0;
    qsizetype counted = 0;
    qsizetype pos = 0;
    const qsizetype end = bytes.size();
    auto report = [&](bool wellNested) { return ItemElementCount{counted, wellNested}; };
    while (pos < end) {
        const qsizetype open = bytes.indexOf('<', pos);
        if (open < 0)
            break;
        pos = open + 1;
        qsizetype nameEnd = pos;
        while (nameEnd < end && bytes[nameEnd] != '>' && bytes[nameEnd] != ' ')
            ++nameEnd;
        if (nameEnd >= end)
            continue;  // no end to the name: the next "<" decides (there is none)
        QByteArrayView name = bytes.sliced(pos, nameEnd - pos);
        qsizetype close = bytes.indexOf('>', nameEnd);
        if (close < 0)
            close = end;
        const QByteArrayView rest = bytes.sliced(nameEnd, close - nameEnd);
        pos = close < end ? close + 1 : end;

        const bool isClosing = name.startsWith('/');
        if (isClosing)
            name = name.sliced(1);
        if (!isKindName(name))
            continue;

        qsizetype last = rest.size() - 1;
        while (last >= 0 && isSpaceOrLineBreak(rest[last]))
            --last;
        if (!rest.isEmpty() && last >= 0 && rest[last] == '/') {
            if (depth == 0)
                ++counted;
            continue;
        }
        if (isClosing) {
            if (depth == 0)
                return report(false);
            --depth;
        } else {
            if (depth == 0)
                ++counted;
            ++depth;
        }
    }
    return report(true);
}

}  // namespace

bool LILibraryFile::verifyItemCount(QByteArrayView bytes, qsizetype loadedCount, qsizetype *countedCount)
{
    const ItemElementCount count = countItemElements(bytes);
    if (countedCount)
        *countedCount = count.counted;
    return count.wellNested && count.counted == loadedCount;
}

namespace {

// Reads the items of the `items` element into the array.
using ItemsLoader =
    std::function<void(const VQXMLTree &items, std::vector<std::shared_ptr<LIMedia>> &array, int fileVersion)>;

void loadDocument(const VQXMLTree &document, LILibraryInterface *library, LILibraryFileContents &contents,
                  const ItemsLoader &loadItems)
{
    const VQXMLTree root = document.firstChildTagWithName(kLibrary, VQXMLNodeTypeElement);
    if (!root)
        return;
    contents.hasLibraryElement = true;
    const Dictionary rootAttributes = unescaped(root);
    const QString version = attributeText(rootAttributes, kVersion);
    contents.fileVersion = version.isNull() ? 0 : int(platform::parseLeadingInteger(version));
    // An identifier that does not parse counts as none: it later names calendar and iPod files.
    const QString uuidText = attributeText(rootAttributes, kUuid);
    if (!uuidText.isEmpty()) {
        const Uuid uuid = uuidFromText(uuidText);
        if (uuid.isValid())
            contents.uuid = uuid;
        else
            platform::log(QStringLiteral("Ignoring library identifier that is no UUID: %@"), {uuidText});
    }

    const VQXMLTree items = root.firstChildTagWithName(kItems, VQXMLNodeTypeElement);
    if (!items)
        return;
    loadItems(items, contents.items, contents.fileVersion);

    if (const VQXMLTree shelves = root.firstChildTagWithName(kShelves, VQXMLNodeTypeElement)) {
        for (const VQXMLTree &element : shelves.allChildren()) {
            if (element.typeCode() != VQXMLNodeTypeElement)
                continue;
            LILibraryFileShelf shelf;
            shelf.attributes = unescaped(element);
            shelf.uuid = uuidFromText(attributeText(shelf.attributes, kUuid));
            shelf.name = attributeText(shelf.attributes, kName);
            for (const VQXMLTree &link : element.allChildren()) {
                if (link.typeCode() != VQXMLNodeTypeElement)
                    continue;
                const QString raw = link.attributeValue(kUuid);
                if (raw.isNull())
                    continue;
                // Kept whether or not such an item exists; one that does not parse is dropped.
                const Uuid uuid = uuidFromText(VQXMLTree::unescapedAttributeString(raw));
                if (uuid.isValid())
                    shelf.itemUUIDs.push_back(uuid);
            }
            contents.shelves.push_back(std::move(shelf));
        }
    }

    if (const VQXMLTree borrowers = root.firstChildTagWithName(kBorrowers, VQXMLNodeTypeElement)) {
        for (const VQXMLTree &element : borrowers.allChildren()) {
            if (element.typeCode() != VQXMLNodeTypeElement)
                continue;
            LILibraryFileBorrower borrower;
            borrower.attributes = unescaped(element);
            borrower.personUniqueID = attributeText(borrower.attributes, kId);
            for (const VQXMLTree &loanElement : element.allChildren()) {
                if (loanElement.typeCode() != VQXMLNodeTypeElement)
                    continue;
                LILibraryFileLoan loan;
                loan.attributes = unescaped(loanElement);
                loan.mediaID = uuidFromText(attributeText(loan.attributes, kMediaID));
                loan.dueDate = dayFromText(attributeText(loan.attributes, kDueDate));
                loan.reminder = int(platform::parseLeadingInteger(attributeText(loan.attributes, kReminder)));
                loan.notes = loanElement.unescapedContainedText();
                borrower.loans.push_back(std::move(loan));
            }
            contents.borrowers.push_back(std::move(borrower));
        }
    }
    contents.fileVersion = LILibraryFileVersionCurrent;
}

// The items read from the tree of the whole file; release as loadLibraryFileItems takes it.
ItemsLoader wholeTreeItems(LILibraryInterface *library, LIMediaXMLPrivate::ReleaseRange release)
{
    return [library, release = std::move(release)](const VQXMLTree &items, std::vector<std::shared_ptr<LIMedia>> &array,
                                                   int fileVersion) {
        LIMediaXMLPrivate::loadLibraryFileItems(items, array, library, fileVersion, release);
    };
}

// Gives the pages of a mapping that nothing reads again back to the file (the elements read have
// left the tree, and their memory is reused for the next items), so the peak of a load holds the
// items, not the whole file and its tree beside them.
LIMediaXMLPrivate::ReleaseRange releaseOfMapping(char *base, qsizetype size)
{
    return [base, size](std::ptrdiff_t from, std::ptrdiff_t to) {
        // Offsets beyond the mapping would be those of a buffer the parser converted for itself
        // (another encoding); the mapping is never left.
        to = std::min<std::ptrdiff_t>(to, size);
        if (from < 0 || to <= from)
            return;
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t low = (std::uintptr_t(base + from) + page - 1) / page * page;
        const std::uintptr_t high = std::uintptr_t(base + to) / page * page;
        if (high > low)
            ::madvise(reinterpret_cast<void *>(low), high - low, MADV_DONTNEED);
    };
}

}  // namespace

void LILibraryFile::loadFromXMLTree(const VQXMLTree &document, LILibraryInterface *library,
                                    LILibraryFileContents &contents)
{
    loadDocument(document, library, contents, wholeTreeItems(library, {}));
}

namespace {

// Logs a damaged read and copies the file (corruptCopyPath).
void reportDamagedFile(LILibraryFileReadResult &result, const QString &path, const QString &folder)
{
    platform::log(QStringLiteral("Fatal error: Parsing problem - %@"), {result.errorText});
    result.corruptCopyPath = LILibraryFile::copyCorruptFile(path, folder);
    if (result.corruptCopyPath.isEmpty())
        platform::log(QStringLiteral("Could not copy the damaged library file %@"), {path});
    else
        platform::log(QStringLiteral("Copied the damaged library file to %@"), {result.corruptCopyPath});
    result.modificationDate = paths::modificationDate(path);
}

}  // namespace

namespace {

// Where a library file's `items` element stands in its bytes, found by a scan that knows what may
// hide a "<" or ">" (comments, CDATA sections, quoted attribute values). Complete only for the
// layout every save makes: UTF-8, the `library` element first, its `items` element holding
// content, no document type or declaration inside it. Any other file is read as one tree.
struct ItemsLayout {
    qsizetype begin = -1;  // just after the start tag of `items`
    qsizetype end = -1;    // at its end tag
    bool complete = false;
};

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// A declaration that names an encoding other than UTF-8 (the runs are parsed as UTF-8).
bool declaresOtherEncoding(QByteArrayView declaration)
{
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return false;
    qsizetype i = at + 8;
    while (i < declaration.size() && (isSpaceOrLineBreak(declaration[i]) || declaration[i] == '='))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return true;
    const qsizetype close = declaration.indexOf(declaration[i], i + 1);
    if (close < 0)
        return true;
    const QByteArrayView name = declaration.sliced(i + 1, close - i - 1);
    return !equalsIgnoringCase(name, "utf-8") && !equalsIgnoringCase(name, "utf8");
}

// Scans the bytes, telling onRun(from, to) of each run of whole child elements of `items` of
// about runBytes as soon as it is found.
template <typename OnRun>
ItemsLayout findItemRuns(const char *bytes, qsizetype size, qsizetype runBytes, OnRun &&onRun)
{
    ItemsLayout layout;
    const char *const end = bytes + size;
    auto find = [end](const char *from, const char *what) -> const char * {
        const size_t n = std::strlen(what);
        return from >= end ? nullptr : static_cast<const char *>(::memmem(from, size_t(end - from), what, n));
    };
    int depth = 0;  // elements open
    bool seenLibrary = false, inItems = false;
    const char *runStart = nullptr;
    auto endRun = [&](const char *at, bool last) {
        if (at - runStart >= runBytes || (last && at > runStart)) {
            onRun(runStart - bytes, at - bytes);
            runStart = at;
        }
    };
    for (const char *p = bytes;;) {
        const char *lt = p < end ? static_cast<const char *>(std::memchr(p, '<', size_t(end - p))) : nullptr;
        if (!lt || lt + 1 >= end)
            return layout;
        const char *q = lt + 1;
        if (*q == '!') {
            const char *close = nullptr;
            if (end - q >= 3 && q[1] == '-' && q[2] == '-') {
                if (!(close = find(q + 3, "-->")))
                    return layout;
                p = close + 3;
            } else if (end - q >= 8 && std::memcmp(q, "![CDATA[", 8) == 0) {
                if (!(close = find(q + 8, "]]>")))
                    return layout;
                p = close + 3;
            } else {
                return layout;  // a document type or another declaration
            }
            continue;
        }
        if (*q == '?') {
            const char *close = find(q + 1, "?>");
            if (!close)
                return layout;
            const QByteArrayView pi(q + 1, close - q - 1);
            const bool isDeclaration = pi.size() >= 3 && equalsIgnoringCase(pi.first(3), "xml") &&
                (pi.size() == 3 || isSpaceOrLineBreak(pi[3]));
            if (isDeclaration && (depth > 0 || declaresOtherEncoding(pi)))
                return layout;
            p = close + 2;
            continue;
        }
        if (*q == '/') {
            const char *close = static_cast<const char *>(std::memchr(q, '>', size_t(end - q)));
            if (!close || --depth < 0)
                return layout;
            p = close + 1;
            if (inItems && depth == 1) {
                endRun(lt, true);
                layout.end = lt - bytes;
                layout.complete = true;
                return layout;
            }
            if (inItems && depth == 2)
                endRun(p, false);
            continue;
        }
        const char *nameEnd = q;
        while (nameEnd < end && !isSpaceOrLineBreak(*nameEnd) && *nameEnd != '/' && *nameEnd != '>')
            ++nameEnd;
        const QByteArrayView name(q, nameEnd - q);
        const char *close = nameEnd;
        while (close < end && *close != '>') {
            if (*close == '"' || *close == '\'') {
                close = static_cast<const char *>(std::memchr(close + 1, *close, size_t(end - close - 1)));
                if (!close)
                    return layout;
            }
            ++close;
        }
        if (close >= end)
            return layout;
        const bool isEmpty = close[-1] == '/';
        p = close + 1;
        if (depth == 0) {
            if (seenLibrary || isEmpty || name != "library")
                return layout;
            seenLibrary = true;
        } else if (depth == 1 && !inItems && layout.begin < 0 && name == "items") {
            if (isEmpty)
                return layout;
            inItems = true;
            layout.begin = p - bytes;
            runStart = p;
        }
        if (!isEmpty)
            ++depth;
        else if (inItems && depth == 2)
            endRun(p, false);
    }
}

// Reads the file's items in runs while the runs are found, and the rest of the file (the library
// element, its shelves and borrowers) as one small tree. Answers false, with nothing read into
// contents, when the file is to be read as one tree instead: its layout is not the plain one, a
// run does not parse, or it is of an older version.
bool loadInRuns(const char *bytes, qsizetype size, bool mapped, LILibraryInterface *library, qsizetype itemEstimate,
                LILibraryFileContents &contents, QString &errorText)
{
    // The pages of a shared mapping are given back once a run is copied, so that the peak holds
    // the items and not the file (the count and the scan, done long before, touch them first).
    const LIMediaXMLPrivate::ReleaseRange release =
        mapped ? releaseOfMapping(const_cast<char *>(bytes), size) : nullptr;
    LIMediaXMLPrivate::LibraryItemRuns runs(library, LIMediaXMLPrivate::libraryFileThreads(size_t(itemEstimate)),
                                            release);
    // Runs small enough that every thread has several and the copies and trees in flight stay
    // small, large enough that a run's tree pays.
    const qsizetype runBytes = std::clamp<qsizetype>(size / 64, 64 * 1024, 128 * 1024);
    const ItemsLayout layout = findItemRuns(
        bytes, size, runBytes, [&](qsizetype from, qsizetype to) { runs.add(bytes + from, size_t(to - from), from); });
    if (!runs.finish() || !layout.complete)
        return false;

    QByteArray rest;
    rest.reserve(layout.begin + size - layout.end);
    rest.append(bytes, layout.begin);
    rest.append(bytes + layout.end, size - layout.end);
    VQXMLTree tree;
    try {
        tree = VQXMLTree::initWithData(rest);
    } catch (const std::exception &) {
        return false;
    }
    const VQXMLTree root = tree.firstChildTagWithName(kLibrary, VQXMLNodeTypeElement);
    const QString version = root ? attributeText(unescaped(root), kVersion) : QString();
    if (version.isNull() || platform::parseLeadingInteger(version) != LILibraryFileVersionCurrent)
        return false;

    try {
        loadDocument(tree, library, contents,
                     [&runs, &contents](const VQXMLTree &, std::vector<std::shared_ptr<LIMedia>> &array, int) {
                         runs.take(array, &contents.itemDigest.emplace());
                     });
    } catch (const platform::Exception &e) {
        errorText = e.reason().isNull() ? QStringLiteral("") : e.reason();
    } catch (const std::exception &e) {
        errorText = QString::fromUtf8(e.what());
    }
    return true;
}

// The count check of a read, and the damaged file's handling.
LILibraryFileReadResult &finishRead(LILibraryFileReadResult &result, const ItemElementCount &count,
                                    const LILibraryFileContents &contents, const QString &path, const QString &folder)
{
    result.loadedCount = qsizetype(contents.items.size());
    result.countedCount = count.counted;
    const bool counted = count.wellNested && count.counted == result.loadedCount;
    if (!counted && result.errorText.isNull())
        result.errorText =
            platform::localizedString(QStringLiteral("Could not load all items from library database file."));

    if (result.isCorrupt())
        reportDamagedFile(result, path, folder);
    else
        result.modificationDate = paths::modificationDate(path);
    return result;
}

}  // namespace

std::vector<std::pair<qsizetype, qsizetype>> LILibraryFile::itemRuns(QByteArrayView bytes, qsizetype runBytes)
{
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    const ItemsLayout layout = findItemRuns(bytes.data(), bytes.size(), runBytes,
                                            [&](qsizetype from, qsizetype to) { runs.emplace_back(from, to); });
    if (!layout.complete)
        runs.clear();
    return runs;
}

LILibraryFileReadResult LILibraryFile::readLibraryFile(const QString &folder, LILibraryInterface *library,
                                                       LILibraryFileContents &contents)
{
    LILibraryFileReadResult result;
    const QString path = libraryFilePath(folder);
    if (!QFileInfo::exists(path))
        return result;
    result.fileExisted = true;
    result.madeBackup = makeBackupIfMissing(folder);

    // The bytes are counted as mapped, then read in runs, or parsed as one tree.
    auto file = std::make_shared<MappedFile>(path);
    if (file->readFailed()) {
        // A file that is there but cannot be read is damaged, not empty: read as empty, its
        // count check would pass and the next save would replace it.
        result.errorText = platform::format(
            platform::localizedString(QStringLiteral("The library file could not be read: %@")), {file->errorString()});
        file.reset();
        reportDamagedFile(result, path, folder);
        return result;
    }
    result.fileWasEmpty = file->bytes().isEmpty();
    ItemElementCount count;

    // The plain file of a save is read in runs of items, parsed and made while the runs are found,
    // and counted beside that on a thread of its own (both only read the bytes); any other file
    // is read as one tree, from the bytes as they were.
    const platform::UndoManager *undo = library ? library->undoManager() : nullptr;
    if (library && !file->bytes().isEmpty() && !(undo && (undo->isUndoing() || undo->isRedoing()))) {
        struct Counter {
            std::thread thread;
            ~Counter()
            {
                if (thread.joinable())
                    thread.join();
            }
        } counter;
        const QByteArray &bytes = file->bytes();
        try {
            counter.thread = std::thread([&count, &bytes] { count = countItemElements(bytes); });
        } catch (const std::system_error &) {
            count = countItemElements(bytes);
        }
        // The threads are chosen before the count, from the size: a saved item takes about a
        // kilobyte, and half that estimate keeps a small file on this thread.
        const bool read = loadInRuns(bytes.constData(), bytes.size(), file->isMapped(), library,
                                     std::max<qsizetype>(1, bytes.size() / 2048), contents, result.errorText);
        if (counter.thread.joinable())
            counter.thread.join();
        if (read) {
            file.reset();
            return finishRead(result, count, contents, path, folder);
        }
    } else {
        count = countItemElements(file->bytes());
    }
    // The whole file is parsed where the bytes stand in a private mapping: the tree points into
    // them, so no copy of the file is made, and both go once the items are made. A first parse
    // that fails has changed the bytes: the repair reads them again.
    file = std::make_shared<MappedFile>(path, true);

    VQXMLTree tree;
    bool parsedInPlace = false;
    LIMediaXMLPrivate::ReleaseRange release;
    try {
        if (char *bytes = file->writableBytes()) {
            parsedInPlace = true;
            if (file->isMapped())
                release = releaseOfMapping(bytes, file->bytes().size());
            tree = VQXMLTree::initWithBufferInPlace(file, bytes, file->bytes().size());
        } else {
            tree = VQXMLTree::initWithData(file->bytes());
        }
    } catch (const std::exception &) {
        tree = VQXMLTree();  // repaired and parsed again below
    }

    try {
        if (!tree) {
            if (parsedInPlace)
                file = std::make_shared<MappedFile>(path);
            release = nullptr;  // the repaired bytes are the parser's own copy
            tree = VQXMLTree::initWithData(repairAmpersands(file->bytes()));
        }
        file.reset();
        loadDocument(tree, library, contents, wholeTreeItems(library, release));
    } catch (const platform::Exception &e) {
        result.errorText = e.reason().isNull() ? QStringLiteral("") : e.reason();
    } catch (const std::exception &e) {
        result.errorText = QString::fromUtf8(e.what());
    }
    file.reset();
    tree = VQXMLTree();

    return finishRead(result, count, contents, path, folder);
}

QString LILibraryFile::keepDamagedFile(const QString &folder)
{
    const QString path = libraryFilePath(folder);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return path;
    QString kept = copyCorruptFile(path, folder);
    if (kept.isEmpty()) {
        // Moving needs no read access to the file, only write access to the folder.
        const QString aside = uniquePathIn(folder, corruptCopyName());
        if (!aside.isEmpty() && QFile::rename(path, aside))
            kept = aside;
    }
    if (kept.isEmpty())
        platform::log(QStringLiteral("Could not keep the damaged library file %@"), {path});
    else
        platform::log(QStringLiteral("Kept the damaged library file as %@"), {kept});
    return kept;
}

QString LILibraryFile::copyCorruptFile(const QString &libraryFile, const QString &libraryFolder)
{
    // The alert says the copy is on the desktop: a new account may have no desktop folder yet.
    QDir().mkpath(paths::desktopFolder());
    QString copy = copyUnderUniqueName(libraryFile, paths::desktopFolder(), corruptCopyName());
    if (copy.isEmpty())
        copy = copyUnderUniqueName(libraryFile, libraryFolder, corruptCopyName());
    return copy;
}

LICorruptLibraryAlert LILibraryFile::corruptLibraryAlert(const LILibraryFileReadResult &read)
{
    LICorruptLibraryAlert alert;
    alert.title = platform::localizedString(QStringLiteral("Yikes! Your Library File is Corrupt."));
    const QString format =
        platform::localizedString(QStringLiteral(
            "Your library file appears to have some corruption, we loaded %d items but your file is supposed to "
            "have %d items. I've copied the original file to your desktop; if you'd like for us to try to fix it "
            "for you, please e-mail it to ")) +
        supportAddress() + QStringLiteral(".\n\nProgram reports error: %@");
    alert.message =
        platform::format(format, {Value(qint64(read.loadedCount)), Value(qint64(read.countedCount)), read.errorText});
    alert.buttons = {platform::localizedString(QStringLiteral("Quit")),
                     platform::localizedString(QStringLiteral("Continue with Corrupt Data"))};
    return alert;
}

bool LILibraryFile::askCorruptLibraryQuestion(const LILibraryFileReadResult &read)
{
    const LICorruptLibraryAlert alert = corruptLibraryAlert(read);
    CorruptLibraryPrompt prompt;
    {
        std::lock_guard lock(seams().mutex);
        prompt = seams().corruptLibraryPrompt;
    }
    int answer = 1;
    if (prompt)
        answer = prompt(alert);
    else
        platform::log(QStringLiteral("%@: %@"), {alert.title, alert.message});
    if (answer == 0) {
        terminate();
        return false;
    }
    return true;
}

void LILibraryFile::migrateCoverFolder(const QString &folder)
{
    const QString images = imageDirectory(folder);
    if (!isPlainFolder(images))
        return;
    const QString plain = QDir(images).filePath(plainCoversFolderName());
    const QFileInfo plainInfo(plain);
    if (plainInfo.isDir())
        return;
    if (plainInfo.exists() || plainInfo.isSymLink())
        paths::removeRecursively(plain);
    const QStringList entries = paths::sortedEntryNames(images);
    if (!QDir().mkpath(plain))
        return;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const auto from = paths::childPath(images, entries[i]);
        const auto to = paths::childPath(plain, entries[i]);
        if (from && to && !QFile::rename(*from, *to))
            platform::log(QStringLiteral("Could not move %@ into %@"), {*from, plain});
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Receives the document in pieces, in order; false stops the writing.
using Sink = std::function<bool(QByteArrayView)>;

// Items per run of the item elements: a run is written, then handed on and let go.
constexpr std::size_t kWriteRun = 2048;

// The items' elements in library order, in runs. A large library's runs are written on several
// threads (writing only reads the items, and the calling thread waits for them) while the
// calling thread hands the finished ones on in order, so a file write overlaps the writing of
// the runs after it. The first run that raised raises here.
bool emitItemElements(const std::vector<std::shared_ptr<LIMedia>> &items, const Sink &sink)
{
    const std::size_t n = items.size();
    const auto threads = std::size_t(LIMediaXMLPrivate::libraryFileThreads(n));
    struct Run {
        QByteArray bytes;
        std::exception_ptr error;
        bool done = false;
    };
    const std::size_t runCount = std::max<std::size_t>(1, (n + kWriteRun - 1) / kWriteRun);
    std::vector<Run> runs(runCount);
    auto write = [&items, n](std::size_t k, Run &run) {
        try {
            const std::size_t begin = k * kWriteRun, end = std::min(n, begin + kWriteRun);
            XMLDataWriter fragment(XMLDataWriter::Fragment{qsizetype(end - begin) * 1200});
            for (std::size_t i = begin; i < end; ++i)
                if (items[i])
                    LIMediaXML::writeLibraryFileElement(*items[i], fragment);
            run.bytes = fragment.takeData();
        } catch (...) {
            run.error = std::current_exception();
        }
    };
    if (threads <= 1) {
        for (std::size_t k = 0; k < runCount; ++k) {
            write(k, runs[k]);
            if (runs[k].error)
                std::rethrow_exception(runs[k].error);
            if (!sink(QByteArrayView(runs[k].bytes)))
                return false;
            runs[k].bytes = QByteArray();
        }
        return true;
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < runCount;) {
            write(k, runs[k]);
            std::lock_guard lock(mutex);
            runs[k].done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back(work);
    } catch (const std::system_error &) {
    }
    if (workers.empty())
        work();  // no thread could be started: the runs are written here, then handed on
    std::exception_ptr error;
    bool handedOn = true;
    for (std::size_t k = 0; k < runCount; ++k) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return runs[k].done; });
        }
        if (runs[k].error || !handedOn) {
            error = runs[k].error;
            next.store(runCount);  // the workers stop after their current run
            break;
        }
        handedOn = sink(QByteArrayView(runs[k].bytes));
        runs[k].bytes = QByteArray();
        if (!handedOn)
            next.store(runCount);
    }
    for (std::thread &t : workers)
        t.join();
    if (error)
        std::rethrow_exception(error);
    return handedOn;
}

// The whole document, handed to sink in pieces.
bool emitDocument(const Uuid &uuid, const std::vector<std::shared_ptr<LIMedia>> &items,
                  const std::vector<LILibraryFileShelf> &shelves, const std::vector<LILibraryFileBorrower> &borrowers,
                  const Sink &sink)
{
    // Written straight into buffers: the tree the builder would make is never read, and
    // building it cost as much as the writing.
    XMLDataWriter writer("library", Dictionary{{kUuid, esc(uuid.toString())}, {kVersion, QStringLiteral("1")}}, false,
                         4096);

    writer.addElementNamed("items", {}, false);
    if (!sink(writer.takeWritten()) || !emitItemElements(items, sink))
        return false;
    writer.addReturn();
    writer.closeLastOpenElement();
    writer.addReturn();

    writer.addElementNamed("shelves", {}, false);
    for (const LILibraryFileShelf &shelf : shelves) {
        Dictionary attributes{{kUuid, esc(shelf.uuid.toString())}};
        if (!shelf.name.isEmpty())
            attributes.set(kName, esc(shelf.name));
        const bool isEmpty = shelf.itemUUIDs.empty();
        writer.addElementNamed("shelf", attributes, isEmpty);
        if (isEmpty)
            continue;
        for (const Uuid &itemUUID : shelf.itemUUIDs) {
            writer.beginStartTag("linkto");
            writer.addAttribute("uuid", esc(itemUUID.toString()).toUtf8());
            writer.endStartTag(true);
        }
        writer.closeLastOpenElement();
    }
    writer.closeLastOpenElement();

    writer.addElementNamed("borrowers", {}, false);
    for (const LILibraryFileBorrower &borrower : borrowers) {
        const bool isEmpty = borrower.loans.empty();
        writer.addElementNamed("borrower", Dictionary{{kId, esc(borrower.personUniqueID)}}, isEmpty);
        if (isEmpty)
            continue;
        for (const LILibraryFileLoan &loan : borrower.loans) {
            const Dictionary attributes{{kMediaID, esc(loan.mediaID.toString())},
                                        {kDueDate, esc(dayText(loan.dueDate))},
                                        {kReminder, QString::number(loan.reminder)}};
            const bool hasNotes = !loan.notes.isEmpty();
            writer.addElementNamed("loan", attributes, !hasNotes);
            if (hasNotes) {
                writer.appendEscaped(loan.notes);
                writer.closeLastOpenElement();
            }
        }
        writer.addReturn();
        writer.closeLastOpenElement();
    }
    writer.closeLastOpenElement();
    writer.addReturn();
    return sink(writer.takeData());
}

}  // namespace

QByteArray LILibraryFile::xmlData(const Uuid &uuid, const std::vector<std::shared_ptr<LIMedia>> &items,
                                  const std::vector<LILibraryFileShelf> &shelves,
                                  const std::vector<LILibraryFileBorrower> &borrowers)
{
    QByteArray data;
    data.reserve(qsizetype(items.size()) * 1200 + 4096);
    emitDocument(uuid, items, shelves, borrowers, [&data](QByteArrayView piece) {
        data.append(piece);
        return true;
    });
    return data;
}

bool LILibraryFile::writeLibraryFile(const QString &folder, const Uuid &uuid,
                                     const std::vector<std::shared_ptr<LIMedia>> &items,
                                     const std::vector<LILibraryFileShelf> &shelves,
                                     const std::vector<LILibraryFileBorrower> &borrowers)
{
    if (!QDir().mkpath(folder))
        return false;
    // Atomically, as writeFileAtomically writes: a temporary file beside it, moved into place.
    const QString path = libraryFilePath(folder);
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = emitDocument(uuid, items, shelves, borrowers, [&file](QByteArrayView piece) {
            return file.write(piece.data(), piece.size()) == piece.size();
        });
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        platform::log(QStringLiteral("Could not write the library file: %@"),
                      {QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString())});
    return written;
}

bool LILibraryFile::writeLibraryFile(const QString &folder, const QByteArray &data)
{
    if (!QDir().mkpath(folder))
        return false;
    QString error;
    if (!paths::writeFileAtomically(libraryFilePath(folder), data, &error)) {
        platform::log(QStringLiteral("Could not write the library file: %@"), {error});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Closing clean-up

LILibraryFile::KeptNames LILibraryFile::keptCoverNames(const std::vector<std::shared_ptr<LIMedia>> &items)
{
    KeptNames names;
    names.uuidStrings.reserve(qsizetype(items.size()) * 10);
    names.jpgNames.reserve(qsizetype(items.size()) * 10);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (*it)
            collectKeptNames(**it, names, 0);
    }
    return names;
}

void LILibraryFile::removeOrphanFiles(const QString &folder, const QString &metadataFolder,
                                      const std::vector<std::shared_ptr<LIMedia>> &items)
{
    const KeptNames names = keptCoverNames(items);
    const QString images = imageDirectory(folder);
    if (isPlainFolder(images)) {
        for (const QString &sub : generatedCoverFolderNames())
            removeEntriesOf(QDir(images).filePath(sub),
                            [&](const QString &name) { return names.uuidStrings.contains(name); });
        removeEntriesOf(QDir(images).filePath(plainCoversFolderName()),
                        [&](const QString &name) { return names.jpgNames.contains(name); });
    }

    if (metadataFolder.isEmpty())
        return;
    QSet<QString> itemNames;
    itemNames.reserve(qsizetype(items.size()));
    for (const auto &item : items) {
        if (item && item->identifier().isValid())
            itemNames.insert(item->identifierString());
    }
    removeEntriesOf(metadataFolder, [&](const QString &name) {
        const QString base = QFileInfo(name).completeBaseName();
        return itemNames.contains(base);
    });
}

// ---------------------------------------------------------------------------------------------
// Seams

void LILibraryFile::setTerminateHandler(std::function<void()> handler)
{
    std::lock_guard lock(seams().mutex);
    seams().terminate = std::move(handler);
}

void LILibraryFile::terminate()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(seams().mutex);
        handler = seams().terminate;
    }
    if (handler) {
        handler();
        return;
    }
    // Queued, so the launch step that asked returns first; the application then quits normally.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void LILibraryFile::setCorruptLibraryPrompt(CorruptLibraryPrompt prompt)
{
    std::lock_guard lock(seams().mutex);
    seams().corruptLibraryPrompt = std::move(prompt);
}
