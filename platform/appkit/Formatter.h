#pragma once

// Formatters turn values into the text a view shows (plain or styled), the text an editor starts
// from, and edited text back into a value. They are objects so that window resources can make
// them by class name. Main thread.

#include "platform/foundation/Object.h"
#include "platform/text/StyledText.h"

#include <optional>

namespace platform {

// The answer of a parse: the value (nil for "no value"), or an error text for the user.
struct FormatterResult {
    bool ok = false;
    Value value;
    QString error;

    static FormatterResult success(Value value) { return {true, std::move(value), QString()}; }
    static FormatterResult failure(QString error = QString()) { return {false, Value(), std::move(error)}; }
};

class Formatter : public Object {
    VQ_OBJECT(Formatter, Object, ClassDescriptor)
public:
    // The text shown for value; a null QString when there is none (a value of the wrong kind).
    virtual QString stringForObjectValue(const Value &value) const;
    // The text an editor starts from. Default: the display text.
    virtual QString editingStringForObjectValue(const Value &value) const;
    // Edited text back into a value. Default: fails without a text, as a formatter that only
    // shows values does.
    virtual FormatterResult getObjectValue(const QString &string) const;
    // Styled display; none means the plain text in the default attributes.
    virtual std::optional<StyledText> attributedStringForObjectValue(const Value &value,
                                                                     const TextAttributes &defaultAttributes) const;
    // Whether a partial edit may stand; error receives why not. Default: every edit.
    virtual bool isPartialStringValid(const QString &partialString, QString *error) const;
};

// Dates (values of date type) in a calendar format (platform/foundation/CalendarFormat.h).
// With natural language allowed, text the format does not read is tried as ISO 8601, in the
// locale's short forms, and as "today", "yesterday" or "tomorrow" (12:00 local time).
class DateFormatter : public Formatter {
    VQ_OBJECT(DateFormatter, Formatter, ClassDescriptor)
public:
    DateFormatter() = default;
    explicit DateFormatter(QString dateFormat, bool allowsNaturalLanguage = false)
        : m_dateFormat(std::move(dateFormat)), m_allowsNaturalLanguage(allowsNaturalLanguage)
    {
    }

    const QString &dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString &format) { m_dateFormat = format; }
    bool allowsNaturalLanguage() const { return m_allowsNaturalLanguage; }
    void setAllowsNaturalLanguage(bool flag) { m_allowsNaturalLanguage = flag; }

    // A date in the format; no text for any other value.
    QString stringForObjectValue(const Value &value) const override;
    // A date value, or a failure with "Invalid date".
    FormatterResult getObjectValue(const QString &string) const override;

private:
    QString m_dateFormat;
    bool m_allowsNaturalLanguage = false;
};

}  // namespace platform
