#include "ShelfInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

static Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

ShelfInput::ShelfInput() : m_display(XOpenDisplay(nullptr)) {}

ShelfInput::~ShelfInput()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

bool ShelfInput::ok() const
{
    int event, error, major, minor;
    return m_display && XTestQueryExtension(dpy(m_display), &event, &error, &major, &minor);
}

void ShelfInput::move(QPoint global)
{
    XTestFakeMotionEvent(dpy(m_display), -1, global.x(), global.y(), CurrentTime);
    XFlush(dpy(m_display));
}

void ShelfInput::press()
{
    XTestFakeButtonEvent(dpy(m_display), 1, True, CurrentTime);
    XFlush(dpy(m_display));
}

void ShelfInput::release()
{
    XTestFakeButtonEvent(dpy(m_display), 1, False, CurrentTime);
    XFlush(dpy(m_display));
}

void ShelfInput::click(QPoint global)
{
    move(global);
    press();
    release();
}

unsigned long ShelfInput::sym(Key key) const
{
    switch (key) {
    case Key::Up:
        return XK_Up;
    case Key::Down:
        return XK_Down;
    case Key::Left:
        return XK_Left;
    case Key::Right:
        return XK_Right;
    case Key::Shift:
        return XK_Shift_L;
    case Key::Control:
        return XK_Control_L;
    }
    return XK_space;
}

void ShelfInput::keyDown(Key key)
{
    XTestFakeKeyEvent(dpy(m_display), XKeysymToKeycode(dpy(m_display), sym(key)), True, CurrentTime);
    XFlush(dpy(m_display));
}

void ShelfInput::keyUp(Key key)
{
    XTestFakeKeyEvent(dpy(m_display), XKeysymToKeycode(dpy(m_display), sym(key)), False, CurrentTime);
    XFlush(dpy(m_display));
}

void ShelfInput::tap(Key key)
{
    keyDown(key);
    keyUp(key);
}
