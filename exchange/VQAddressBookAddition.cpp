/*
 * Runs two dialogs over the address book and hands the outcome to a delegate. Showing a sheet
 * first makes sure both dialogs exist, then fills the wanted one and starts it through the
 * Presenter; sheetDidEnd turns its end code, 1 or 0, into a call on the delegate. A picked person
 * is stored in m_record when the sheet ends, a new one just before, so newRecord() is current when
 * the delegate hears of success. The raw widget pointers belong to the dialogs and are good only
 * as long as those live.
 */
#include "exchange/VQAddressBookAddition.h"

#include "platform/appkit/Presenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StringTable.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return platform::localizedString(QString::fromUtf8(text));
}

// Falls back from the personal name to the full name and then to the organization, so an entry
// without a personal name still gets a row text; the result is empty only when all of them are.
QString displayName(const platform::Person &person, bool firstNameFirst)
{
    QString name = firstNameFirst ? (person.firstName + QLatin1Char(' ') + person.lastName)
                                  : (person.lastName + QLatin1Char(' ') + person.firstName);
    // With one part missing the joining space is left at an end; with both missing only the space
    // is left, and trimming makes the fallback below work.
    name = name.trimmed();
    if (name.isEmpty())
        name = person.fullName;
    if (name.isEmpty())
        name = person.organization;
    return name;
}

}  // namespace

VQAddressBookAddition &VQAddressBookAddition::sharedAddition()
{
    // Lives for the rest of the process; its sheets belong to no window until shown.
    static auto *addition = new VQAddressBookAddition;
    return *addition;
}

VQAddressBookAddition::VQAddressBookAddition()
{
    buildSheets();
}

VQAddressBookAddition::~VQAddressBookAddition()
{
    // The QPointers are null for a dialog already destroyed with its window, and deleting null
    // does nothing.
    delete m_selectPersonSheet.data();
    delete m_addPersonSheet.data();
}

QLineEdit *VQAddressBookAddition::formField(int row) const
{
    return row >= 0 && row < 3 ? m_form[row] : nullptr;
}

// Sets every widget pointer anew. Each connection has its dialog as context, so it goes when the
// dialog is destroyed.
void VQAddressBookAddition::buildSheets()
{
    // The choose-a-person sheet: a search field over the people, with their e-mail addresses.
    auto *select = new QDialog;
    select->setObjectName(QStringLiteral("VQAddressBookAddition.selectPersonSheet"));
    select->setWindowTitle(tr("Choose a Borrower"));
    auto *selectLayout = new QVBoxLayout(select);
    m_searchField = new QLineEdit(select);
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    selectLayout->addWidget(m_searchField);
    m_peoplePicker = new QTreeWidget(select);
    m_peoplePicker->setColumnCount(2);
    m_peoplePicker->setHeaderLabels({tr("Name"), tr("Email")});
    m_peoplePicker->setRootIsDecorated(false);
    m_peoplePicker->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_peoplePicker->header()->setStretchLastSection(true);
    m_peoplePicker->setMinimumSize(420, 240);
    selectLayout->addWidget(m_peoplePicker);
    auto *selectButtons = new QDialogButtonBox(select);
    auto *newButton = selectButtons->addButton(tr("New"), QDialogButtonBox::ResetRole);
    auto *cancelSelect = selectButtons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_selectUserButton = selectButtons->addButton(tr("Select"), QDialogButtonBox::AcceptRole);
    m_selectUserButton->setDefault(true);
    selectLayout->addWidget(selectButtons);
    QObject::connect(m_selectUserButton, &QPushButton::clicked, select, [this] { selectClicked(); });
    QObject::connect(newButton, &QPushButton::clicked, select, [this] { newClicked(); });
    QObject::connect(cancelSelect, &QPushButton::clicked, select, [this] { cancelClicked(m_selectPersonSheet); });
    QObject::connect(m_peoplePicker, &QTreeWidget::itemSelectionChanged, select, [this] { updateSelectButton(); });
    QObject::connect(m_peoplePicker, &QTreeWidget::itemDoubleClicked, select,
                     [this](QTreeWidgetItem *, int) { selectClicked(); });
    QObject::connect(m_searchField, &QLineEdit::textChanged, select, [this](const QString &t) { filterPeople(t); });
    m_selectPersonSheet = select;

    // The new-person sheet: a message and three rows.
    auto *add = new QDialog;
    add->setObjectName(QStringLiteral("VQAddressBookAddition.addPersonSheet"));
    add->setWindowTitle(tr("New Borrower"));
    auto *addLayout = new QVBoxLayout(add);
    m_messageLabel = new QLabel(add);
    m_messageLabel->setWordWrap(true);
    addLayout->addWidget(m_messageLabel);
    auto *form = new QFormLayout;
    const char *labels[3] = {"First Name:", "Last Name:", "Email:"};
    for (int i = 0; i < 3; ++i) {
        m_form[i] = new QLineEdit(add);
        form->addRow(tr(labels[i]), m_form[i]);
    }
    addLayout->addLayout(form);
    auto *addButtons = new QDialogButtonBox(add);
    auto *cancelAdd = addButtons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    auto *addButton = addButtons->addButton(tr("Add"), QDialogButtonBox::AcceptRole);
    addButton->setDefault(true);
    addLayout->addWidget(addButtons);
    QObject::connect(addButton, &QPushButton::clicked, add, [this] { addClicked(); });
    QObject::connect(cancelAdd, &QPushButton::clicked, add, [this] { cancelClicked(m_addPersonSheet); });
    m_addPersonSheet = add;
}

