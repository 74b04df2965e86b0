#pragma once

// The two sheets through which a borrower comes from the contacts: one picks a person, the
// other makes a new person from a first name, a last name and an e-mail address and saves it in
// the address book. One controller for the process; it reports the chosen or created person to
// its delegate (the library document makes the borrower from it). Main thread only.

#include "platform/services/AddressBook.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QDialog;
class QLineEdit;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

class VQAddressBookAddition;

class VQAddressBookAdditionDelegate {
public:
    virtual ~VQAddressBookAdditionDelegate() = default;
    virtual void addressBookAdditionDidAdd(VQAddressBookAddition &addition) = 0;
    virtual void addressBookAdditionDidCancel(VQAddressBookAddition &addition) {}
};

class VQAddressBookAddition {
public:
    static VQAddressBookAddition &sharedAddition();

    VQAddressBookAddition();
    ~VQAddressBookAddition();

    void setDelegate(VQAddressBookAdditionDelegate *delegate) { m_delegate = delegate; }
    VQAddressBookAdditionDelegate *delegate() const { return m_delegate; }

    void displaySelectPersonSheetOnWindow(QWidget *window);
    void displayAddPersonSheetOnWindow(QWidget *window);

    // The person of the last sheet that ended with a person.
    const std::optional<platform::Person> &newRecord() const { return m_record; }

    // Actions of the sheets.
    void selectClicked();
    void newClicked();
    void addClicked();
    void cancelClicked(QDialog *sheet);

    // The form's values and the new-person sheet's message.
    QString first, last, email;
    QString addSheetMessage;

    // The sheets as built (tests drive their controls).
    QDialog *selectPersonSheet() const { return m_selectPersonSheet; }
    QDialog *addPersonSheet() const { return m_addPersonSheet; }
    QTreeWidget *peoplePicker() const { return m_peoplePicker; }
    QPushButton *selectUserButton() const { return m_selectUserButton; }
    QLineEdit *searchField() const { return m_searchField; }
    QLineEdit *formField(int row) const;  // 0 first name, 1 last name, 2 e-mail address

private:
    void buildSheets();
    void ensureSheets();
    void reloadPeople();
    void filterPeople(const QString &text);
    void updateSelectButton();
    std::vector<platform::Person> selectedPeople() const;
    void beginSheet(QDialog *sheet, QWidget *window);
    void sheetDidEnd(QDialog *sheet, int returnCode);

    VQAddressBookAdditionDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_parentWindow;
    std::optional<platform::Person> m_record;
    std::vector<platform::Person> m_people;  // as listed, row i is m_people[i]

    QPointer<QDialog> m_selectPersonSheet;
    QPointer<QDialog> m_addPersonSheet;
    QTreeWidget *m_peoplePicker = nullptr;
    QPushButton *m_selectUserButton = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLineEdit *m_form[3] = {nullptr, nullptr, nullptr};
    QLabel *m_messageLabel = nullptr;
};
