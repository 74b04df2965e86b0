/*
 * Reads people from vCard files in a contacts folder, writes new contacts there as vCard 4.0, and
 * gives the program one shared address book. readVCards() decodes bytes to text, joins folded
 * lines, parses each into a Property and feeds it to a CardBuilder that becomes a Person at
 * END:VCARD. The folder book keeps the result in m_people, with m_cardFiles parallel to it, and
 * its lookups first call refreshIfChanged(), which reads everything again when the files' stamp
 * differs. addPerson() goes the other way through vCardForPerson() and then clears m_read to force
 * a new read. The in-memory book answers from a plain list, and setShared() can put any book in
 * place of the folder book.
 */
#include "platform/services/AddressBook.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Uuid.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <unordered_set>

namespace platform {

namespace {

// Returns a reference to the pointer so that setShared() can assign through it. The function-local
// static is ready at first use, whatever the order of static initialisation.
AddressBook *&installedBook()
{
    static AddressBook *book = nullptr;
    return book;
}

// An override that holds an empty string still counts as set: accountFullName() tests whether the
// optional has a value, not whether the text is empty.
std::optional<QString> &fullNameOverride()
{
    static std::optional<QString> name;
    return name;
}

// The bytes as text: a BOM decides, else strict UTF-8, else windows-1252 (never the locale).
QString textFromBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringConverter::Utf16LE);
        return d.decode(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringConverter::Utf16BE);
        return d.decode(QByteArrayView(bytes).sliced(2));
    }
    {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a later call. hasError() is asked after the QString is built, because that is when
        // the decoding takes place.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    // Qt may lack this codec, depending on how it was built. Latin-1 then gives every byte some
    // character, so the function still returns text.
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252.decode(bytes);
    return QString::fromLatin1(bytes);
}

// vCard text escapes: \n and \N give a line feed, any other escaped character stands for itself.
QString unescapeText(QStringView value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A lone backslash at the very end has nothing to escape and is dropped.
        if (++i >= value.size())
            break;
        const QChar e = value[i];
        out += (e == QLatin1Char('n') || e == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : e;
    }
    return out;
}