// Must run after ensureSheets, since it writes into the picker. m_people and the rows are rebuilt
// together because each row stores an index into that vector.
void VQAddressBookAddition::reloadPeople()
{
    platform::AddressBook &book = platform::AddressBook::shared();
    const bool firstNameFirst = book.defaultNameOrderingIsFirstNameFirst();
    m_people = book.allPeople();
    // People with equal names keep the address book's order.
    std::stable_sort(m_people.begin(), m_people.end(), [firstNameFirst](const auto &a, const auto &b) {
        return displayName(a, firstNameFirst).localeAwareCompare(displayName(b, firstNameFirst)) < 0;
    });
    m_peoplePicker->clear();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(qsizetype(m_people.size()));
    for (std::size_t i = 0; i < m_people.size(); ++i) {
        const platform::Person &p = m_people[i];
        auto *row = new QTreeWidgetItem({displayName(p, firstNameFirst), p.emails.value(0)});
        row->setData(0, Qt::UserRole, qulonglong(i));
        rows << row;
    }
    m_peoplePicker->addTopLevelItems(rows);
    // New rows start visible, so the search text still in the field is applied to them.
    filterPeople(m_searchField->text());
}

void VQAddressBookAddition::filterPeople(const QString &text)
{
    const QString needle = text.trimmed();
    for (int i = 0; i < m_peoplePicker->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_peoplePicker->topLevelItem(i);
        const bool shown = needle.isEmpty() || row->text(0).contains(needle, Qt::CaseInsensitive) ||
            row->text(1).contains(needle, Qt::CaseInsensitive);
        row->setHidden(!shown);
        // A hidden row loses its selection, so the user can't pick a person who is out of sight.
        if (!shown)
            row->setSelected(false);
    }
    updateSelectButton();
}

std::vector<platform::Person> VQAddressBookAddition::selectedPeople() const
{
    // In list order, so "the first selected" is the top-most one.
    std::vector<platform::Person> out;
    for (int i = 0; i < m_peoplePicker->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_peoplePicker->topLevelItem(i);
        if (!row->isSelected() || row->isHidden())
            continue;
        const auto index = std::size_t(row->data(0, Qt::UserRole).toULongLong());
        if (index < m_people.size())
            out.push_back(m_people[index]);
    }
    return out;
}

void VQAddressBookAddition::updateSelectButton()
{
    // The picker allows several selected rows, but the button needs exactly one: with none or two
    // selected it is off.
    m_selectUserButton->setEnabled(selectedPeople().size() == 1);
}

void VQAddressBookAddition::beginSheet(QDialog *sheet, QWidget *window)
{
    // The callback holds a QPointer, so a sheet destroyed before its end is reported leads to no
    // sheetDidEnd and no delegate call.
    platform::Presenter::current().beginSheet(sheet, window, [this, sheet = QPointer<QDialog>(sheet)](int returnCode) {
        if (sheet)
            sheetDidEnd(sheet, returnCode);
    });
    sheet->raise();
    sheet->activateWindow();
}

