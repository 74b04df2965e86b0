/*
 * Keeps the two ends of a loan, the borrower's list and the item's loan, in step, and turns both
 * into file records, display texts and pictures. A new loan is joined to its borrower and item
 * first and counts as valid only after that; ending it undoes both links, and restoring it makes
 * them again. Setters follow one pattern: register undo, announce the change around the
 * assignment, then report to library, item and change set. Undo managers are reached through the
 * borrower's library, so a loan whose borrower is gone changes without undo. The creator, the
 * change set and the installed calendar hooks are shared by the whole process.
 */
#include "model/LILoan.h"
#include "model/LILoan_p.h"

#include "model/LILibrary.h"
#include "model/LILibraryFile.h"
#include "model/LILibraryFileServices.h"
#include "model/LILoanCalendarHooks.h"
#include "model/LIMedia.h"
#include "model/NSObject-KVOExtensions.h"
#include "model/VQStringForDisplayWithCountAndColors.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <unordered_map>

using platform::Value;

VQ_DEFINE_CLASS(LIBorrowingUser)
VQ_DEFINE_CLASS(LILoan)

namespace {

// These names must match the strings in the two declareKeys functions, which are written out there
// separately. A mismatch would announce a key that nobody observes.
const QString kBorrowedMedia = QStringLiteral("borrowedMedia");
const QString kNameAndCount = QStringLiteral("nameAndCount");
const QString kBorrower = QStringLiteral("borrower");
const QString kDescriptiveString = QStringLiteral("descriptiveString");
const QString kDueDate = QStringLiteral("dueDate");
const QString kIsValid = QStringLiteral("isValid");
const QString kSentReminder = QStringLiteral("sentReminder");
const QString kConfirmedReminder = QStringLiteral("confirmedReminder");
const QString kDeclinedReminder = QStringLiteral("declinedReminder");
const QString kNotes = QStringLiteral("notes");
const QString kRemindBeforeDays = QStringLiteral("remindBeforeDays");
const QString kAdditionalCalendarInfo = QStringLiteral("additionalCalendarInfo");
const QString kSmallIconPreference = QStringLiteral("LISourceIconIsSmallPreference");

// Process-wide loan settings. An empty `changed` optional means tracking is off; an engaged but
// empty map means tracking is on and no loan has changed yet.
struct LoanState {
    LILoan::Creator creator;
    // The locally changed loans while tracking is on (held weakly, found by address).
    std::optional<std::unordered_map<const LILoan *, std::weak_ptr<platform::Object>>> changed;
};

// Made on first use and never deleted, so it stays usable while other static objects are being
// destroyed.
LoanState &loanState()
{
    static auto *s = new LoanState;
    return *s;
}

// Loaded once, in lower case, so lookups must lower their key too. If the resource can't be read
// or isn't an array the set stays empty, and each borrower without a picture gets the other
// generic one.
const QSet<QString> &commonFemaleFirstNames()
{
    static const QSet<QString> *names = [] {
        auto *set = new QSet<QString>;
        const auto result = platform::readPropertyListFile(QStringLiteral(":/plists/commonFemaleFirstNames.plist"));
        if (result.ok() && result.value.isArray())
            for (const Value &v : result.value.array())
                set->insert(v.toString().toLower());
        return set;
    }();
    return *names;
}

// The generic borrower pictures, drawn once: a head and shoulders in a rounded square.
QImage genericPicture(bool female, bool small)
{
    // One slot for each mix of the two flags. A null image marks a slot not drawn yet, so each
    // picture is painted at most once.
    static QImage cache[2][2];
    QImage &slot = cache[female][small];
    if (!slot.isNull())
        return slot;
    const int side = small ? 20 : 32;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor background = female ? QColor(0xd9, 0xa7, 0xc0) : QColor(0x9f, 0xb3, 0xd1);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), small ? 4 : 6, small ? 4 : 6);
    p.fillPath(frame, background);
    // The shoulders ellipse runs past the bottom edge: at side 32 it spans from about 18.6 to
    // 38.4. Clipping to the frame cuts it off along the rounded corners.
    p.setClipPath(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    const double s = side;
    p.drawEllipse(QRectF(s * 0.33, s * 0.16, s * 0.34, s * 0.36));
    p.drawEllipse(QRectF(s * 0.14, s * 0.58, s * 0.72, s * 0.62));
    // The painter has to finish before the image is copied into the cache, because copying a
    // QImage that is still being painted on forces a deep copy.
    p.end();
    slot = image;
    return slot;
}

}  // namespace

