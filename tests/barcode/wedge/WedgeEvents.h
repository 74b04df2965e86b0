#pragma once

// Key events of the wedge tests, as a scanner or a person would make them, with millisecond
// times.

#include <QString>

#include <cstdint>
#include <vector>

namespace wedgetest {

struct Key {
    enum Kind { Press, Release, Timeout } kind = Press;
    QString text;
    int64_t ms = 0;
    bool modifiers = false;
};

using Keys = std::vector<Key>;

// Each character pressed and released, every event stepMs after the one before.
inline Keys typed(const QString &characters, int64_t startMs, int64_t stepMs, bool modifiers = false)
{
    Keys keys;
    int64_t t = startMs;
    for (QChar c : characters) {
        keys.push_back({Key::Press, QString(c), t, modifiers});
        keys.push_back({Key::Release, QString(c), t + stepMs, modifiers});
        t += 2 * stepMs;
    }
    return keys;
}

inline Keys operator+(Keys a, const Keys &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The release timer's turn: 20 ms after the last held event.
inline Keys timeout()
{
    return {Key{Key::Timeout, {}, 0, false}};
}

inline int64_t endOf(const Keys &keys)
{
    return keys.empty() ? 0 : keys.back().ms;
}

// A code's digits and Return, as a scanner sends them.
inline Keys scanned(const QString &digits, int64_t startMs = 1000, int64_t stepMs = 10)
{
    return typed(digits + QLatin1Char('\r'), startMs, stepMs);
}

}  // namespace wedgetest