void VQAddressBookAddition::ensureSheets()
{
    // A sheet shown on a window becomes its child and goes with it; the next showing builds both
    // again.
    if (m_selectPersonSheet && m_addPersonSheet)
        return;
    // One missing sheet means both are rebuilt, as buildSheets makes them as a pair; the survivor
    // is deleted first so that it isn't leaked.
    delete m_selectPersonSheet.data();
    delete m_addPersonSheet.data();
    buildSheets();
}

void VQAddressBookAddition::displaySelectPersonSheetOnWindow(QWidget *window)
{
    ensureSheets();
    m_parentWindow = window;
    reloadPeople();
    beginSheet(m_selectPersonSheet, window);
    updateSelectButton();
}

// Copies addSheetMessage, first, last and email into the form, so a caller sets them before this
// call. The cursor goes to the first empty field: with both names given and no e-mail address it
// is the third, with all three filled the first name.
void VQAddressBookAddition::displayAddPersonSheetOnWindow(QWidget *window)
{
    ensureSheets();
    m_messageLabel->setText(addSheetMessage);
    for (int i = 0; i < 3; ++i)
        m_form[i]->setText(i == 0 ? first : i == 1 ? last : email);
    beginSheet(m_addPersonSheet, window);
    QLineEdit *focus = m_form[0];
    for (QLineEdit *field : m_form) {
        if (field->text().isEmpty()) {
            focus = field;
            break;
        }
    }
    focus->setFocus(Qt::OtherFocusReason);
}

void VQAddressBookAddition::selectClicked()
{
    // The sheet's end takes the person, so that however the sheet ends with 1 it reports the
    // selection it ended with.
    if (selectedPeople().empty())
        return;
    m_selectPersonSheet->done(1);
}

void VQAddressBookAddition::newClicked()
{
    m_selectPersonSheet->done(0);
    // Cleared because the form is filled from these members; values from an earlier entry would
    // show up again.
    first.clear();
    last.clear();
    email.clear();
    addSheetMessage = tr("Enter a name and email address for the new user.");
    displayAddPersonSheetOnWindow(m_parentWindow);
}

// The sheet closes whether or not the person was added: a refused one is logged and ends it with
// 0, and m_record keeps its former value.
void VQAddressBookAddition::addClicked()
{
    // The form's values as typed.
    first = m_form[0]->text();
    last = m_form[1]->text();
    email = m_form[2]->text();
    platform::Person person;
    if (!first.isEmpty())
        person.firstName = first;
    if (!last.isEmpty())
        person.lastName = last;
    // The address is saved without surrounding blanks and a blank one is left out, while the email
    // member keeps the typed text.
    if (!email.trimmed().isEmpty())
        person.emails << email.trimmed();
    QString error;
    const bool added = platform::AddressBook::shared().addPerson(person, &error);
    if (added)
        m_record = person;
    else
        platform::log(QStringLiteral("The new borrower was not added to the contacts: %@"), {platform::Value(error)});
    // Comes last because ending the sheet leads to the delegate, which may read newRecord().
    m_addPersonSheet->done(added ? 1 : 0);
}

void VQAddressBookAddition::cancelClicked(QDialog *sheet)
{
    if (sheet)
        sheet->done(0);
}

void VQAddressBookAddition::sheetDidEnd(QDialog *sheet, int returnCode)
{
    if (sheet == m_selectPersonSheet && returnCode == 1) {
        const std::vector<platform::Person> chosen = selectedPeople();
        // An end with 1 but no selected row counts as a cancel, and m_record stays as it was.
        if (chosen.empty())
            returnCode = 0;
        else
            m_record = chosen.front();
    }
    if (m_delegate) {
        if (returnCode == 1)
            m_delegate->addressBookAdditionDidAdd(*this);
        else
            m_delegate->addressBookAdditionDidCancel(*this);
    }
    // Done after the selection was read; if the field held text, textChanged runs filterPeople,
    // which shows every row again for the next use.
    m_searchField->clear();
    if (sheet)
        sheet->hide();
}