namespace lidates {

// Expands a small strftime-like set of codes, with English month and weekday names whatever the
// locale. The date must be valid, because the name tables are indexed with month() - 1 and
// dayOfWeek() - 1.
QString calendarText(const QDateTime &dt, const QString &format)
{
    static const char *const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    static const char *const weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A percent sign in last position has no code after it and is copied as it stands.
        if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        // Stepping over the code letter here keeps the loop from copying it as plain text on the
        // next round.
        const QChar c = format[++i];
        auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
        switch (c.unicode()) {
        case 'Y':
            out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            break;
        case 'm':
            out += two(d.month());
            break;
        case 'd':
            out += two(d.day());
            break;
        case 'e':
            // Written without padding, unlike %d: day 5 gives "5" here and "05" there. The
            // descriptive text relies on this to put the ordinal suffix straight after the number.
            out += QString::number(d.day());
            break;
        case 'B':
            out += QLatin1String(months[d.month() - 1]);
            break;
        case 'A':
            // Qt counts weekdays from 1 for Monday to 7 for Sunday, which is why the table starts
            // with Monday.
            out += QLatin1String(weekdays[d.dayOfWeek() - 1]);
            break;
        case 'H':
            out += two(t.hour());
            break;
        case 'M':
            out += two(t.minute());
            break;
        case 'S':
            out += two(t.second());
            break;
        case '%':
            out += QLatin1Char('%');
            break;
        // An unknown code is kept whole, so "%x" comes out as "%x".
        default:
            out += QLatin1Char('%');
            out += c;
            break;
        }
    }
    return out;
}

