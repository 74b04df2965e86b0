#pragma once

// Diagnostics go to the system log, one record per call. Tests install a capture sink and
// read the exact lines. Control characters in values are escaped so a value cannot forge a line.

#include "platform/foundation/Value.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

namespace platform {

// Formats with platform::format and writes one record.
void log(const QString &fmt, std::initializer_list<Value> args = {});
void logv(const QString &fmt, const std::vector<Value> &args);

// A sink that receives every line instead of syslog (nullptr restores syslog). Thread-safe.
using LogSink = std::function<void(const QString &line)>;
void setLogSink(LogSink sink);

}  // namespace platform
