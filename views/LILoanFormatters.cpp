/*
 * Builds the styled label texts that go with a borrower or a due date. The borrower's name and the
 * due date each follow a grey lead-in made by greyPrefixed, while the third formatter gives a bare
 * label. Both date formatters pick their wording through LIIsOverdue, after checking that the
 * value is a date. A value of the wrong type gives no styled text.
 */
#include "views/LILoanFormatters.h"

#include "platform/appkit/Color.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"

VQ_DEFINE_CLASS(LIBorrowedByFormatter)
VQ_DEFINE_CLASS(LIDueDateFormatter)
VQ_DEFINE_CLASS(LIBorrowingUserTitleFormatter)

namespace {

// prefix in grey, then text, both in the default attributes.
platform::StyledText greyPrefixed(const QString &prefix, const QString &text, const platform::TextAttributes &defaults)
{
    // Starting from a copy of the defaults keeps their other attributes the same in both runs;
    // just the colour differs.
    platform::TextAttributes grey = defaults;
    grey.foreground = platform::Color::white(0.5);
    const int n = int(prefix.size());
    // Runs are start and length, so a prefix of 8 and a text of 10 give 0/8 and 8/10, leaving no
    // gap.
    return platform::StyledText::fromRuns(
        prefix + text, {platform::TextRun{0, n, grey}, platform::TextRun{n, int(text.size()), defaults}});
}

}  // namespace

// The value must hold a date. Whole local days are compared, so something due today at 09:00 is
// not overdue at 18:00 but is after midnight.
bool LIIsOverdue(const platform::Value &dueDate)
{
    return platform::localDayNumber(dueDate.dateValue()) < platform::localDayNumber(platform::RunLoop::main().now());
}

QString LIBorrowedByFormatter::stringForObjectValue(const platform::Value &) const
{
    return QStringLiteral("");
}

std::optional<platform::StyledText>
LIBorrowedByFormatter::attributedStringForObjectValue(const platform::Value &value,
                                                      const platform::TextAttributes &defaultAttributes) const
{
    if (!value.isString())
        return std::nullopt;
    return greyPrefixed(platform::localizedString(QStringLiteral("Borrowed by ")), value.string(), defaultAttributes);
}

QString LIDueDateFormatter::stringForObjectValue(const platform::Value &) const
{
    return QStringLiteral("");
}

std::optional<platform::StyledText>
LIDueDateFormatter::attributedStringForObjectValue(const platform::Value &value,
                                                   const platform::TextAttributes &defaultAttributes) const
{
    if (!value.isDate())
        return std::nullopt;
    // The base class is named because this class's own override does not give the date.
    const QString date = DateFormatter::stringForObjectValue(value);
    if (date.isNull())
        return std::nullopt;
    const QString prefix =
        platform::localizedString(LIIsOverdue(value) ? QStringLiteral("Overdue since ") : QStringLiteral("Due on "));
    return greyPrefixed(prefix, date, defaultAttributes);
}

const LIBorrowingUserTitleFormatter::TextShadow &LIBorrowingUserTitleFormatter::textShadow()
{
    // Allocated once and never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static const TextShadow *shadow = new TextShadow{QPointF(0, -1), 0, platform::Color::white(1.0)};
    return *shadow;
}

QString LIBorrowingUserTitleFormatter::stringForObjectValue(const platform::Value &) const
{
    return QStringLiteral("");
}

std::optional<platform::StyledText>
LIBorrowingUserTitleFormatter::attributedStringForObjectValue(const platform::Value &value,
                                                              const platform::TextAttributes &defaultAttributes) const
{
    if (!value.isDate())
        return std::nullopt;
    return platform::StyledText(platform::localizedString(LIIsOverdue(value) ? QStringLiteral("Overdue from:")
                                                                             : QStringLiteral("Checked-out to:")),
                                defaultAttributes);
}
