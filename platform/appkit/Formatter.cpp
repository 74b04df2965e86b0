#include "platform/appkit/Formatter.h"

#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

#include <QDateTime>
#include <QLocale>

namespace platform {

VQ_DEFINE_CLASS(Formatter)
VQ_DEFINE_CLASS(DateFormatter)

QString Formatter::stringForObjectValue(const Value &) const
{
    return QString();
}

QString Formatter::editingStringForObjectValue(const Value &value) const
{
    return stringForObjectValue(value);
}

FormatterResult Formatter::getObjectValue(const QString &) const
{
    return FormatterResult::failure();
}

std::optional<StyledText> Formatter::attributedStringForObjectValue(const Value &, const TextAttributes &) const
{
    return std::nullopt;
}

bool Formatter::isPartialStringValid(const QString &, QString *) const
{
    return true;
}

QString DateFormatter::stringForObjectValue(const Value &value) const
{
    if (!value.isDate())
        return QString();
    return formatCalendarDate(value.dateValue(), m_dateFormat);
}

namespace {

std::optional<double> fromDateTime(const QDateTime &dt, bool dateOnly)
{
    if (!dt.isValid())
        return std::nullopt;
    if (dateOnly)
        return double(QDateTime(dt.date(), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
    return double(dt.toMSecsSinceEpoch()) / 1000.0 - kUnixTimeOf2001;
}

std::optional<double> naturalLanguageDate(const QString &text)
{
    const QString t = text.trimmed();
    // ISO 8601: a day, or a day and a time of day.
    if (QDate d = QDate::fromString(t, Qt::ISODate); d.isValid())
        return fromDateTime(QDateTime(d, QTime(12, 0), Qt::LocalTime), true);
    if (QDateTime dt = QDateTime::fromString(t, Qt::ISODate); dt.isValid())
        return fromDateTime(dt, false);
    const QLocale locale;
    if (QDate d = locale.toDate(t, QLocale::ShortFormat); d.isValid())
        return fromDateTime(QDateTime(d, QTime(12, 0), Qt::LocalTime), true);
    const double now = RunLoop::main().now();
    const struct {
        const char *word;
        int days;
    } relative[] = {{"today", 0}, {"yesterday", -1}, {"tomorrow", 1}};
    for (const auto &r : relative) {
        if (t.compare(localizedString(QString::fromLatin1(r.word)), Qt::CaseInsensitive) == 0) {
            const qint64 ms = qint64((now + kUnixTimeOf2001) * 1000.0);
            const QDate day = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date().addDays(r.days);
            return fromDateTime(QDateTime(day, QTime(12, 0), Qt::LocalTime), true);
        }
    }
    return std::nullopt;
}

}  // namespace

FormatterResult DateFormatter::getObjectValue(const QString &string) const
{
    if (auto seconds = parseCalendarDate(string, m_dateFormat))
        return FormatterResult::success(Value::date(*seconds));
    if (m_allowsNaturalLanguage)
        if (auto seconds = naturalLanguageDate(string))
            return FormatterResult::success(Value::date(*seconds));
    return FormatterResult::failure(localizedString(QStringLiteral("Invalid date")));
}

}  // namespace platform
