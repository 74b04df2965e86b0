#pragma once

// Diagnostics go to the system log, one record per call. Tests install a capture sink and
// read the exact lines. Control characters in values are escaped so a value cannot forge a line.

#include "platform/foundation/Value.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

namespace platform {

// Formats with platform::format and writes one record (syslog, ident "Vellowick Library",
// facility LOG_USER). Control characters inside substituted values are written escaped
// ("\n" as backslash and n, others as \xHH or \uHHHH); the format's own text is kept as it is.
// Safe on any thread.
void log(const QString &fmt, std::initializer_list<Value> args = {});
void logv(const QString &fmt, const std::vector<Value> &args);

// The line log() would write for these arguments, without writing it.
QString formatLogLine(const QString &fmt, const std::vector<Value> &args);

// A value's text with its control characters escaped, as log() substitutes it.
QString escapeControlCharacters(const QString &text);

// A sink that receives every line instead of syslog (nullptr restores syslog). Thread-safe;
// a line being written while the sink changes goes to the old sink or the new one.
using LogSink = std::function<void(const QString &line)>;
void setLogSink(LogSink sink);

}  // namespace platform