// Splits at separator where it is not escaped; the parts stay escaped.
QList<QStringView> splitUnescaped(QStringView value, QChar separator)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The escaped character is stepped over, so a separator after a backslash never splits.
        // "Doe\;Smith;Ann" gives two parts, "Doe\;Smith" and "Ann". Callers split first and
        // unescape each part afterwards; the other order would lose that difference.
        if (value[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (value[i] == separator) {
            parts << value.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts << value.sliced(start);
    return parts;
}

// One parsed content line. The value is a view into the line given to parseProperty(), still
// escaped, and is valid only while that text is unchanged.
struct Property {
    QString name;                                     // upper case, without group
    std::vector<std::pair<QString, QString>> params;  // upper-case name, value (quotes removed)
    QStringView value;
};

// name[;param...]:value, with quoted parameter values that may hold ";" and ":".
bool parseProperty(QStringView line, Property &out)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
        ++i;
    if (i >= n)
        return false;
    QStringView name = line.first(i);
    // Drops a group prefix: "item1.EMAIL" becomes "EMAIL".
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
        name = name.sliced(dot + 1);
    out.name = name.trimmed().toString().toUpper();
    out.params.clear();
    // Each turn starts on a ";" and stops on the next unquoted ";" or ":" or at the end of the
    // line. For TYPE="work;x":a@b the quoted semicolon joins the value, giving TYPE with "work;x",
    // and the colon after the quote ends the parameters.
    while (i < n && line[i] == QLatin1Char(';')) {
        ++i;
        QString key, val;
        bool inValue = false, quoted = false;
        while (i < n) {
            const QChar c = line[i];
            if (quoted) {
                if (c == QLatin1Char('"'))
                    quoted = false;
                else
                    val += c;
            } else if (c == QLatin1Char('"') && inValue) {
                quoted = true;
            } else if (c == QLatin1Char(';') || c == QLatin1Char(':')) {
                break;
            } else if (c == QLatin1Char('=') && !inValue) {
                // Only the first "=" separates name from value; a later one belongs to the value,
                // so X=a=b gives "a=b".
                inValue = true;
            } else if (inValue) {
                val += c;
            } else {
                key += c;
            }
            ++i;
        }
        if (quoted)
            return false;  // an unterminated quote swallowed the value
        key = key.trimmed().toUpper();
        // A bare parameter (2.1 style, "HOME", "PREF", "JPEG") is a TYPE value.
        if (!inValue) {
            // The key is already upper case here, so a bare "pref" becomes TYPE with "PREF", which
            // preferenceRank() counts as most preferred.
            val = key;
            key = QStringLiteral("TYPE");
        }
        out.params.emplace_back(key, val);
    }
    if (i >= n || line[i] != QLatin1Char(':'))
        return false;
    out.value = line.sliced(i + 1);
    return true;
}

// The first parameter of that name wins. The key must be given in upper case, as parseProperty()
// stores it.
QString param(const Property &p, const char *key)
{
    for (const auto &[k, v] : p.params)
        if (k == QLatin1String(key))
            return v;
    return {};
}

// 1 is most preferred; 101 means no preference stated.
int preferenceRank(const Property &p)
{
    // The smallest rank found wins. PREF=20 gives 20, TYPE="home,pref" gives 1, and PREF=0 or
    // PREF=abc is ignored and leaves 101, which sorts after every stated preference.
    int rank = 101;
    for (const auto &[k, v] : p.params) {
        if (k == QLatin1String("PREF")) {
            bool ok = false;
            const int n = v.toInt(&ok);
            if (ok && n >= 1 && n <= 100)
                rank = std::min(rank, n);
        } else if (k == QLatin1String("TYPE")) {
            for (const QString &t : v.split(QLatin1Char(',')))
                if (t.trimmed().compare(QLatin1String("pref"), Qt::CaseInsensitive) == 0)
                    rank = std::min(rank, 1);
        }
    }
    return rank;
}

// PHOTO bytes from base64 (3.0 ENCODING=b, 2.1 BASE64) or a data: URI; remote URIs are never
// fetched. Empty when the picture is absent, undecodable or over the limit.
QByteArray photoBytes(const Property &p, qsizetype maxBytes)
{
    QString value = p.value.toString();
    QString encoding = param(p, "ENCODING").toUpper();
    if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = value.indexOf(QLatin1Char(','));
        if (comma < 0)
            return {};
        // The part between "data:" and the comma: "data:image/jpeg;base64,AAAA" gives
        // "image/jpeg;base64". Data that is not marked as base64 yields no picture.
        const QString header = value.mid(5, comma - 5);
        if (!header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
            return {};
        value = value.mid(comma + 1);
        encoding = QStringLiteral("B");
    }
    if (encoding != QLatin1String("B") && encoding != QLatin1String("BASE64"))
        return {};
    // White space left over from folding would make the strict decoder below reject the whole
    // picture.
    value.remove(QLatin1Char(' '));
    value.remove(QLatin1Char('\t'));
    // Base64 spends four characters on three bytes, so the size is judged before decoding. A limit
    // of 10 bytes allows (10 / 3 + 1) * 4 = 16 characters, the four groups that 10 bytes need.
    if (value.size() > (maxBytes / 3 + 1) * 4)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return {};
    return decoded.decoded;
}

// Collects the properties of one card between BEGIN and END. E-mail addresses wait beside the
// person with their rank, since their final order is known only when the card ends.
struct CardBuilder {
    Person person;
    std::vector<std::pair<int, QString>> emails;
    bool hasN = false;

    // A repeated UID, FN, N or ORG replaces the earlier one, EMAIL adds up, and for PHOTO the
    // first picture that decodes is kept. Other properties are ignored.
    void take(const Property &p, const VCardLimits &limits)
    {
        if (p.name == QLatin1String("UID")) {
            person.uniqueID = unescapeText(p.value).trimmed();
        } else if (p.name == QLatin1String("FN")) {
            person.fullName = unescapeText(p.value).trimmed();
        } else if (p.name == QLatin1String("N")) {
            const auto parts = splitUnescaped(p.value, QLatin1Char(';'));
            // value() gives an empty part when the index is missing, so "N:Doe" sets the last name
            // and leaves the first name empty.
            person.lastName = unescapeText(parts.value(0)).trimmed();
            person.firstName = unescapeText(parts.value(1)).trimmed();
            hasN = true;
        } else if (p.name == QLatin1String("ORG")) {
            person.organization = unescapeText(splitUnescaped(p.value, QLatin1Char(';')).value(0)).trimmed();
        } else if (p.name == QLatin1String("EMAIL")) {
            QString address = unescapeText(p.value).trimmed();
            if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                address = address.mid(7);
            // The cap counts addresses in the order of the file, before finish() sorts them by
            // preference.
            if (!address.isEmpty() && int(emails.size()) < limits.maxEmails)
                emails.emplace_back(preferenceRank(p), address);
        } else if (p.name == QLatin1String("PHOTO")) {
            if (person.pictureData.isEmpty())
                person.pictureData = photoBytes(p, limits.maxPictureBytes);
        }
    }

    // Moves the person out, so it may be called once per builder; readVCards() discards the
    // builder right after.
    Person finish()
    {
        // The sort has to be stable so that addresses of equal rank keep their file order: ranks
        // 101, 1, 101 give the second address, then the first, then the third.
        std::stable_sort(emails.begin(), emails.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &e : emails)
            person.emails << e.second;
        return std::move(person);
    }
};

}  // namespace