// The exceptions are listed day by day, so 11, 12 and 13 fall through to "th" while 21, 22 and 23
// get "st", "nd" and "rd".
QString ordinalSuffix(int day)
{
    switch (day) {
    case 1:
    case 21:
    case 31:
        return QStringLiteral("st");
    case 2:
    case 22:
        return QStringLiteral("nd");
    case 3:
    case 23:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

}  // namespace lidates

// --- LIBorrowingUser ---------------------------------------------------------------------------

void LIBorrowingUser::declareKeys(platform::KeyTable<LIBorrowingUser> &keys)
{
    // The keys marked manual are announced by the methods below with willChangeValueForKey and
    // didChangeValueForKey. New code that alters the loans must keep making those calls, or bound
    // views go stale.
    keys.getter("name", &LIBorrowingUser::name)
        .getter("uniqueID", &LIBorrowingUser::uniqueID)
        .getter("nameAndCount", &LIBorrowingUser::nameAndCount)
        .manual("nameAndCount")
        .getter("preferredEmailAddress", &LIBorrowingUser::preferredEmailAddress)
        .getter("loans", &LIBorrowingUser::loans)
        .getter("borrowedMedia", &LIBorrowingUser::borrowedMedia)
        .manual("borrowedMedia");
}

LIBorrowingUser::~LIBorrowingUser() = default;

std::vector<std::shared_ptr<LIBorrowingUser>> LIBorrowingUser::defaultBorrowersInLibrary(LILibrary *library)
{
    platform::AddressBook &book = platform::AddressBook::shared();
    const std::optional<platform::Person> me = book.me();
    // Without a card for the user, or with neither a last name nor an organization on it, there is
    // nothing to match people on, so no borrowers are proposed.
    if (!me || (me->lastName.isEmpty() && me->organization.isEmpty()))
        return {};
    std::vector<std::shared_ptr<LIBorrowingUser>> out;
    for (const platform::Person &person : book.peopleWithLastNameOrOrganization(me->lastName, me->organization))
        if (person.uniqueID != me->uniqueID)
            out.push_back(initWithABRecord(person, library));
    // A stable sort leaves people who compare as equal in the order the address book gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->compareName(*b) < 0; });
    return out;
}

QString LIBorrowingUser::libraryUsersEmailAddress()
{
    const std::optional<platform::Person> me = platform::AddressBook::shared().me();
    return me && !me->emails.isEmpty() ? me->emails.front() : QString();
}

// Falls back step by step: both names, the first name, the last name, the organization, then a
// localized "no name". The organization is used only when both personal names are empty.
QString LIBorrowingUser::humanReadableNameFromAddressBookRecord(const platform::Person &person)
{
    const QString &first = person.firstName;
    const QString &last = person.lastName;
    if (!first.isEmpty() && !last.isEmpty())
        return platform::format(QStringLiteral("%@ %@"), {Value(first), Value(last)});
    if (!first.isEmpty())
        return first;
    if (!last.isEmpty())
        return last;
    if (!person.organization.isEmpty())
        return person.organization;
    return platform::localizedString(QStringLiteral("no name"));
}

// The person is stored straight away, so record() needs no lookup for this borrower. Plain `new`
// is used because the constructor taking an ID is protected and out of reach of make_shared.
std::shared_ptr<LIBorrowingUser> LIBorrowingUser::initWithABRecord(const platform::Person &person, LILibrary *library)
{
    std::shared_ptr<LIBorrowingUser> borrower(new LIBorrowingUser(person.uniqueID));
    borrower->m_addressBookRecord = person;
    borrower->m_nonretainedLibrary = library;
    return borrower;
}

std::shared_ptr<LIBorrowingUser> LIBorrowingUser::initWithFileRecord(const LILibraryFileBorrower &record,
                                                                     LILibrary *library)
{
    std::shared_ptr<LIBorrowingUser> borrower(new LIBorrowingUser(record.personUniqueID));
    // The library must be set before the loans are read, since createLoanWithFileRecord finds each
    // item through borrower->library().
    borrower->m_nonretainedLibrary = library;
    // The returned loan can be dropped: a loan that finds its item has already added itself to the
    // borrower through addLoan. A record whose item is not found adds nothing.
    for (const LILibraryFileLoan &loanRecord : record.loans)
        LILoan::createLoanWithFileRecord(loanRecord, borrower);
    return borrower;
}

// An empty ID is never looked up. Once a person is found, that copy is answered for the rest of
// the borrower's life.
std::optional<platform::Person> LIBorrowingUser::record() const
{
    // A person that is missing now may be added later: only a found person is cached.
    if (!m_addressBookRecord && !m_addressBookUniqueID.isEmpty())
        m_addressBookRecord = platform::AddressBook::shared().personWithUniqueID(m_addressBookUniqueID);
    return m_addressBookRecord;
}

QString LIBorrowingUser::name() const
{
    const auto person = record();
    if (!person)
        return platform::localizedString(QStringLiteral("Deleted User"));
    return humanReadableNameFromAddressBookRecord(*person);
}

// Builds the list label and keeps it until resetNameAndCount, which runs when a loan is added or
// removed or its due date changes. The background turns red as soon as one loan is overdue.
std::shared_ptr<VQStringForDisplayWithCountAndColors> LIBorrowingUser::nameAndCount() const
{
    if (m_nameAndCount)
        return m_nameAndCount;
    QColor background = QColor::fromRgbF(1.0f, 0.823f, 0.0f, 1.0f);
    const QDate today = lidates::localDay(platform::RunLoop::main().now());
    for (auto it = m_loans.rbegin(); it != m_loans.rend(); ++it) {
        // Whole days are compared, so a loan due on 10 June is not overdue at any hour of that day
        // and turns the label red from 11 June. One hit settles the colour, so the direction of
        // the loop doesn't affect the result.
        if (*it && (*it)->dueDate().isDate() && lidates::localDay((*it)->dueDateSeconds()) < today) {
            background = QColor(Qt::red);
            break;
        }
    }
    m_nameAndCount = std::make_shared<VQStringForDisplayWithCountAndColors>(name(), unsigned(m_loans.size()),
                                                                            QColor(Qt::white), background);
    return m_nameAndCount;
}

// Only drops the cached label; the next nameAndCount call builds it afresh. LILoan::setDueDate
// calls this too, because a new date can change the colour.
void LIBorrowingUser::resetNameAndCount()
{
    willChangeValueForKey(kNameAndCount);
    m_nameAndCount.reset();
    didChangeValueForKey(kNameAndCount);
}

QString LIBorrowingUser::preferredEmailAddress() const
{
    const auto person = record();
    return person && !person->emails.isEmpty() ? person->emails.front() : QString();
}

// Null is ignored, but duplicates are not looked for: a loan added twice would be listed and
// counted twice. LILoan keeps to one entry by adding itself once when made and again only when it
// is restored after ending.
void LIBorrowingUser::addLoan(const std::shared_ptr<LILoan> &loan)
{
    if (!loan)
        return;
    willChangeValueForKey(kBorrowedMedia);
    m_loans.push_back(loan);
    resetNameAndCount();
    didChangeValueForKey(kBorrowedMedia);
}

void LIBorrowingUser::removeLoan(LILoan &loan)
{
    // The loan may be held only here: keep it alive through the announcements.
    const auto keep = loan.weak_from_this().lock();
    willChangeValueForKey(kBorrowedMedia);
    // Matched by address, so an equal-looking loan stays. If the loan is not in the list nothing
    // is erased, yet the announcements and the library call below still take place.
    std::erase_if(m_loans, [&](const std::shared_ptr<LILoan> &l) { return l.get() == &loan; });
    resetNameAndCount();
    didChangeValueForKey(kBorrowedMedia);
    // The library is told last, when the loan is already out of the list and the label has been
    // reset.
    if (m_nonretainedLibrary)
        m_nonretainedLibrary->didDeleteLoan(loan);
}

// A loan whose item is gone, or is not held by a shared pointer, yields a null entry instead of
// being skipped. This keeps the positions in line with loans().
platform::ValueArray LIBorrowingUser::borrowedMedia() const
{
    platform::ValueArray out;
    for (const auto &loan : m_loans) {
        LIMedia *media = loan ? loan->media() : nullptr;
        const auto shared = media ? media->weak_from_this().lock() : nullptr;
        out.push_back(shared ? Value(shared) : Value::null());
    }
    return out;
}

LILibraryFileBorrower LIBorrowingUser::fileRecord() const
{
    LILibraryFileBorrower out;
    out.personUniqueID = m_addressBookUniqueID;
    // Ended loans and loans whose item is gone are left out, since without an item there is no
    // identifier to write.
    for (const auto &loan : m_loans)
        if (loan && loan->isValid() && loan->media())
            out.loans.push_back(loan->fileRecord());
    return out;
}

platform::Dictionary LIBorrowingUser::attributeDictionary() const
{
    return platform::Dictionary{{QStringLiteral("id"), Value(m_addressBookUniqueID)}};
}

void LIBorrowingUser::appendVCalEventsToString(QString &string) const
{
    for (const auto &loan : m_loans)
        if (loan)
            loan->appendVCalEventToString(string);
}

// The first name decides first only when the address book orders names that way and the first
// names differ; otherwise the last name decides and the first name breaks ties. For Ann Zed
// against Bob Abe the result is below zero with first names leading and above zero with last names
// leading.
int LIBorrowingUser::compareName(const LIBorrowingUser &other) const
{
    const auto mine = record();
    const auto theirs = other.record();
    auto compare = [](const QString &a, const QString &b) {
        // A missing value compares as equal.
        if (a.isNull() || b.isNull())
            return 0;
        return QString::compare(a, b, Qt::CaseInsensitive);
    };
    const QString nothing;
    const int first = compare(mine ? mine->firstName : nothing, theirs ? theirs->firstName : nothing);
    const int last = compare(mine ? mine->lastName : nothing, theirs ? theirs->lastName : nothing);
    if (platform::AddressBook::shared().defaultNameOrderingIsFirstNameFirst() && first != 0)
        return first;
    if (last != 0)
        return last;
    return first;
}

QImage LIBorrowingUser::image()
{
    const bool small = platform::UserDefaults::standard().boolForKey(kSmallIconPreference);
    const int side = small ? 20 : 32;
    // The cached width shows which size was drawn, so switching the preference between 20 and 32
    // draws the picture again.
    if (!m_image.isNull() && m_image.width() == side)
        return m_image;
    const auto person = record();
    const QImage picture = person ? platform::decodeContactPicture(person->pictureData) : QImage();
    if (picture.isNull()) {
        const bool female = person && commonFemaleFirstNames().contains(person->firstName.toLower());
        // The generic picture is not stored in m_image, so a person who turns up later can still
        // get their own picture.
        return genericPicture(female, small);
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double radius = small ? 4 : 6;
    QPainterPath frame;
    // The half-pixel inset centres the 1-wide outline on pixels: at side 32 the frame runs from
    // 0.5 to 31.5, and the line fills the outermost pixels without blurring.
    frame.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), radius, radius);
    // The black shape serves only as a mask. SourceIn then keeps the picture just where the mask
    // is opaque, which rounds its corners; the picture is stretched to the square whatever its
    // proportions.
    p.fillPath(frame, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.drawImage(QRectF(0, 0, side, side), picture);
    // Normal composition has to be back before the outline is drawn, as SourceIn would treat the
    // outline as another masked source.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    p.end();
    m_image = image;
    return m_image;
}

// The key table gives "name" a getter only. A write to it that arrives here raises an exception
// with a helpful text; other keys get the base class treatment.
void LIBorrowingUser::setValueForUndefinedKey(const Value &value, const QString &key)
{
    if (key == QLatin1String("name"))
        throw platform::Exception(
            QStringLiteral("LibraryWindowResourceCorruptedException"),
            QStringLiteral(
                "The borrowers pull-down button lost its connection to the borrowers; connect it again in the "
                "library window resource."));
    platform::Object::setValueForUndefinedKey(value, key);
}

// --- LILoan: making --------------------------------------------------------------------------------

void LILoan::declareKeys(platform::KeyTable<LILoan> &keys)
{
    // The keys without manual have plain setters that neither register undo nor report. Those
    // steps are added in setValueForKey, so undoable edits must go through the key and not the
    // setter.
    keys.property("borrower", &LILoan::borrower, &LILoan::setBorrower)
        .manual("borrower")
        .property("dueDate", &LILoan::dueDate, &LILoan::setDueDate)
        .manual("dueDate")
        .property("remindBeforeDays", &LILoan::remindBeforeDays, &LILoan::setRemindBeforeDays)
        .property("notes", &LILoan::notes, &LILoan::setNotes)
        .property("additionalCalendarInfo", &LILoan::additionalCalendarInfo, &LILoan::setAdditionalCalendarInfo)
        .getter("isValid", &LILoan::isValid)
        .manual("isValid")
        .property("sentReminder", &LILoan::sentReminder, &LILoan::setSentReminder)
        .manual("sentReminder")
        .property("confirmedReminder", &LILoan::confirmedReminder, &LILoan::setConfirmedReminder)
        .manual("confirmedReminder")
        .property("declinedReminder", &LILoan::declinedReminder, &LILoan::setDeclinedReminder)
        .manual("declinedReminder")
        .getter("isReminderDue", &LILoan::isReminderDue)
        .getter("descriptiveString", &LILoan::descriptiveString)
        .manual("descriptiveString");
}

// Passing an empty function brings back the built-in way of making loans, because
// createLoanForMedia tests the creator before calling it.
void LILoan::setCreator(Creator fn)
{
    loanState().creator = std::move(fn);
}

// An installed creator takes over completely, including the reuse of a current loan. Without one,
// a null borrower gives a loan that is joined to nothing and is not valid.
std::shared_ptr<LILoan> LILoan::createLoanForMedia(LIMedia &media, const std::shared_ptr<LIBorrowingUser> &borrower)
{
    if (const Creator &creator = loanState().creator)
        return creator(media, borrower);
    if (const auto current = media.loan(); current && borrower && current->borrower() == borrower)
        return current;
    auto loan = std::make_shared<LILoan>();
    loan->initWithMedia(&media, borrower, false);
    return loan;
}

std::shared_ptr<LILoan> LILoan::createLoanWithFileRecord(const LILibraryFileLoan &record,
                                                         const std::shared_ptr<LIBorrowingUser> &borrower)
{
    LILibrary *library = borrower ? borrower->library() : nullptr;
    const std::shared_ptr<LIMedia> media = library ? library->mediaWithIdentifier(record.mediaID) : nullptr;
    auto loan = std::make_shared<LILoan>();
    // A missing item is passed on as null: initWithMedia then stops early, the loan stays invalid,
    // and the test below turns that into nullptr.
    loan->initWithMedia(media.get(), borrower, true);
    if (!loan->isValid())
        return nullptr;
    // This must follow initWithMedia, which fills in the default due date and reminder lead that
    // the record replaces.
    loan->takeAttributes(record);
    return loan;
}

// Joins the loan to both ends. It uses shared_from_this, so the loan must already be held by a
// shared pointer, which is why this work is not done in a constructor.
void LILoan::initWithMedia(LIMedia *media, const std::shared_ptr<LIBorrowingUser> &borrower,
                           bool avoidRegisteringForUndo)
{
    m_nonretainedBorrower = borrower;
    m_nonretainedMedia = media;
    m_nonretainedMediaWeak = media ? media->weak_from_this() : std::weak_ptr<platform::Object>();
    // Remembers whether the item had a shared owner at the start. Later, media() can tell an item
    // that has died from one that never had a shared owner.
    m_mediaIsShared = !m_nonretainedMediaWeak.expired();
    if (!media || !borrower)
        return;
    const QDateTime now = lidates::localDateTime(platform::RunLoop::main().now());
    // The fields are set directly, without undo or announcements. A loan made on 3 June is due on
    // 10 June, and with the default lead its reminder falls due on 8 June.
    m_dueDate = lidates::secondsSince2001(now.addDays(defaultLoanPeriodDays));
    m_hasDueDate = true;
    m_remindBeforeDays = defaultEmailReminderDays;
    const auto self = std::static_pointer_cast<LILoan>(shared_from_this());
    borrower->addLoan(self);
    if (avoidRegisteringForUndo)
        media->takeStoredValueForKey(Value(self), QStringLiteral("loan"));
    else
        media->setLoan(self);
    // Set last, so code that reacts to addLoan or to the item's change still sees isValid() as
    // false.
    m_isValid = true;
}

// Calling this while tracking is already on starts again with an empty set.
void LILoan::trackLoanChangesForICalIntegration()
{
    loanState().changed.emplace();
}

void LILoan::discardLoanChangesForICalIntegration()
{
    loanState().changed.reset();
}

bool LILoan::isTrackingLoanChanges()
{
    return loanState().changed.has_value();
}

bool LILoan::isLocallyChanged(const LILoan &loan)
{
    const auto &changed = loanState().changed;
    if (!changed)
        return false;
    const auto it = changed->find(&loan);
    // A new loan may be given the address of one that has died. The dead entry's weak pointer
    // locks to null, so the new loan is not mistaken for a changed one.
    return it != changed->end() && it->second.lock().get() == static_cast<const platform::Object *>(&loan);
}

// --- LILoan: attributes ----------------------------------------------------------------------------

LIMedia *LILoan::media() const
{
    // A shared-owned item is answered only while it lives (undo keeps ended loans around).
    if (m_mediaIsShared && m_nonretainedMediaWeak.expired())
        return nullptr;
    // An item that never had a shared owner is answered without any check, so it has to outlive
    // the loan.
    return m_nonretainedMedia;
}

Value LILoan::dueDate() const
{
    return m_hasDueDate ? Value::date(m_dueDate) : Value();
}

// Null when the borrower is gone or has no library; the setters then make their change without
// registering undo.
platform::UndoManager *LILoan::undoManager() const
{
    const auto b = borrower();
    LILibrary *library = b ? b->library() : nullptr;
    return library ? library->undoManager() : nullptr;
}

// Call this after the new value is stored, since the library and the item may read the loan in
// response. A missing library or item is skipped, and storing the same loan again in the change
// set just overwrites its entry.
void LILoan::reportChange()
{
    const auto b = borrower();
    if (LILibrary *library = b ? b->library() : nullptr)
        library->loansDidChange();
    if (LIMedia *m = media())
        m->loanDidChange();
    if (auto &changed = loanState().changed)
        (*changed)[this] = weak_from_this();
}

// The item offers keys derived from the borrower, so its changes are announced along with the
// loan's, closed in the reverse order of opening. No undo is registered here; setValueForKey does
// that.
void LILoan::setBorrower(const std::shared_ptr<LIBorrowingUser> &borrower)
{
    LIMedia *m = media();
    willChangeValueForKey(kBorrower);
    if (m) {
        m->willChangeValueForKey(QStringLiteral("loanBorrower"));
        m->willChangeValueForKey(QStringLiteral("loanBorrowerRecord"));
    }
    willChangeValueForKey(kDescriptiveString);
    m_nonretainedBorrower = borrower;
    didChangeValueForKey(kDescriptiveString);
    if (m) {
        m->didChangeValueForKey(QStringLiteral("loanBorrowerRecord"));
        m->didChangeValueForKey(QStringLiteral("loanBorrower"));
    }
    didChangeValueForKey(kBorrower);
    reportChange();
}

void LILoan::setDueDate(const Value &date)
{
    VQ_ASSERT(date.isDate(), "due date should never be set to (nil)");
    const double seconds = date.dateValue();
    // Only the day counts: moving a loan from 9:00 to 18:00 on the same day leaves everything as
    // it was, including the reminder flags.
    if (m_hasDueDate && lidates::localDay(seconds) == lidates::localDay(m_dueDate))
        return;
    if (platform::UndoManager *um = undoManager()) {
        const Value old = dueDate();
        const auto self = std::static_pointer_cast<LILoan>(shared_from_this());
        // Undo calls this same setter with the old date, and that call registers the redo. The
        // action holds the loan strongly, so the loan lives as long as the action does. A loan
        // that had no date yet registers nothing.
        if (old.isDate())
            um->registerUndo(self, [self, old] { self->setDueDate(old); });
    }
    LIMedia *m = media();
    willChangeValueForKey(kDueDate);
    if (m)
        m->willChangeValueForKey(QStringLiteral("loanDueDate"));
    willChangeValueForKey(kDescriptiveString);
    m_dueDate = seconds;
    m_hasDueDate = true;
    didChangeValueForKey(kDescriptiveString);
    if (m)
        m->didChangeValueForKey(QStringLiteral("loanDueDate"));
    didChangeValueForKey(kDueDate);
    if (const auto b = borrower())
        b->resetNameAndCount();
    // Undoing or redoing a change replays the flag changes it made as actions of their own:
    // clearing them again here would leave an undone change without its reminder answers.
    platform::UndoManager *um = undoManager();
    if (!um || (!um->isUndoing() && !um->isRedoing())) {
        setSentReminder(false);
        setConfirmedReminder(false);
        setDeclinedReminder(false);
        // A lead of -2 gives way to the default when the date changes, while other negative leads
        // stay. Going through setValueForKey makes this step undoable as well.
        if (m_remindBeforeDays == -2)
            setValueForKey(Value(defaultEmailReminderDays), kRemindBeforeDays);
    }
    reportChange();
}

// A negative lead means no reminder. For a loan due on 10 June with a lead of 2 this is true from
// 8 June on, also after the due date, until the reminder is marked as sent.
bool LILoan::isReminderDue() const
{
    if (m_sentReminder || m_remindBeforeDays < 0 || !m_hasDueDate)
        return false;
    const QDate today = lidates::localDay(platform::RunLoop::main().now());
    return today >= lidates::localDay(m_dueDate).addDays(-m_remindBeforeDays);
}

// Shared by the three flag setters. Undo goes through the public setter and not the field, so that
// clearing the opposite flag and reporting happen on undo as well. Reporting is left to the
// caller.
void LILoan::setFlag(bool LILoan::*field, bool flag, const QString &key, void (LILoan::*setter)(bool))
{
    if (this->*field == flag)
        return;
    if (platform::UndoManager *um = undoManager()) {
        const auto self = std::static_pointer_cast<LILoan>(shared_from_this());
        const bool old = this->*field;
        um->registerUndo(self, [self, setter, old] { ((*self).*setter)(old); });
    }
    willChangeValueForKey(key);
    this->*field = flag;
    didChangeValueForKey(key);
}

void LILoan::setSentReminder(bool flag)
{
    // setFlag makes the same test, but it is needed here too so that an unchanged flag is not
    // reported as a change.
    if (m_sentReminder == flag)
        return;
    setFlag(&LILoan::m_sentReminder, flag, kSentReminder, &LILoan::setSentReminder);
    reportChange();
}

void LILoan::setConfirmedReminder(bool flag)
{
    if (m_confirmedReminder == flag)
        return;
    setFlag(&LILoan::m_confirmedReminder, flag, kConfirmedReminder, &LILoan::setConfirmedReminder);
    // A reminder can't be both confirmed and declined, though both may be false. The mutual calls
    // end after one step, because clearing a flag never touches the other one.
    if (flag)
        setDeclinedReminder(false);
    reportChange();
}

void LILoan::setDeclinedReminder(bool flag)
{
    if (m_declinedReminder == flag)
        return;
    setFlag(&LILoan::m_declinedReminder, flag, kDeclinedReminder, &LILoan::setDeclinedReminder);
    if (flag)
        setConfirmedReminder(false);
    reportChange();
}

void LILoan::setValueForKey(const Value &value, const QString &key)
{
    const bool undoable =
        key == kNotes || key == kRemindBeforeDays || key == kAdditionalCalendarInfo || key == kBorrower;
    if (!undoable) {
        platform::Object::setValueForKey(value, key);
        return;
    }
    // Undo is prepared before the value is stored, and a false answer leaves the value untouched.
    // Due date and flags take the plain path above because their own setters register undo and
    // report.
    if (!prepareToSetValue(*this, value, key, undoManager()))
        return;
    platform::Object::setValueForKey(value, key);
    // setBorrower reports by itself.
    if (key != kBorrower)
        reportChange();
}

// --- LILoan: ending and restoring ------------------------------------------------------------------

void LILoan::invalidateAndInformMedium(bool informMedium)
{
    if (!m_isValid)
        return;
    // Removing the loan from the borrower and the item can drop its last owners, so this pointer
    // keeps it alive to the end of the method.
    const auto self = std::static_pointer_cast<LILoan>(shared_from_this());
    if (platform::UndoManager *um = undoManager())
        um->registerUndo(self, [self] { self->reset(); });
    willChangeValueForKey(kIsValid);
    willChangeValueForKey(kDescriptiveString);
    m_isValid = false;
    if (const auto b = borrower())
        b->removeLoan(*this);
    LIMedia *m = media();
    // The item is cleared only if it still holds this loan; a newer loan on the same item is left
    // alone.
    if (informMedium && m && m->loan().get() == this)
        m->setLoan(nullptr);
    didChangeValueForKey(kDescriptiveString);
    didChangeValueForKey(kIsValid);
    reportChange();
}

// The counterpart of invalidate, and each registers the other as its undo. Due date, notes and
// flags come back as they were, but the loan returns at the end of the borrower's list, not at its
// old position.
void LILoan::reset()
{
    if (m_isValid)
        return;
    const auto self = std::static_pointer_cast<LILoan>(shared_from_this());
    if (platform::UndoManager *um = undoManager())
        um->registerUndo(self, [self] { self->invalidate(); });
    willChangeValueForKey(kIsValid);
    willChangeValueForKey(kDescriptiveString);
    if (const auto b = borrower())
        b->addLoan(self);
    if (LIMedia *m = media())
        m->setLoan(self);
    m_isValid = true;
    didChangeValueForKey(kDescriptiveString);
    didChangeValueForKey(kIsValid);
    reportChange();
}

// --- LILoan: texts and records ---------------------------------------------------------------------

QString LILoan::descriptiveString() const
{
    LIMedia *m = media();
    if (!m_isValid || !m)
        return {};
    const auto b = borrower();
    const QDateTime due = lidates::localDateTime(m_dueDate);
    // A due date of 3 June is put together from "June 3" and "rd". If the borrower is gone the
    // name is left empty.
    return platform::format(
        platform::localizedString(QStringLiteral("This %@ is currently checked out by %@.\nIt is due back on %@%@.")),
        {Value(m->classObject().mediaSubclassXMLName()), Value(b ? b->name() : QString()),
         Value(lidates::calendarText(due, QStringLiteral("%B %e"))), Value(lidates::ordinalSuffix(due.date().day()))});
}

LILibraryFileLoan LILoan::fileRecord() const
{
    LILibraryFileLoan out;
    if (LIMedia *m = media())
        out.mediaID = m->identifier();
    // Only the day is saved, not the time. Reading the record back goes through noonOf, so a loan
    // due at 15:20 returns with another time on the same day.
    out.dueDate = lidates::localDay(m_dueDate);
    out.reminder = m_remindBeforeDays;
    out.notes = m_notes;
    return out;
}

platform::Dictionary LILoan::attributeDictionary() const
{
    const LILibraryFileLoan r = fileRecord();
    return platform::Dictionary{
        {QStringLiteral("mediaID"), Value(r.mediaID.toString())},
        {QStringLiteral("dueDate"),
         Value(lidates::calendarText(QDateTime(r.dueDate, QTime(12, 0)), QStringLiteral("%d-%m-%Y")))},
        {QStringLiteral("reminder"), Value(r.reminder)}};
}

void LILoan::takeAttributes(const LILibraryFileLoan &record)
{
    // Without a valid date the loan keeps the one it has, which for a loan just read from the file
    // is the default of seven days from now.
    if (record.dueDate.isValid()) {
        m_dueDate = lidates::noonOf(record.dueDate);
        m_hasDueDate = true;
    }
    m_remindBeforeDays = record.reminder;
    m_notes = record.notes;
}

// --- File services defaults ------------------------------------------------------------------------

std::shared_ptr<LIBorrowingUser> LILibraryFileServices::makeBorrower(const LILibraryFileBorrower &record,
                                                                     LILibrary &library)
{
    return LIBorrowingUser::initWithFileRecord(record, &library);
}

LILibraryFileBorrower LILibraryFileServices::borrowerRecord(const LIBorrowingUser &borrower)
{
    return borrower.fileRecord();
}

std::vector<std::shared_ptr<LIBorrowingUser>> LILibraryFileServices::defaultBorrowers(LILibrary &library)
{
    return LIBorrowingUser::defaultBorrowersInLibrary(&library);
}

void LILibraryFileServices::scheduleCalendarCheck(LILibrary &library, std::optional<double> libraryFileDate)
{
    // The hooks are looked up on each call, here and in the functions below, so a newly installed
    // set takes effect at once.
    LILoanCalendarHooks::current().scheduleCalendarCheck(library, libraryFileDate);
}

bool LILibraryFileServices::syncServiceIsAvailable()
{
    return LILoanCalendarHooks::current().syncServiceIsAvailable();
}

void LILibraryFileServices::startCalendarClient(LILibrary &library)
{
    LILoanCalendarHooks::current().startCalendarClient(library);
}

void LILibraryFileServices::observeApplicationAndVolumes(LILibrary &library)
{
    LILoanCalendarHooks::current().observeApplicationActivity(library);
}

namespace {

// Returns a reference so that setCurrent can replace the pointer; null means that no hooks are
// installed.
LILoanCalendarHooks *&installedCalendarHooks()
{
    static LILoanCalendarHooks *hooks = nullptr;
    return hooks;
}

}  // namespace

// Always gives a usable object: with nothing installed the calls go to a plain
// LILoanCalendarHooks, so callers need no null check.
LILoanCalendarHooks &LILoanCalendarHooks::current()
{
    static auto *inert = new LILoanCalendarHooks;
    LILoanCalendarHooks *installed = installedCalendarHooks();
    return installed ? *installed : *inert;
}

// Ownership stays with the caller, who must keep the hooks alive while they are installed. The
// previous pointer is returned so it can be put back later, and null returns to the default
// object.
LILoanCalendarHooks *LILoanCalendarHooks::setCurrent(LILoanCalendarHooks *hooks)
{
    LILoanCalendarHooks *previous = installedCalendarHooks();
    installedCalendarHooks() = hooks;
    return previous;
}
