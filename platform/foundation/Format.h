#pragma once

// One single-pass formatter for the platform's format strings. Substituted text is never
// scanned again, and user text is never used as a format.
//
// Conversions: %@ (Value::description(); nil prints "(null)"), %d %i %u %x %X %o with the flags
// '-', '0', '+', ' ', '#', a width and a precision ("%0.3d" gives at least three digits), %s (the
// argument's text), %f %F %e %E %g %G in the C locale, %c (a character code or the first
// character of a string), %% and positional arguments ("%2$@"). Length modifiers (h, hh, l, ll,
// q, z, t, j, L) are accepted and ignored: integers are formatted with 64 bits. An unknown
// conversion is copied as it stands and takes no argument. A missing argument gives empty text
// and one log line per call. Nothing here reads the process locale.

#include "platform/foundation/Value.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace platform {

QString format(const QString &fmt, const std::vector<Value> &args);
inline QString format(const QString &fmt, std::initializer_list<Value> args)
{
    return format(fmt, std::vector<Value>(args));
}

// As format(), without the log line for missing arguments; answers through missing whether an
// argument was missing. The log writer formats its own lines with this, so logging cannot recurse.
// substitution, when given, is applied to the text of every conversion (never to the format's
// own text): the log escapes control characters in values this way.
QString formatQuietly(const QString &fmt, const std::vector<Value> &args, bool *missing = nullptr,
                      QString (*substitution)(const QString &) = nullptr);

}  // namespace platform