// --- Shared book and account ---------------------------------------------------------------------

AddressBook &AddressBook::shared()
{
    // An installed book goes before the folder book, which is created only when first needed and
    // never deleted, so references to it stay valid until the program ends.
    if (AddressBook *book = installedBook())
        return *book;
    static auto *folderBook = new VCardFolderAddressBook;
    return *folderBook;
}

// Takes no ownership: neither the new book nor the previous one is deleted here, and the installed
// one must outlive its use. Null brings back the folder book, and the returned pointer lets a
// caller restore what was there before.
AddressBook *AddressBook::setShared(AddressBook *book)
{
    AddressBook *previous = installedBook();
    installedBook() = book;
    return previous;
}

// Tries the override, the name in the password database, the login name there, and last the USER
// variable. me() compares the result with the full names on the cards.
QString accountFullName()
{
    if (fullNameOverride())
        return *fullNameOverride();
    struct passwd pw {};
    struct passwd *found = nullptr;
    char buffer[4096];
    // The strings in pw point into buffer, so they are copied to QString before it goes out of
    // scope. If the entry does not fit, the call fails and USER is used.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) {
        const QString gecos = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
        // The field may hold more after a comma: "Ann Doe,Room 5" gives "Ann Doe".
        const QString name = gecos.section(QLatin1Char(','), 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::fromLocal8Bit(qgetenv("USER"));
}

// std::nullopt removes the override and brings back the system's name.
void setAccountFullNameOverride(std::optional<QString> name)
{
    fullNameOverride() = std::move(name);
}

// --- Reader ----------------------------------------------------------------------------------------

VCardReadResult readVCards(const QByteArray &bytes, const VCardLimits &limits)
{
    VCardReadResult result;
    if (bytes.size() > limits.maxFileBytes) {
        result.problems << QStringLiteral("vCard file of %1 bytes skipped").arg(bytes.size());
        return result;
    }
    const QString text = textFromBytes(bytes);
    const QStringView all(text);

    std::optional<CardBuilder> card;
    int cardsSeen = 0;
    bool lineTooLong = false;
    QString logical;
    // Reused for each line. Its value views the text of logical, so it must not be read after
    // flush() clears that; take() copies what it keeps.
    Property property;

    // Returns false only to stop the whole read, at the card limit. Lines that do not parse are
    // passed over and reading goes on.
    auto handle = [&](QStringView line) -> bool {
        if (line.trimmed().isEmpty())
            return true;
        if (!parseProperty(line, property))
            return true;
        if (property.name == QLatin1String("BEGIN") &&
            property.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            if (card)
                result.problems << QStringLiteral("vCard inside another card: the outer card is skipped");
            if (cardsSeen >= limits.maxCards) {
                result.problems << QStringLiteral("More than %1 vCards: the rest is skipped").arg(limits.maxCards);
                return false;
            }
            // Counts cards begun, not people kept, so cards skipped for want of a UID use up the
            // limit too.
            ++cardsSeen;
            // emplace() destroys a card that is still open, so nothing of the outer card leaks
            // into the inner one.
            card.emplace();
            return true;
        }
        // Properties outside BEGIN and END belong to no card.
        if (!card)
            return true;
        if (property.name == QLatin1String("END") &&
            property.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            Person person = card->finish();
            card.reset();
            // The UID is the key for lookups and for finding duplicates, so a card without one
            // cannot be kept.
            if (person.uniqueID.isEmpty()) {
                result.problems << QStringLiteral("vCard without UID skipped: %1").arg(person.fullName);
                return true;
            }
            result.people.push_back(std::move(person));
            return true;
        }
        card->take(property, limits);
        return true;
    };

    // Physical lines end at CR LF, LF or CR; one that begins with a space or tab continues the
    // logical line before it.
    qsizetype pos = 0;
    const qsizetype n = all.size();
    bool started = false;
    // Handles the logical line gathered so far and clears the state for the next. It runs when a
    // line that is no continuation begins, and once more after the loop, because the last line has
    // none after it.
    auto flush = [&]() -> bool {
        bool goOn = true;
        if (started) {
            if (lineTooLong)
                result.problems << QStringLiteral("vCard line over %1 bytes skipped").arg(limits.maxLineBytes);
            else
                goOn = handle(logical);
        }
        logical.clear();
        lineTooLong = false;
        started = false;
        return goOn;
    };
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && all[end] != QLatin1Char('\n') && all[end] != QLatin1Char('\r'))
            ++end;
        QStringView physical = all.sliced(pos, end - pos);
        // CR LF must count as one line end. Taken as two, it would put an empty line between a
        // folded line and its continuation, and the continuation would join the empty line.
        if (end < n && all[end] == QLatin1Char('\r') && end + 1 < n && all[end + 1] == QLatin1Char('\n'))
            pos = end + 2;
        else
            pos = end + 1;
        // Only the one leading character is removed, so "FN:An" followed by " n Doe" joins to
        // "FN:Ann Doe". With nothing started yet, an indented first line is taken as a line of its
        // own.
        if (!physical.isEmpty() && (physical[0] == QLatin1Char(' ') || physical[0] == QLatin1Char('\t')) && started) {
            physical = physical.sliced(1);
        } else {
            if (!flush())
                return result;
            started = true;
        }
        if (lineTooLong)
            continue;
        if (logical.size() + physical.size() > limits.maxLineBytes) {
            // The flag stays set until the next flush(), so the remaining continuations are
            // dropped with the line and cannot be mistaken for a property.
            lineTooLong = true;
            logical.clear();
            continue;
        }
        logical += physical;
    }
    flush();
    if (card)
        result.problems << QStringLiteral("Unterminated vCard skipped");
    return result;
}

