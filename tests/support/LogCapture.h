#pragma once

// Every test runs with a capture sink installed (a test hook sets it up and removes it), so a
// test reads the exact lines the code under test logged, and nothing reaches syslog.

#include <QString>
#include <QStringList>

namespace vltest {

// The lines logged since the test started (or since the last clear), oldest first.
QStringList capturedLog();
// Answers the captured lines and clears them.
QStringList takeCapturedLog();
void clearCapturedLog();
// True when some captured line contains the text.
bool capturedLogContains(const QString &text);

}  // namespace vltest
