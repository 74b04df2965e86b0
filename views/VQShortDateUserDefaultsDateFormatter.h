#pragma once

#include "platform/appkit/Formatter.h"

#include <memory>

// Dates in the user's date format, kept current: before every use the helper formatter follows
// the user default "NSDateFormatString" (or "%B %d, %Y" when it is not set), made anew when the
// setting changed.
class VQShortDateUserDefaultsDateFormatter : public platform::DateFormatter {
    VQ_OBJECT(VQShortDateUserDefaultsDateFormatter, platform::DateFormatter, platform::ClassDescriptor)
public:
    using DateFormatter::DateFormatter;

    QString stringForObjectValue(const platform::Value &value) const override;
    // An empty text gives no date and succeeds; other text is read by the helper.
    platform::FormatterResult getObjectValue(const QString &string) const override;
    bool isPartialStringValid(const QString &partialString, QString *error) const override;

    // The helper as it is now brought up to date.
    std::shared_ptr<const platform::DateFormatter> helperFormatter() const;

private:
    mutable std::shared_ptr<platform::DateFormatter> m_helperFormatter;
};
