#pragma once

// A user's keyboard and mouse through the X server (XTEST), for the end-to-end tests. The
// server spaces the events by the delays given, so a fast burst reaches the program with the
// server's own close times. Kept apart from Qt and GoogleTest code: Xlib's macros clash with both.

#include <QPoint>
#include <QString>

class XUser {
public:
    XUser();
    ~XUser();
    XUser(const XUser &) = delete;
    XUser &operator=(const XUser &) = delete;

    // Connected to the server named by DISPLAY, which has the XTEST extension.
    bool ok() const;
    // Printable ASCII, "\r" (Return), "\t" (Tab) and "\b" (BackSpace), each key gapMs after the last.
    void type(const QString &text, unsigned long gapMs = 8);
    // A key with modifiers, named as "ctrl+shift+n", "ctrl+z", "Return", "Escape", "Down".
    void chord(const QString &keys);
    void move(QPoint global, unsigned long delayMs = 0);
    void press();
    void release();
    void click(QPoint global);
    void doubleClick(QPoint global);
    // A press at from, a path of steps to to spaced by stepMs, and the release there.
    void drag(QPoint from, QPoint to, int steps = 12, unsigned long stepMs = 40);

private:
    void focusWindowUnderPointer();
    void key(unsigned long sym, bool shifted, unsigned long delayMs);
    void *m_display;
};
