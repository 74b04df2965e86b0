// The wedge's decision per key event, on its own: which keystrokes are held, released or
// swallowed as a scan, and the code a scan gives.

#include "WedgeEvents.h"

#include "barcode/KeyboardWedgeFilter.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace wedgetest;

namespace {

struct Played {
    QString actions;  // per event: H held, R released, S scanned; T where the timer fired
    std::vector<int> delivered;
    QStringList codes;
    int heldAtEnd = 0;
};

// Plays the caller's part: keeps the held events, delivers them on a release or a timeout.
Played play(const Keys &keys)
{
    vl::KeyboardWedgeFilter filter;
    Played run;
    std::vector<int> held;
    for (int i = 0; i < int(keys.size()); ++i) {
        const Key &k = keys[i];
        if (k.kind == Key::Timeout) {
            run.actions += QLatin1Char('T');
            run.delivered.insert(run.delivered.end(), held.begin(), held.end());
            held.clear();
            filter.clear();
            continue;
        }
        const auto step = filter.feed(vl::WedgeKey{k.kind == Key::Press, k.text, k.modifiers, k.ms});
        switch (step.action) {
        case vl::KeyboardWedgeFilter::Action::Release:
            run.actions += QLatin1Char('R');
            run.delivered.insert(run.delivered.end(), held.begin(), held.end());
            held.clear();
            run.delivered.push_back(i);
            break;
        case vl::KeyboardWedgeFilter::Action::Hold:
            run.actions += QLatin1Char('H');
            held.push_back(i);
            break;
        case vl::KeyboardWedgeFilter::Action::Scan:
            run.actions += QLatin1Char('S');
            held.clear();
            run.codes << step.code;
            break;
        }
        EXPECT_EQ(filter.heldCount(), int(held.size())) << "after event " << i;
    }
    run.heldAtEnd = int(held.size());
    return run;
}

QString times(int n, char c)
{
    return QString(n, QLatin1Char(c));
}

struct Case {
    const char *name;
    Keys keys;
    QString actions;
    QString code;   // empty: no scan
    int swallowed;  // events at the end that a scan swallowed
};

}  // namespace

TEST(WedgeFilter, ThePartsOfABurstAreHeldReleasedOrScannedInOrder)
{
    const QString ean = QStringLiteral("9780140449136");
    const QString sixty = QStringLiteral("012345678901234567890123456789012345678901234567890123456789");
    // A 13-digit burst with one 21 ms gap before the eighth digit.
    Keys gapped = typed(ean.left(7), 0, 10);
    gapped = gapped + typed(ean.mid(7) + QLatin1Char('\r'), endOf(gapped) + 21, 10);
    // The same digits, Return typed with Shift held.
    Keys shiftedReturn = typed(ean, 0, 10);
    shiftedReturn = shiftedReturn + typed(QStringLiteral("\r"), endOf(shiftedReturn) + 10, 10, true);
    // A person typing "7", then a scan.
    Keys typedThenScanned = typed(QStringLiteral("7"), 0, 5) + timeout();
    typedThenScanned = typedThenScanned + scanned(ean, 500);
    // Two keys down at once.
    const Keys overlapping = {{Key::Press, "1", 0},
                              {Key::Press, "2", 5},
                              {Key::Release, "1", 10},
                              {Key::Release, "2", 15}};
    const Keys otherRelease = {{Key::Press, "1", 0}, {Key::Release, "2", 5}};
    Keys withLetter = typed(QStringLiteral("123"), 0, 5);
    withLetter = withLetter + typed(QStringLiteral("a"), endOf(withLetter) + 5, 5);
    const Keys backwards = {{Key::Press, "1", 100}, {Key::Release, "1", 90}};

    const std::vector<Case> cases = {
        {"13 digits and Return (28 events) make a scan", scanned(ean), times(27, 'H') + "S", ean, 28},
        {"a gap of exactly 20 ms continues the burst", scanned(ean, 0, 20), times(27, 'H') + "S", ean, 28},
        {"11 digits and Return (24 events) are enough", scanned(QStringLiteral("12345678901")), times(23, 'H') + "S",
         QStringLiteral("12345678901"), 24},
        {"at most 48 digits are taken", scanned(sixty), times(121, 'H') + "S", sixty.left(48), 122},
        {"10 digits and Return (22 events) are released, Return last",
         scanned(QStringLiteral("1234567890")),
         times(21, 'H') + "R",
         {},
         0},
        // The press after the gap goes out at once, and so does its release: nothing is held then.
        {"a gap over 20 ms releases what was held, then holds anew",
         gapped,
         times(14, 'H') + "RR" + times(11, 'H') + "R",
         {},
         0},
        {"digits 30 ms apart release one another", typed(QStringLiteral("123"), 0, 30), "HRHRHR", {}, 0},
        {"the timer releases each slow digit",
         typed(QStringLiteral("1"), 0, 5) + timeout() + typed("2", 40, 5) + timeout(),
         "HHTHHT",
         {},
         0},
        {"a burst without Return waits for the timer",
         typed(QStringLiteral("123"), 0, 5) + timeout(),
         "HHHHHHT",
         {},
         0},
        {"digits with Shift are never held", typed(QStringLiteral("12"), 0, 5, true), "RRRR", {}, 0},
        {"a modifier on the final Return releases the burst", shiftedReturn, times(26, 'H') + "RR", {}, 0},
        {"a key typed before a scan is delivered, the scan swallowed", typedThenScanned, "HHT" + times(27, 'H') + "S",
         ean, 28},
        {"overlapping presses are each delivered once, in order", overlapping, "HRRR", {}, 0},
        {"a release of another character releases the held keys first", otherRelease, "HR", {}, 0},
        {"a letter ends the burst", withLetter, "HHHHHHRR", {}, 0},
        {"time running backwards ends the burst", backwards, "HR", {}, 0},
        {"a burst that never ends is let go as typing once the most keys are held",
         typed(QString(600, QLatin1Char('0')), 0, 5) + timeout(),
         // The press past the most goes out with the held keys, its release after it.
         times(vl::KeyboardWedgeFilter::MostHeldEvents, 'H') + "RR" +
             times(1200 - vl::KeyboardWedgeFilter::MostHeldEvents - 2, 'H') + "T",
         {},
         0},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Played run = play(c.keys);
        EXPECT_EQ(run.actions, c.actions);
        EXPECT_EQ(run.codes, c.code.isEmpty() ? QStringList() : QStringList{c.code});
        EXPECT_EQ(run.heldAtEnd, 0);
        // Everything but the scan went out once, in arrival order.
        std::vector<int> expected;
        for (int i = 0; i < int(c.keys.size()) - c.swallowed; ++i)
            if (c.keys[i].kind != Key::Timeout)
                expected.push_back(i);
        EXPECT_EQ(run.delivered, expected);
    }
}
