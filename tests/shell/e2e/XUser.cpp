/*
 * Turns keyboard and mouse gestures into XTEST requests on one X connection that all methods
 * share. Each request carries a delay which the server waits out before acting, so a gesture is
 * queued in order and flushed at its end, and a call can return before its events have happened.
 * Clicks also do a window manager's share of the work, raising dialogs and setting the focus
 * between the pointer's move and the press.
 */
#include "XUser.h"

#include <QStringList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The header holds the connection as void * so that it need not include Xlib; this casts it back.
static Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

// The connection is null when the display can't be opened. Check ok() before sending any input, as
// the input methods use the connection without testing it.
XUser::XUser() : m_display(XOpenDisplay(nullptr)) {}

XUser::~XUser()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

bool XUser::ok() const
{
    int event, error, major, minor;
    return m_display && XTestQueryExtension(dpy(m_display), &event, &error, &major, &minor);
}

void XUser::key(unsigned long sym, bool shifted, unsigned long delayMs)
{
    Display *d = dpy(m_display);
    // The keyboard map decides which keys exist: a symbol with no key on it is skipped without a
    // sign to the caller.
    const KeyCode code = XKeysymToKeycode(d, sym);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    if (!code)
        return;
    // A symbol on the key's shifted level needs Shift held.
    shifted = shifted || (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym);
    // The delay goes on whichever event comes first, so a shifted key costs no more time than a
    // plain one. With 8 ms, "A" gives Shift down after 8 ms, then the key down, the key up and
    // Shift up with no further wait.
    if (shifted)
        XTestFakeKeyEvent(d, shift, True, delayMs);
    XTestFakeKeyEvent(d, code, True, shifted ? 0 : delayMs);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shifted)
        XTestFakeKeyEvent(d, shift, False, 0);
}

void XUser::type(const QString &text, unsigned long gapMs)
{
    for (QChar ch : text) {
        unsigned long sym = 0;
        if (ch == u'\r')
            sym = XK_Return;
        else if (ch == u'\t')
            sym = XK_Tab;
        else if (ch == u'\b')
            sym = XK_BackSpace;
        else if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            sym = ch.unicode();  // Latin-1 keysyms are the characters' codes
        // Characters outside the handled set leave sym at 0 and are dropped, without a gap in
        // their place.
        if (sym)
            key(sym, false, gapMs);
    }
    XFlush(dpy(m_display));
}

void XUser::chord(const QString &keys)
{
    Display *d = dpy(m_display);
    QStringList parts = keys.split(u'+');
    const QString last = parts.takeLast();
    QList<KeyCode> held;
    for (const QString &modifier : parts) {
        const unsigned long sym = modifier == QLatin1String("ctrl") ? XK_Control_L
            : modifier == QLatin1String("shift")                    ? XK_Shift_L
            : modifier == QLatin1String("alt")                      ? XK_Alt_L
                                                                    : 0;
        // An unknown modifier name gives 0 and is left out, while the rest of the chord is still
        // sent.
        if (const KeyCode code = sym ? XKeysymToKeycode(d, sym) : 0) {
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            // Prepending makes the release run in reverse: "ctrl+shift+n" presses Ctrl, then
            // Shift, and lets go of Shift first.
            held.prepend(code);
        }
    }
    unsigned long sym = XStringToKeysym(last.toLatin1().constData());
    // Punctuation has keysym names such as "comma", so "," itself is not found and its character
    // code is used instead.
    if (sym == NoSymbol && last.size() == 1)
        sym = last.at(0).toLower().unicode();
    if (const KeyCode code = XKeysymToKeycode(d, sym)) {
        XTestFakeKeyEvent(d, code, True, 10);
        XTestFakeKeyEvent(d, code, False, 10);
    }
    for (KeyCode code : held)
        XTestFakeKeyEvent(d, code, False, 10);
    XFlush(d);
}

void XUser::move(QPoint global, unsigned long delayMs)
{
    Display *d = dpy(m_display);
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), delayMs);
    XFlush(d);
}

void XUser::press()
{
    XTestFakeButtonEvent(dpy(m_display), 1, True, 10);
    XFlush(dpy(m_display));
}

void XUser::release()
{
    XTestFakeButtonEvent(dpy(m_display), 1, False, 10);
    XFlush(dpy(m_display));
}

void XUser::focusWindowUnderPointer()
{
    // What a window manager does, and the test's server runs none: dialogs stay above the
    // windows they belong to (a sheet shown before its window was mapped would lie under it), and
    // a click gives the focus to the window under the pointer (without one the focus is lost for
    // good when a focused window, a closed sheet, goes away).
    Display *d = dpy(m_display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        // The tree lists windows from bottom to top, so raising them in this order keeps the
        // dialogs' stacking among themselves.
        for (unsigned int i = 0; i < count; ++i) {
            Window owner = 0;
            XWindowAttributes attributes;
            if (XGetTransientForHint(d, children[i], &owner) && XGetWindowAttributes(d, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                XRaiseWindow(d, children[i]);
        }
        XFree(children);
    }
    // The raises must take effect before the pointer is queried, or the window found could be the
    // one a dialog is about to cover.
    XSync(d, False);
    Window child = 0;
    int rootX, rootY, x, y;
    unsigned int mask;
    // Over the bare root child is 0, and the focus stays where it was.
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask) && child)
        XSetInputFocus(d, child, RevertToPointerRoot, CurrentTime);
}

void XUser::click(QPoint global)
{
    Display *d = dpy(m_display);
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), CurrentTime);
    focusWindowUnderPointer();
    XTestFakeButtonEvent(d, 1, True, 20);
    XTestFakeButtonEvent(d, 1, False, 20);
    XFlush(d);
}

void XUser::doubleClick(QPoint global)
{
    Display *d = dpy(m_display);
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), CurrentTime);
    focusWindowUnderPointer();
    // The second press follows the first by 40 ms, and the focus is set just once, before both.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(d, 1, True, 20);
        XTestFakeButtonEvent(d, 1, False, 20);
    }
    XFlush(d);
}

void XUser::drag(QPoint from, QPoint to, int steps, unsigned long stepMs)
{
    Display *d = dpy(m_display);
    XTestFakeMotionEvent(d, -1, from.x(), from.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, 30);
    // A few pixels first, so the press becomes a drag before the pointer travels.
    for (int i = 1; i <= 3; ++i)
        XTestFakeMotionEvent(d, -1, from.x() + 3 * i, from.y() + 3 * i, stepMs);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding errors from adding up, and the last step
        // lands exactly on to. Over 100 pixels in 12 steps, the first is at 8 and the twelfth at
        // 100.
        const QPoint at = from + (to - from) * i / steps;
        XTestFakeMotionEvent(d, -1, at.x(), at.y(), stepMs);
    }
    // Held still over the target, as a hand does, before letting go.
    XTestFakeMotionEvent(d, -1, to.x() + 1, to.y(), 4 * stepMs);
    // Back from one pixel beside the target, so the release falls on to itself.
    XTestFakeMotionEvent(d, -1, to.x(), to.y(), stepMs);
    XTestFakeButtonEvent(d, 1, False, 4 * stepMs);
    XFlush(d);
}
