/*
 * Sends synthetic key and mouse input to the X server through XTest, over its own display
 * connection. Named keys and text both go through keySym(). ok() must hold before anything is
 * sent, since the senders don't check the connection.
 */
#include "DetailKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}
}  // namespace

DetailKeys::DetailKeys() : m_display(XOpenDisplay(nullptr)) {}

DetailKeys::~DetailKeys()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

bool DetailKeys::ok() const
{
    int event, error, major, minor;
    return m_display && XTestQueryExtension(dpy(m_display), &event, &error, &major, &minor);
}

void DetailKeys::keySym(unsigned long sym, int modifiers)
{
    Display *d = dpy(m_display);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L), alt = XKeysymToKeycode(d, XK_Alt_L);
    const KeyCode code = XKeysymToKeycode(d, sym);
    // Modifiers go down before the key and come up after it, so the press arrives with them held.
    if (modifiers & Shift)
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    if (modifiers & Alt)
        XTestFakeKeyEvent(d, alt, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (modifiers & Alt)
        XTestFakeKeyEvent(d, alt, False, CurrentTime);
    if (modifiers & Shift)
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XFlush(d);
}

void DetailKeys::key(Key key, int modifiers)
{
    keySym(key == Key::Tab ? XK_Tab : XK_Return, modifiers);
}

void DetailKeys::type(const QString &text)
{
    // Characters other than a to z and space are skipped; 'c' gives XK_a + 2, which is XK_c.
    for (QChar ch : text) {
        if (ch == u' ')
            keySym(XK_space, None);
        else if (ch >= u'a' && ch <= u'z')
            keySym(XK_a + (ch.unicode() - u'a'), None);
    }
}

void DetailKeys::click(QPoint global)
{
    Display *d = dpy(m_display);
    // The button events carry no position, so the pointer must move first; -1 keeps its current
    // screen.
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}
