#pragma once

// One single-pass formatter for the platform's format strings: %@, %d %i %u %x %X with flags,
// width and precision, %s, %f %g (C locale), %%, positional %1$@. Substituted text is never
// scanned again, and user text is never used as a format.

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

}  // namespace platform
