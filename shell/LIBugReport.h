#pragma once

// The texts of a bug report, the stack of an exception as lines naming modules by file name,
// the crash log written by the fatal-signal handlers, and the mailto: form of a report.

#include "platform/foundation/Value.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace bugreport {

QString separatorLine();  // 50 "-"

// Shortest text of a float ("1.5", "0.9765625", "2").
QString shortestFloatText(float value);
// "512 MB", "1.5 GB".
QString memorySizeDescription(std::uint64_t megabytes);
// "Dual 2 GHz Intel(R) Xeon(R) ...", "999 MHz ...".
QString processorDescription(int onlineProcessors, int megahertz, const QString &type);
// The same from the running system.
QString memorySizeDescription();
QString processorDescription();
QString operatingSystemDescription();

QString reportHeader(const QString &version, const QString &system, const QString &processor, const QString &memory);
QString exceptionReportTitle(const QString &name);
// The report text after an exception; stackLines are "address: text" lines.
QString exceptionReportText(const QString &name, const QString &reason, const platform::Dictionary &userInfo,
                            const QStringList &stackLines);
QString crashLogReportTitle();
QString crashLogReportText(const QString &log);
QString screenshotBanner();
QString subject(const QString &version, const QString &kindTitle, const QString &title);

// One "address: function at file:line" line per frame, through addr2line per module (offsets
// inside shared objects and position-independent programs); without the tool, the dynamic
// symbol text. Paths are cut to file names. Return addresses but the first step back one byte.
QStringList symbolicatedStack(const std::vector<void *> &stack,
                              const QString &addr2line = QStringLiteral("/usr/bin/addr2line"));

// "mailto:<to>?subject=...&body=..." with everything but unreserved characters escaped and line
// breaks as CR LF.
QUrl mailtoURL(const QString &to, const QString &subjectText, const QString &body);
QByteArray mailtoText(const QString &to, const QString &subjectText, const QString &body);
// What one program argument carries.
constexpr int MaximumArgumentLength = 128 * 1024;

// ---- crash log ----
// "<state folder>/Vellowick Library.crash.log".
QString crashLogPath();
// Handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that append the signal and the stack
// to the crash log with async-signal-safe calls, then let the signal end the process.
void installCrashLogHandlers();
// The crash log's text when it exists and is not empty.
QString readCrashLog();
// Closing the window: the log moves to its name with "~" (replacing an older one).
void rotateCrashLog();
void deleteCrashLog();

// Saves text 0600 in the state folder as "Vellowick Library Bug Report.txt"; answers the path
// (empty on failure).
QString saveReport(const QString &text);

}  // namespace bugreport
