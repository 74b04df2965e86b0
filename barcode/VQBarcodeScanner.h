#pragma once

// Finds and decodes an EAN-13 or UPC-A code in one 8-bit grey camera frame. Five rows are read;
// in each, the bright flat runs (quiet zones) bound the stretches that may hold a code. A fast
// edge reader measures bar edges at a series of thresholds; when it fails, a template reader fits
// blurred model codes to the row. A code is reported once its readings have gained enough
// confidence, and the same code not twice within 3 seconds.
//
// One instance per scanning thread; nothing else touches it. The steps of a scan and their
// working state are in VQBarcodeScanner_p.h.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class VQBarcodeScannerPrivate;

class VQBarcodeScanner {
public:
    // Monotonic seconds; the repeat rule reads it. The default is the system's steady clock.
    using Clock = std::function<double()>;

    VQBarcodeScanner();
    ~VQBarcodeScanner();
    VQBarcodeScanner(const VQBarcodeScanner &) = delete;
    VQBarcodeScanner &operator=(const VQBarcodeScanner &) = delete;

    // The code read from the frame (12 digits for UPC-A, 13 for EAN-13), or a null string. A frame
    // with no base address, a size that is not finite and positive, or a row span below the
    // width is read as empty.
    QString scanImageSize(float width, float height, const uint8_t *baseAddress, uint32_t rowSpan);

    void setClock(Clock clock);

    // The status of the last row read: 1 read, 0 nothing tried, -1 to -4 edge reader failures,
    // -6 too few quiet zones.
    int32_t scanningStatus() const;

private:
    friend class VQBarcodeScannerPrivate;
    std::unique_ptr<VQBarcodeScannerPrivate> d;
};
