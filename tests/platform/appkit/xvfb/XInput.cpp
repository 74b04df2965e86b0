#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

static Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

XInput::XInput() : m_display(XOpenDisplay(nullptr)) {}

XInput::~XInput()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

bool XInput::ok() const
{
    int event, error, major, minor;
    return m_display && XTestQueryExtension(dpy(m_display), &event, &error, &major, &minor);
}

void XInput::keySym(unsigned long sym, bool withControl)
{
    Display *d = dpy(m_display);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (withControl)
        XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (withControl)
        XTestFakeKeyEvent(d, control, False, CurrentTime);
    XFlush(d);
}

void XInput::key(Key key, bool withControl)
{
    switch (key) {
    case Key::A:
        keySym(XK_a, withControl);
        break;
    case Key::Tab:
        keySym(XK_Tab, withControl);
        break;
    case Key::Space:
        keySym(XK_space, withControl);
        break;
    case Key::Escape:
        keySym(XK_Escape, withControl);
        break;
    case Key::Backspace:
        keySym(XK_BackSpace, withControl);
        break;
    }
}

void XInput::type(const QString &text)
{
    for (QChar ch : text) {
        if (ch == u' ')
            keySym(XK_space, false);
        else if (ch >= u'a' && ch <= u'z')
            keySym(XK_a + (ch.unicode() - u'a'), false);
    }
}

void XInput::click(QPoint global)
{
    Display *d = dpy(m_display);
    XTestFakeMotionEvent(d, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

void XInput::move(QPoint global)
{
    XTestFakeMotionEvent(dpy(m_display), -1, global.x(), global.y(), CurrentTime);
    XFlush(dpy(m_display));
}

void XInput::press()
{
    XTestFakeButtonEvent(dpy(m_display), 1, True, CurrentTime);
    XFlush(dpy(m_display));
}

void XInput::release()
{
    XTestFakeButtonEvent(dpy(m_display), 1, False, CurrentTime);
    XFlush(dpy(m_display));
}

bool XInput::isStackedAbove(unsigned long upper, unsigned long lower)
{
    Display *d = dpy(m_display);
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        return false;
    // Bottom to top.
    int upperAt = -1, lowerAt = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == upper)
            upperAt = int(i);
        if (children[i] == lower)
            lowerAt = int(i);
    }
    XFree(children);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}
