/*
 * Judges each key against the keys already held and answers Hold, Release or Scan. feed() checks
 * the key itself, then its pairing with the last held key, then the time gap, and only then looks
 * for the closing Return release. Release and Scan both empty the list, so the caller must drop
 * its event copies on the same answers.
 */
#include "barcode/KeyboardWedgeFilter.h"

namespace vl {

bool KeyboardWedgeFilter::isHoldableText(const QString &text)
{
    if (text.size() != 1)
        return false;
    const char16_t c = text.at(0).unicode();
    return c == u'\n' || c == u'\r' || (c >= u'0' && c <= u'9');
}

bool KeyboardWedgeFilter::isReturn(const QString &text)
{
    return text == u"\r" || text == u"\n";
}

KeyboardWedgeFilter::Step KeyboardWedgeFilter::release()
{
    clear();
    return Step{Action::Release, {}};
}

void KeyboardWedgeFilter::clear()
{
    storedNumericKeypressEvents.clear();
}

KeyboardWedgeFilter::Step KeyboardWedgeFilter::feed(const WedgeKey &key)
{
    // Digits with a modifier, keypad digits among them, are typing.
    if (key.hasModifiers || !isHoldableText(key.text))
        return release();

    if (!key.press) {
        // A release must match the text of the last held key.
        if (storedNumericKeypressEvents.empty() || storedNumericKeypressEvents.back().text != key.text)
            return release();
    } else if (!storedNumericKeypressEvents.empty() && storedNumericKeypressEvents.back().press) {
        // Two keys down at once: a person typing.
        return release();
    }

    if (storedNumericKeypressEvents.empty()) {
        timestampOfMostRecentKeypress = key.timestampMs;
    } else {
        const int64_t gap = key.timestampMs - timestampOfMostRecentKeypress;
        // Time running backwards (a wrapped or reset event clock) breaks the burst as a long gap does.
        if (gap > LargestGapMs || gap < 0)
            return release();
        timestampOfMostRecentKeypress = key.timestampMs;
    }

    if (!key.press && isReturn(key.text)) {
        // The closing release is not stored, hence the + 1. Eleven digits and Return give 23 held
        // + 1 = 24, a scan; ten digits give 22 and are released.
        if (heldCount() + 1 < LeastEventsForScan)
            return release();
        Step scan{Action::Scan, {}};
        for (const WedgeKey &held : storedNumericKeypressEvents) {
            if (scan.code.size() >= MostDigitsInCode)
                break;
            // Counting releases only adds each digit once.
            if (!held.press && !isReturn(held.text))
                scan.code += held.text;
        }
        clear();
        return scan;
    }

    if (heldCount() >= MostHeldEvents)
        return release();
    storedNumericKeypressEvents.push_back(key);
    return Step{Action::Hold, {}};
}

}  // namespace vl
