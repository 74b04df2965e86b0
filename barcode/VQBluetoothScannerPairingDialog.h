#pragma once

// The pairing dialog: searches for peripherals of the scanners' class, and pairs the one the
// user picks. A PIN the scanner asks for is asked of the user in a small panel of its own.

#include "platform/devices/Bluetooth.h"

#include <QDialog>
#include <QList>

class QLabel;
class QListWidget;
class QPushButton;

class VQBluetoothScannerPairingDialog : public QDialog {
    Q_OBJECT
public:
    explicit VQBluetoothScannerPairingDialog(platform::Bluetooth &bluetooth, QWidget *parent = nullptr);
    ~VQBluetoothScannerPairingDialog() override;

    // The panel's description, with the scanners' pairing code.
    static QString descriptionText();

    // A new inquiry; the list starts empty.
    void startSearching();
    void stopSearching();
    // Pairs the device at row of the list (the "Pair" button on the selection).
    void pairDeviceAtRow(int row);

    // What the search found, in order, and what was paired.
    const QList<platform::BluetoothDeviceInfo> &foundDevices() const { return m_found; }
    const QList<platform::BluetoothDeviceInfo> &pairedDevices() const { return m_paired; }
    QString statusText() const;

private:
    void deviceDiscovered(const platform::BluetoothDeviceInfo &device);
    void discoveryFinished(int error);
    void updateButtons();

    platform::Bluetooth &m_bluetooth;
    QLabel *m_status = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_searchAgain = nullptr;
    QPushButton *m_pair = nullptr;
    QList<platform::BluetoothDeviceInfo> m_found;
    QList<platform::BluetoothDeviceInfo> m_paired;
    bool m_searching = false;
    bool m_pairing = false;
};
