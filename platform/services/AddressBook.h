#pragma once

// The user's contacts: a folder of vCard files (one card per person, the layout contact sync
// tools keep), read by our own reader. A person is known by the card's UID. The program asks
// through AddressBook::shared(); tests install an InMemoryAddressBook.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform {

struct Person {
    QString uniqueID;        // the card's UID
    QString firstName;       // N: given name
    QString lastName;        // N: family name
    QString organization;    // ORG: first component
    QString fullName;        // FN
    QStringList emails;      // the preferred address first, then the others in card order
    QByteArray pictureData;  // PHOTO bytes as encoded (JPEG, PNG, ...); empty when none

    bool operator==(const Person &) const = default;
};

class AddressBook {
public:
    virtual ~AddressBook() = default;

    // The user's own card, or none.
    virtual std::optional<Person> me() = 0;
    virtual std::optional<Person> personWithUniqueID(const QString &uniqueID) = 0;
    // People whose last name equals lastName or whose organisation equals organization (exact,
    // case-sensitive); an empty argument matches nobody.
    virtual std::vector<Person> peopleWithLastNameOrOrganization(const QString &lastName,
                                                                 const QString &organization) = 0;
    // Whether names are shown first name first (the desktop's default).
    virtual bool defaultNameOrderingIsFirstNameFirst() const { return true; }
    // Everyone, in the book's order (the people picker lists them).
    virtual std::vector<Person> allPeople() { return {}; }
    // The file that holds the person's card, for the desktop's contacts program to open; empty
    // when the book keeps no file per card or knows no such person.
    virtual QString cardFileOfPerson(const QString &uniqueID)
    {
        Q_UNUSED(uniqueID);
        return {};
    }
    // Adds a new person under a new UID (set in person.uniqueID) and saves the book. Answers false,
    // with the reason in *error, when the book refuses or cannot be written; nothing is added then.
    virtual bool addPerson(Person &person, QString *error = nullptr)
    {
        if (error)
            *error = QStringLiteral("This address book cannot add people");
        return false;
    }

    // The address book in use: the one installed, else the vCard folder of the paths module.
    static AddressBook &shared();
    // Installs book (nullptr: back to the folder); answers the previous one installed.
    static AddressBook *setShared(AddressBook *book);
};

// The setting that names the user's own card by its UID.
inline const QString AddressBookMeUniqueIDPreference = QStringLiteral("LIAddressBookMeUniqueIDPreference");

// The login account's full name: the GECOS field up to its first comma, else the login name.
// setAccountFullNameOverride replaces it (tests); an empty optional restores the account's.
QString accountFullName();
void setAccountFullNameOverride(std::optional<QString> name);

// --- vCard reading ------------------------------------------------------------------------------

// Limits on what one file may hold; beyond them the rest of the file is skipped.
struct VCardLimits {
    qsizetype maxFileBytes = 16 * 1024 * 1024;
    qsizetype maxLineBytes = 4 * 1024 * 1024;  // an unfolded logical line
    int maxCards = 20000;                      // in one file
    int maxFolderPeople = 100000;              // in the whole contacts folder
    int maxEmails = 64;
    qsizetype maxPictureBytes = 2 * 1024 * 1024;  // decoded PHOTO bytes
};

struct VCardReadResult {
    std::vector<Person> people;
    // Lines for the log: cards without UID, cards cut off, limits reached.
    QStringList problems;
};

// Reads every card of a vCard text (3.0 and 4.0; 2.1 cards as far as they share the syntax).
// Bytes are read as text: a BOM, else strict UTF-8, else windows-1252.
VCardReadResult readVCards(const QByteArray &bytes, const VCardLimits &limits = {});

// One vCard 4.0 card for the person (UID, N and FN when there is a name, ORG, EMAIL as home
// addresses), text values escaped and lines folded at 75 octets, CRLF line ends.
QByteArray vCardForPerson(const Person &person);

// The picture of a contact decoded under an allocation limit; a null image when the data is
// not a picture or would need more memory than the limit allows. Every contact picture goes
// through here.
QImage decodeContactPicture(const QByteArray &data);

// The address book over a folder of .vcf files: the files in it and in its subfolders (the
// collections), in name order. Re-read whenever a file or folder in it changed since the last
// read. People with a UID already seen are skipped (logged), the first one wins.
class VCardFolderAddressBook : public AddressBook {
public:
    // folder empty: the paths module's contacts folder, looked up at each read. The folder is
    // looked at again for changes at most every recheckSeconds: a calendar of many loans asks
    // for the same people thousands of times.
    explicit VCardFolderAddressBook(QString folder = {}, double recheckSeconds = 2.0);

    std::optional<Person> me() override;
    std::optional<Person> personWithUniqueID(const QString &uniqueID) override;
    std::vector<Person> peopleWithLastNameOrOrganization(const QString &lastName, const QString &organization) override;
    // Everyone, in folder order (the picker lists them).
    const std::vector<Person> &people();
    std::vector<Person> allPeople() override { return people(); }
    // The .vcf file, in the folder or one of its collections, that the card was read from, when
    // it holds that card alone.
    QString cardFileOfPerson(const QString &uniqueID) override;
    // Writes the card atomically as "<UID>.vcf" into the folder (made when missing).
    bool addPerson(Person &person, QString *error = nullptr) override;

private:
    void refreshIfChanged();
    QString folder() const;

    QString m_folder;
    double m_recheckSeconds;
    double m_lastCheck = 0;  // run-loop monotonic seconds
    QString m_readFolder;
    QStringList m_stamp;  // path, size and modification time of every entry last read
    std::vector<Person> m_people;
    std::vector<QString> m_cardFiles;  // the file of each of m_people
    bool m_read = false;
};

// An address book held in memory, for tests and tools.
class InMemoryAddressBook : public AddressBook {
public:
    std::optional<Person> me() override;
    std::optional<Person> personWithUniqueID(const QString &uniqueID) override;
    std::vector<Person> peopleWithLastNameOrOrganization(const QString &lastName, const QString &organization) override;
    bool defaultNameOrderingIsFirstNameFirst() const override { return firstNameFirst; }
    std::vector<Person> allPeople() override { return people; }
    // Refused while refuseAdditions is set.
    bool addPerson(Person &person, QString *error = nullptr) override;
    QString cardFileOfPerson(const QString &uniqueID) override { return cardFiles.value(uniqueID); }

    std::vector<Person> people;
    QHash<QString, QString> cardFiles;  // unique ID -> card file
    bool refuseAdditions = false;
    QString meUniqueID;
    bool firstNameFirst = true;
};

}  // namespace platform
