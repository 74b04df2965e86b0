#pragma once

// Digit and Return keystrokes through the X server's XTEST extension, as a keyboard-wedge
// scanner types them. Kept apart from Qt and GoogleTest code: Xlib's macros clash with both.

#include <QString>

class XKeys {
public:
    XKeys();
    ~XKeys();
    XKeys(const XKeys &) = delete;
    XKeys &operator=(const XKeys &) = delete;

    // Connected to the server named by DISPLAY, which has the XTEST extension.
    bool ok() const;
    // Presses and releases each digit or "\r"; the server waits gapMs before each event, so the
    // events carry the server's own times that far apart. Returns at once.
    void type(const QString &keys, unsigned long gapMs);

private:
    void *m_display;
};
