#pragma once

// Mouse and keys through the X server (XTEST), for the shelf's real-window test. Kept apart from
// Qt and GoogleTest code: Xlib's macros clash with both.

#include <QPoint>

class ShelfInput {
public:
    enum class Key { Up, Down, Left, Right, Shift, Control };

    ShelfInput();
    ~ShelfInput();
    ShelfInput(const ShelfInput &) = delete;
    ShelfInput &operator=(const ShelfInput &) = delete;

    bool ok() const;
    void move(QPoint global);
    void press();
    void release();
    void click(QPoint global);
    void keyDown(Key key);
    void keyUp(Key key);
    void tap(Key key);

private:
    unsigned long sym(Key key) const;
    void *m_display;
};
