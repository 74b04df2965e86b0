/*
 * Lists the scanners a search turns up and pairs the selected one, closing only once pairing has
 * worked or the user cancels. The constructor hooks the dialog into the discovery and PIN
 * callbacks of the Bluetooth object, and results then arrive in deviceDiscovered and
 * discoveryFinished. Row i of the list widget and entry i of m_found are the same device, so both
 * must change together. m_searching and m_pairing record what is under way, and updateButtons has
 * to run after a change to m_pairing.
 */
#include "barcode/VQBluetoothScannerPairingDialog.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/StringTable.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using platform::BluetoothDeviceInfo;

namespace {

QString tr(const char *key)
{
    return platform::localizedString(QString::fromUtf8(key));
}

// The class the scanners announce: peripheral, no minor class.
bool hasScannerClass(const BluetoothDeviceInfo &device)
{
    return device.majorDeviceClass() == 5 && device.minorDeviceClass() == 0;
}

}  // namespace

VQBluetoothScannerPairingDialog::VQBluetoothScannerPairingDialog(platform::Bluetooth &bluetooth, QWidget *parent)
    : QDialog(parent), m_bluetooth(bluetooth)
{
    setObjectName(QStringLiteral("VQBluetoothScannerPairingDialog"));
    setWindowTitle(tr("Pair with Bluetooth Scanner"));
    auto *layout = new QVBoxLayout(this);
    auto *description = new QLabel(descriptionText(), this);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    layout->addWidget(description);
    m_list = new QListWidget(this);
    layout->addWidget(m_list);
    m_status = new QLabel(this);
    layout->addWidget(m_status);

    auto *buttons = new QDialogButtonBox(this);
    m_searchAgain = buttons->addButton(tr("Search Again"), QDialogButtonBox::ActionRole);
    m_pair = buttons->addButton(tr("Pair"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // "Pair" pairs first and closes the dialog only when that worked (accepted is not wired).
    connect(m_searchAgain, &QPushButton::clicked, this, &VQBluetoothScannerPairingDialog::startSearching);
    connect(m_pair, &QPushButton::clicked, this, [this] { pairDeviceAtRow(m_list->currentRow()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });

    // The callbacks can stay in the Bluetooth object after the dialog is gone. The guard is null
    // by then, so they do nothing, apart from the PIN request, which still answers with an empty
    // string.
    QPointer<VQBluetoothScannerPairingDialog> guard(this);
    m_bluetooth.onDeviceDiscovered = [guard](const BluetoothDeviceInfo &device) {
        if (guard)
            guard->deviceDiscovered(device);
    };
    m_bluetooth.onDiscoveryFinished = [guard](int error) {
        if (guard)
            guard->discoveryFinished(error);
    };
    m_bluetooth.onPinCodeRequested = [guard](const QString &address, std::function<void(const QString &)> reply) {
        if (!guard) {
            reply(QString());
            return;
        }
        auto *ask = new QInputDialog(guard);
        ask->setWindowTitle(tr("Pair with Bluetooth Scanner"));
        ask->setLabelText(tr("Enter the code for the Bluetooth scanner:"));
        ask->setTextEchoMode(QLineEdit::Normal);
        ask->setAttribute(Qt::WA_DeleteOnClose);
        // Exactly one reply, whichever way the panel closes.
        auto replied = std::make_shared<bool>(false);
        auto once = [reply, replied](const QString &pin) {
            if (!*replied) {
                *replied = true;
                reply(pin);
            }
        };
        QObject::connect(ask, &QInputDialog::textValueSelected, ask, once);
        // Closing the panel deletes it, so a cancel ends here with an empty string. After OK the
        // text has already been sent, and replied, shared by both handlers, suppresses this second
        // answer.
        QObject::connect(ask, &QObject::destroyed, [once] { once(QString()); });
        ask->open();
    };
    updateButtons();
}

// The callbacks it left with the system check that it still lives; a later dialog replaces them.
VQBluetoothScannerPairingDialog::~VQBluetoothScannerPairingDialog() = default;

void VQBluetoothScannerPairingDialog::stopSearching()
{
    if (m_searching)
        m_bluetooth.stopDiscovery();
    m_searching = false;
}

QString VQBluetoothScannerPairingDialog::descriptionText()
{
    // The code is the scanners' own; the build names it.
    return platform::format(
        tr("Click the button on your Bluetooth scanner to wake it up, then press the \"Search Again\" button below "
           "and then the \"Pair\" button. Enter the code \"%@\" on the next panel."),
        {platform::Value(QStringLiteral(VL_BLUETOOTH_PAIRING_CODE))});
}

void VQBluetoothScannerPairingDialog::startSearching()
{
    if (m_pairing)
        return;
    if (m_searching)
        m_bluetooth.stopDiscovery();
    m_found.clear();
    m_list->clear();
    // Set before startDiscovery, so that a finish reported from within that call would not be
    // overwritten and leave the dialog searching forever.
    m_searching = true;
    m_status->setText(tr("Searching for Bluetooth scanners..."));
    m_bluetooth.startDiscovery();
    updateButtons();
}

void VQBluetoothScannerPairingDialog::deviceDiscovered(const BluetoothDeviceInfo &device)
{
    // Only the class counts here, while isRecognisedScanner also checks the name. A device can
    // thus be listed and paired and still not be taken as a scanner afterwards.
    if (!hasScannerClass(device))
        return;
    for (qsizetype i = 0; i < m_found.size(); ++i) {
        // The same address again updates its row instead of adding one, for example when a name
        // follows a first report without one; until then the row shows the address.
        if (m_found[i].address == device.address) {
            m_found[i] = device;
            m_list->item(int(i))->setText(device.name.isEmpty() ? device.address : device.name);
            return;
        }
    }
    m_found.append(device);
    m_list->addItem(device.name.isEmpty() ? device.address : device.name);
    // The first device is selected at once, so Pair works without a click; later ones leave the
    // choice alone.
    if (m_list->currentRow() < 0)
        m_list->setCurrentRow(0);
    updateButtons();
}

void VQBluetoothScannerPairingDialog::discoveryFinished(int error)
{
    m_searching = false;
    if (error)
        m_status->setText(tr("The search for Bluetooth devices failed."));
    else if (m_found.isEmpty())
        m_status->setText(tr("No Bluetooth scanner was found."));
    else
        m_status->setText(QString());
    updateButtons();
}

void VQBluetoothScannerPairingDialog::pairDeviceAtRow(int row)
{
    // The Pair button passes -1 when no row is selected; that, or a press during pairing, does
    // nothing.
    if (m_pairing || row < 0 || row >= m_found.size())
        return;
    if (m_searching) {
        m_bluetooth.stopDiscovery();
        m_searching = false;
    }
    m_pairing = true;
    const BluetoothDeviceInfo device = m_found[row];
    m_status->setText(tr("Pairing..."));
    updateButtons();
    QPointer<VQBluetoothScannerPairingDialog> guard(this);
    m_bluetooth.pair(device.address, [guard, device](int error) {
        if (!guard)
            return;
        guard->m_pairing = false;
        // After a failure the dialog stays open with its list, and Pair can be pressed again.
        if (error) {
            guard->m_status->setText(tr("The scanner could not be paired."));
            guard->updateButtons();
            return;
        }
        // Recorded before accept, because the handler in pairWithBluetoothScanner connects only if
        // pairedDevices is not empty.
        guard->m_paired.append(device);
        guard->accept();
    });
}

QString VQBluetoothScannerPairingDialog::statusText() const
{
    return m_status->text();
}

void VQBluetoothScannerPairingDialog::updateButtons()
{
    // Both buttons are off during pairing; a new search would empty the list.
    m_pair->setEnabled(!m_pairing && m_list->currentRow() >= 0);
    m_searchAgain->setEnabled(!m_pairing);
}
