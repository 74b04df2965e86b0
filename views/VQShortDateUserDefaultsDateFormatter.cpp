/*
 * Formats and parses dates through a cached helper formatter, whose pattern is read from the user
 * defaults at each call, so a changed preference takes effect on the next use.
 */
#include "views/VQShortDateUserDefaultsDateFormatter.h"

#include "platform/foundation/UserDefaults.h"

VQ_DEFINE_CLASS(VQShortDateUserDefaultsDateFormatter)

std::shared_ptr<const platform::DateFormatter> VQShortDateUserDefaultsDateFormatter::helperFormatter() const
{
    QString format = platform::UserDefaults::standard().stringForKey(QStringLiteral("NSDateFormatString"));
    if (format.isEmpty())
        format = QStringLiteral("%B %d, %Y");
    // Rebuilt only when the pattern differs from the cached one; a caller still holding the old
    // helper keeps it alive through its shared pointer.
    if (!m_helperFormatter || m_helperFormatter->dateFormat() != format)
        m_helperFormatter = std::make_shared<platform::DateFormatter>(format, allowsNaturalLanguage());
    return m_helperFormatter;
}

QString VQShortDateUserDefaultsDateFormatter::stringForObjectValue(const platform::Value &value) const
{
    return helperFormatter()->stringForObjectValue(value);
}

platform::FormatterResult VQShortDateUserDefaultsDateFormatter::getObjectValue(const QString &string) const
{
    auto helper = helperFormatter();
    // Cleared text succeeds with an empty value instead of going to the date parser.
    if (string.isEmpty())
        return platform::FormatterResult::success(platform::Value());
    return helper->getObjectValue(string);
}

bool VQShortDateUserDefaultsDateFormatter::isPartialStringValid(const QString &, QString *) const
{
    helperFormatter();
    return true;
}
