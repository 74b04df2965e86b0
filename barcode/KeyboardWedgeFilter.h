#pragma once

// The keyboard-wedge decision on one key event at a time. A USB barcode scanner that acts as a
// keyboard types a code's digits and Return faster than a person can; the filter holds back
// digit and Return keystrokes while they come in such a burst, and when a long enough burst ends
// with a Return release the held keystrokes become one scanned code. Everything else is released
// to normal delivery, in arrival order, so typing is unaffected.
//
// Pure: no events, timers or Qt objects. The caller keeps the held events beside it (one per
// Hold, in order) and runs the 0.02 s release timer; KeyboardWedge.h is that caller.

#include <QString>

#include <cstdint>
#include <vector>

namespace vl {

struct WedgeKey {
    bool press = true;  // a key press, else a key release
    QString text;       // the event's characters
    // Any modifier at all, the keypad's among them: such a key is never held.
    bool hasModifiers = false;
    int64_t timestampMs = 0;  // the event's time in milliseconds
};

class KeyboardWedgeFilter {
public:
    // A gap of exactly this much still continues a burst.
    static constexpr int64_t LargestGapMs = 20;
    static constexpr double ReleaseTimerInterval = 0.02;
    // Presses and releases together, the final Return release included.
    static constexpr int LeastEventsForScan = 24;
    static constexpr int MostDigitsInCode = 48;
    // A burst longer than this is a stuck key or a scanner sending noise, no code: it is let go
    // as typing rather than held for as long as it lasts.
    static constexpr int MostHeldEvents = 1024;

    enum class Action {
        // The held events go out in order, then this one; the release timer stops.
        Release,
        // This event is held after the others; the release timer starts again.
        Hold,
        // The held events and this one are swallowed; the code holds their digits. The release
        // timer stops.
        Scan,
    };
    struct Step {
        Action action = Action::Release;
        QString code;
    };

    Step feed(const WedgeKey &key);
    // The held events went out (the release timer fired): forget them.
    void clear();

    int heldCount() const { return int(storedNumericKeypressEvents.size()); }
    bool isHolding() const { return !storedNumericKeypressEvents.empty(); }

private:
    static bool isHoldableText(const QString &text);
    static bool isReturn(const QString &text);
    Step release();

    std::vector<WedgeKey> storedNumericKeypressEvents;
    int64_t timestampOfMostRecentKeypress = 0;
};

}  // namespace vl
