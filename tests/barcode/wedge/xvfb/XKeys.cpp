/*
 * Opens its own connection to the X server and turns a string into key presses and releases,
 * queued in order and flushed together at the end.
 */
#include "XKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

static Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

XKeys::XKeys() : m_display(XOpenDisplay(nullptr)) {}

XKeys::~XKeys()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

bool XKeys::ok() const
{
    int event, error, major, minor;
    return m_display && XTestQueryExtension(dpy(m_display), &event, &error, &major, &minor);
}

void XKeys::type(const QString &keys, unsigned long gapMs)
{
    Display *d = dpy(m_display);
    for (QChar ch : keys) {
        // Digit keysyms run on from XK_0, so '7' gives XK_0 + 7; keys must hold nothing but digits
        // and '\r'.
        const KeySym sym = ch == u'\r' ? XK_Return : XK_0 + (ch.unicode() - u'0');
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, gapMs);
        XTestFakeKeyEvent(d, code, False, gapMs);
    }
    XFlush(d);
}
