#pragma once

#include "platform/appkit/Formatter.h"

// Whole minutes as hours and minutes ("1 hour 30 minutes", abbreviated "1 hr 30 min"), and
// typed durations back into minutes ("2 hours 5 minutes", "1:30", "90").
class VQIntegerMinutesToHoursAndMinutesFormatter : public platform::Formatter {
    VQ_OBJECT(VQIntegerMinutesToHoursAndMinutesFormatter, platform::Formatter, platform::ClassDescriptor)
public:
    VQIntegerMinutesToHoursAndMinutesFormatter() = default;
    explicit VQIntegerMinutesToHoursAndMinutesFormatter(bool abbreviateWords) : m_abbreviateWords(abbreviateWords) {}

    bool abbreviateWords() const { return m_abbreviateWords; }

    // No text for a value that is not a number; zero and negative minutes give "".
    QString stringForObjectValue(const platform::Value &value) const override;
    QString editingStringForObjectValue(const platform::Value &value) const override;
    // Fails with "Please enter a valid duration." when the text holds no number, or when the
    // duration does not fit a 32-bit integer.
    platform::FormatterResult getObjectValue(const QString &string) const override;

private:
    bool m_abbreviateWords = false;
};
