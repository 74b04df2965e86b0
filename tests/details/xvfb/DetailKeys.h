#pragma once

// Keys and clicks through the X server (XTEST) for the detail panes' real-window test, with the
// modifiers it needs. Kept apart from Qt and GoogleTest code: Xlib's macros clash with both.

#include <QPoint>
#include <QString>

class DetailKeys {
public:
    enum class Key { Tab, Return };
    enum Modifier { None = 0, Shift = 1, Alt = 2 };

    DetailKeys();
    ~DetailKeys();
    DetailKeys(const DetailKeys &) = delete;
    DetailKeys &operator=(const DetailKeys &) = delete;

    bool ok() const;
    void key(Key key, int modifiers = None);
    // Lower-case letters and spaces.
    void type(const QString &text);
    void click(QPoint global);

private:
    void keySym(unsigned long sym, int modifiers);
    void *m_display;
};
