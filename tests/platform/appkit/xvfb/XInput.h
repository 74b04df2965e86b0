#pragma once

// Input through the X server itself (the XTEST extension), as a user's keyboard and mouse give
// it. Kept apart from Qt and GoogleTest code: Xlib's macros clash with both.

#include <QPoint>
#include <QString>

class XInput {
public:
    enum class Key { A, Tab, Space, Escape, Backspace };

    XInput();
    ~XInput();
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    // Connected to the server named by DISPLAY, which has the XTEST extension.
    bool ok() const;
    void key(Key key, bool withControl = false);
    // Lower-case letters and spaces.
    void type(const QString &text);
    void click(QPoint global);
    void move(QPoint global);
    void press();
    void release();
    // Whether top-level window upper is stacked above lower on the server (both children of
    // the root: no window manager reparents them here).
    bool isStackedAbove(unsigned long upper, unsigned long lower);

private:
    void keySym(unsigned long sym, bool withControl);
    void *m_display;
};
