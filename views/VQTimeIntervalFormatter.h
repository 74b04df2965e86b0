#pragma once

#include "platform/appkit/Formatter.h"

// Values are numbers of seconds since 1 January 2001 00:00 UTC, shown and read as dates in the
// format the formatter was made with.
class VQTimeIntervalFormatter : public platform::DateFormatter {
    VQ_OBJECT(VQTimeIntervalFormatter, platform::DateFormatter, platform::ClassDescriptor)
public:
    using DateFormatter::DateFormatter;

    // A number as the date that many seconds after the reference date; anything else as the
    // date formatter shows it.
    QString stringForObjectValue(const platform::Value &value) const override;
    // The date read, as a number of seconds (a double).
    platform::FormatterResult getObjectValue(const QString &string) const override;
};
