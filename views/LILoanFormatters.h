#pragma once

// The loan labels: styled texts in front of a borrower's name and a due date. Their plain text
// is empty; views show the styled text.

#include "platform/appkit/Formatter.h"

#include <QColor>
#include <QPointF>

// "Borrowed by " in grey, then the borrower's name.
class LIBorrowedByFormatter : public platform::Formatter {
    VQ_OBJECT(LIBorrowedByFormatter, platform::Formatter, platform::ClassDescriptor)
public:
    QString stringForObjectValue(const platform::Value &value) const override;
    std::optional<platform::StyledText>
    attributedStringForObjectValue(const platform::Value &value,
                                   const platform::TextAttributes &defaultAttributes) const override;
};

// "Overdue since " or "Due on " in grey, then the due date in the formatter's date format.
class LIDueDateFormatter : public platform::DateFormatter {
    VQ_OBJECT(LIDueDateFormatter, platform::DateFormatter, platform::ClassDescriptor)
public:
    using DateFormatter::DateFormatter;
    QString stringForObjectValue(const platform::Value &value) const override;
    std::optional<platform::StyledText>
    attributedStringForObjectValue(const platform::Value &value,
                                   const platform::TextAttributes &defaultAttributes) const override;
};

// "Overdue from:" or "Checked-out to:", the label in front of the borrower; the date itself is
// not shown. Drawn with textShadow() under it.
class LIBorrowingUserTitleFormatter : public platform::Formatter {
    VQ_OBJECT(LIBorrowingUserTitleFormatter, platform::Formatter, platform::ClassDescriptor)
public:
    struct TextShadow {
        QPointF offset;  // y-up, as the label's drawing gives it: -1 is one point below
        qreal blurRadius = 0;
        QColor color;
    };
    // A light line under the text: offset (0, -1), no blur, white at alpha 1.
    static const TextShadow &textShadow();

    QString stringForObjectValue(const platform::Value &value) const override;
    std::optional<platform::StyledText>
    attributedStringForObjectValue(const platform::Value &value,
                                   const platform::TextAttributes &defaultAttributes) const override;
};

// A due date lies before today's local calendar day.
bool LIIsOverdue(const platform::Value &dueDate);