QImage decodeContactPicture(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // Pictures from contact files are outside input: a small file may declare a huge image.
    constexpr int kAllocationLimitMB = 64;
    constexpr qint64 kMaxPixels = 16 * 1024 * 1024;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QSize size = reader.size();
    // The declared size is checked before any pixels are decoded. 4096 x 4096 is exactly the
    // maximum and passes; the 64-bit product keeps huge dimensions from overflowing. When the
    // format reports no size, the allocation limit remains as the bound.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// --- Folder ----------------------------------------------------------------------------------------

VCardFolderAddressBook::VCardFolderAddressBook(QString folder, double recheckSeconds)
    : m_folder(std::move(folder)), m_recheckSeconds(recheckSeconds)
{
}

// Without a folder of its own, the default is asked for at each call; refreshIfChanged() compares
// it with m_readFolder and so notices when it changes.
QString VCardFolderAddressBook::folder() const
{
    return m_folder.isEmpty() ? paths::contactsFolder() : m_folder;
}

namespace {

bool isVCardFile(const QFileInfo &info)
{
    return info.isFile() && info.suffix().compare(QLatin1String("vcf"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Works in two stages: within m_recheckSeconds of the last check it does not touch the disk, and
// after that it reads the cards only if the stamp of names, sizes and times differs.
void VCardFolderAddressBook::refreshIfChanged()
{
    const QString root = folder();
    const double now = RunLoop::main().monotonic();
    // A clock value below m_lastCheck forces a check, as the difference would be negative and pass
    // for recent.
    if (m_read && root == m_readFolder && now >= m_lastCheck && now - m_lastCheck < m_recheckSeconds)
        return;
    m_lastCheck = now;
    // The files: those in the folder and in its direct subfolders (collections), by path.
    QStringList files;
    QStringList stamp;
    const QFileInfo rootInfo(root);
    // A missing folder leaves both lists empty, which simply results in an empty book.
    if (rootInfo.isDir()) {
        stamp << QString::number(rootInfo.lastModified().toMSecsSinceEpoch());
        for (const QString &name : paths::sortedEntryNames(root, QDir::Files | QDir::Dirs | QDir::Hidden)) {
            const QFileInfo info(root + QLatin1Char('/') + name);
            if (info.isDir()) {
                stamp << name + QLatin1Char('/') + QString::number(info.lastModified().toMSecsSinceEpoch());
                for (const QString &inner : paths::sortedEntryNames(info.filePath(), QDir::Files | QDir::Hidden)) {
                    const QFileInfo f(info.filePath() + QLatin1Char('/') + inner);
                    if (isVCardFile(f))
                        files << f.filePath();
                }
            } else if (isVCardFile(info)) {
                files << info.filePath();
            }
        }
    }
    for (const QString &path : files) {
        const QFileInfo f(path);
        stamp << path + QLatin1Char(' ') + QString::number(f.size()) + QLatin1Char(' ') +
                QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    if (m_read && root == m_readFolder && stamp == m_stamp)
        return;
    // The state is recorded before reading, so a return at the people limit leaves a usable list
    // and the same files are not read again until their stamp changes.
    m_read = true;
    m_readFolder = root;
    m_stamp = stamp;
    m_people.clear();
    m_cardFiles.clear();
    std::unordered_set<QString> seen;
    const VCardLimits limits;
    for (const QString &path : files) {
        QFile file(path);
        // Checked before readAll(), so a huge file is never loaded into memory.
        if (file.size() > limits.maxFileBytes) {
            log(QStringLiteral("Contacts file %@ skipped: too large"), {Value(path)});
            continue;
        }
        if (!file.open(QIODevice::ReadOnly))
            continue;
        VCardReadResult read = readVCards(file.readAll(), limits);
        for (const QString &problem : read.problems)
            log(QStringLiteral("%@: %@"), {Value(path), Value(problem)});
        // Opening a file of several cards would offer all of them to the contacts program.
        const QString cardFile = read.people.size() == 1 ? path : QString();
        for (Person &person : read.people) {
            if (int(m_people.size()) >= limits.maxFolderPeople) {
                log(QStringLiteral("Contacts beyond %d people skipped"), {Value(limits.maxFolderPeople)});
                return;
            }
            // Files are read in the order listed, so the first card with a UID wins and later ones
            // are only logged.
            if (!seen.insert(person.uniqueID).second) {
                log(QStringLiteral("%@: a second vCard with UID %@ skipped"), {Value(path), Value(person.uniqueID)});
                continue;
            }
            m_people.push_back(std::move(person));
            // Both vectors must grow together: cardFileOfPerson() uses the index of a person in
            // m_people to find the file.
            m_cardFiles.push_back(cardFile);
        }
    }
}

// The reference is to the book's own list, which a later call may clear and refill. Copy what must
// outlast the next question.
const std::vector<Person> &VCardFolderAddressBook::people()
{
    refreshIfChanged();
    return m_people;
}

std::optional<Person> VCardFolderAddressBook::me()
{
    refreshIfChanged();
    const QString named = UserDefaults::standard().stringForKey(AddressBookMeUniqueIDPreference);
    // A stored UID decides alone: if no card has it, the answer is nobody, and the account name is
    // not tried.
    if (!named.isEmpty())
        return personWithUniqueID(named);
    const QString account = accountFullName();
    if (account.isEmpty())
        return std::nullopt;
    std::optional<Person> found;
    for (const Person &p : m_people) {
        if (p.fullName != account)
            continue;
        if (found)
            return std::nullopt;  // two cards with the account's name: neither is surely the user
        found = p;
    }
    return found;
}

// Empty both for an unknown UID and for a person whose file held several people.
QString VCardFolderAddressBook::cardFileOfPerson(const QString &uniqueID)
{
    refreshIfChanged();
    for (std::size_t i = 0; i < m_people.size(); ++i)
        if (m_people[i].uniqueID == uniqueID)
            return m_cardFiles[i];
    return {};
}

std::optional<Person> VCardFolderAddressBook::personWithUniqueID(const QString &uniqueID)
{
    refreshIfChanged();
    for (const Person &p : m_people)
        if (p.uniqueID == uniqueID)
            return p;
    return std::nullopt;
}

namespace {

std::vector<Person> matching(const std::vector<Person> &people, const QString &lastName, const QString &organization)
{
    std::vector<Person> out;
    // Either match is enough, and an empty search text matches nothing; otherwise a search without
    // an organisation would return everyone who has none.
    for (const Person &p : people)
        if ((!lastName.isEmpty() && p.lastName == lastName) ||
            (!organization.isEmpty() && p.organization == organization))
            out.push_back(p);
    return out;
}

}  // namespace

std::vector<Person> VCardFolderAddressBook::peopleWithLastNameOrOrganization(const QString &lastName,
                                                                             const QString &organization)
{
    refreshIfChanged();
    return matching(m_people, lastName, organization);
}

// --- Writing -------------------------------------------------------------------------------------

namespace {

// A text value with the characters that vCard gives meaning escaped; CR, LF and CRLF each
// become one escaped line break.
QString escapeText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case ',':
            out += QLatin1String("\\,");
            break;
        case ';':
            out += QLatin1String("\\;");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            // This break leaves the switch and writes nothing; the LF in the next turn writes the
            // single \n.
            if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\n'))
                break;
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Folds a content line after at most 75 octets, never inside a UTF-8 sequence.
void appendFolded(QByteArray &out, const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    qsizetype start = 0;
    qsizetype limit = 75;
    // A line of 200 ASCII octets is written as 75, then 74 after a space, then the last 51.
    while (bytes.size() - start > limit) {
        qsizetype cut = start + limit;
        // bytes[cut] would open the next piece. Bytes of the form 10xxxxxx lie inside a character,
        // so the cut moves back to its first byte, at most three steps.
        while (cut > start && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out += bytes.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74;  // the leading space counts
    }
    out += bytes.mid(start);
    out += "\r\n";
}

}  // namespace

QByteArray vCardForPerson(const Person &person)
{
    QByteArray out;
    appendFolded(out, QStringLiteral("BEGIN:VCARD"));
    appendFolded(out, QStringLiteral("VERSION:4.0"));
    appendFolded(out, QStringLiteral("UID:") + escapeText(person.uniqueID));
    if (!person.firstName.isEmpty() || !person.lastName.isEmpty()) {
        // Last name first, the order take() reads: "Doe" and "Ann" give "N:Doe;Ann;;;". The
        // two-argument arg() fills both places in one pass, so a "%2" inside the last name is not
        // replaced.
        appendFolded(out, QStringLiteral("N:%1;%2;;;").arg(escapeText(person.lastName), escapeText(person.firstName)));
        QString full = person.fullName;
        // Trimming removes the joining space when only one of the names is present.
        if (full.isEmpty())
            full = (person.firstName + QLatin1Char(' ') + person.lastName).trimmed();
        appendFolded(out, QStringLiteral("FN:") + escapeText(full));
    } else {
        // Every card needs a formatted name; one without a name is known by its organisation or
        // its address, as contacts programs show it.
        QString full = person.fullName;
        if (full.isEmpty())
            full = person.organization;
        if (full.isEmpty())
            full = person.emails.value(0);
        appendFolded(out, QStringLiteral("FN:") + escapeText(full));
    }
    if (!person.organization.isEmpty())
        appendFolded(out, QStringLiteral("ORG:") + escapeText(person.organization));
    // Written in list order without a preference. Read back, the addresses all rank 101 and the
    // stable sort keeps that order.
    for (const QString &email : person.emails)
        if (!email.isEmpty())
            appendFolded(out, QStringLiteral("EMAIL;TYPE=home:") + escapeText(email));
    appendFolded(out, QStringLiteral("END:VCARD"));
    return out;
}

// The caller's person changes only on success, when it receives the new UID; a UID it already had
// is replaced. On failure the reason is logged and, if error is not null, stored there.
bool VCardFolderAddressBook::addPerson(Person &person, QString *error)
{
    auto fail = [&](const QString &why) {
        log(QStringLiteral("The new contact could not be saved: %@"), {Value(why)});
        if (error)
            *error = why;
        return false;
    };
    const QString root = folder();
    if (root.isEmpty())
        return fail(QStringLiteral("no contacts folder"));
    if (!QDir().mkpath(root))
        return fail(QStringLiteral("cannot make the folder %1").arg(root));
    Person added = person;
    added.uniqueID = Uuid::create().toString();
    // The name comes from our own UUID only, so it stays one file inside the folder.
    QSaveFile file(root + QLatin1Char('/') + added.uniqueID + QStringLiteral(".vcf"));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray card = vCardForPerson(added);
    if (file.write(card) != card.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    person = added;
    m_read = false;  // read again at the next question, with the new card
    return true;
}

// --- In memory -------------------------------------------------------------------------------------

std::optional<Person> InMemoryAddressBook::me()
{
    return meUniqueID.isEmpty() ? std::nullopt : personWithUniqueID(meUniqueID);
}

std::optional<Person> InMemoryAddressBook::personWithUniqueID(const QString &uniqueID)
{
    for (const Person &p : people)
        if (p.uniqueID == uniqueID)
            return p;
    return std::nullopt;
}

// Keeps the contract of the folder book: a new UID on success, and on refusal an unchanged person
// with the reason in error.
bool InMemoryAddressBook::addPerson(Person &person, QString *error)
{
    if (refuseAdditions) {
        if (error)
            *error = QStringLiteral("refused");
        return false;
    }
    person.uniqueID = Uuid::create().toString();
    people.push_back(person);
    return true;
}

std::vector<Person> InMemoryAddressBook::peopleWithLastNameOrOrganization(const QString &lastName,
                                                                          const QString &organization)
{
    return matching(people, lastName, organization);
}

}  // namespace platform
