#pragma once

// Steps of the scanner's line reader and hooks for tests.

#include "barcode/VQBluetoothScannerInterface.h"

#include <QStringList>

class QDialog;

// What one received chunk gave: the codes of its complete lines in order, the acknowledgement
// of the last line that had one (empty when none did), whether a line end was seen, and whether
// the unparsed rest grew past the cap and was dropped.
struct VQBluetoothChunkResult {
    QStringList codes;
    QByteArray acknowledgementCode;
    bool sawLineEnd = false;
    bool overflowed = false;
};

// Appends chunk to unparsed (8-bit text), takes every complete line out of it and leaves the rest.
VQBluetoothChunkResult vqTakeBluetoothLines(QByteArray &unparsed, const QByteArray &chunk);

// The code part of a line's text reduced to what a barcode holds: digits and X (x read as X).
QString vqBluetoothScannerCode(QByteArrayView text);

namespace VQBluetoothScannerTesting {
// Forgets the class-wide state, as a new process would (the user defaults stay).
void resetClassState();
bool autoConnectTimerIsRunning();
// The pairing dialog while it is up.
QDialog *pairingDialog();
}  // namespace VQBluetoothScannerTesting
