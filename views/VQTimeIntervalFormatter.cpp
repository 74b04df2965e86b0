/*
 * Lets a plain count of seconds pass through the base date formatter, wrapped as a date for
 * display and unwrapped to a number again after parsing.
 */
#include "views/VQTimeIntervalFormatter.h"

VQ_DEFINE_CLASS(VQTimeIntervalFormatter)

QString VQTimeIntervalFormatter::stringForObjectValue(const platform::Value &value) const
{
    if (value.isNumber())
        return DateFormatter::stringForObjectValue(platform::Value::date(value.toDouble()));
    return DateFormatter::stringForObjectValue(value);
}

platform::FormatterResult VQTimeIntervalFormatter::getObjectValue(const QString &string) const
{
    platform::FormatterResult r = DateFormatter::getObjectValue(string);
    // A failed parse, or a result that holds no date, is returned unchanged.
    if (r.ok && r.value.isDate())
        r.value = platform::Value(r.value.dateValue());
    return r;
}
