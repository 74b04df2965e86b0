/*
 * Turns bound values into row heights, column widths, window dimensions and colours. Each
 * transformer class is only a constructor that hands its conversion function to the base class;
 * the two source-list ones also hand over a reverse function. The two size transformers share one
 * parser for boxed sizes and yield an empty value when it finds none. The registration function at
 * the end makes one shared instance of each and files it under a string name.
 */
#include "views/ValueTransformers.h"

#include "platform/appkit/Color.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>

using platform::Value;

namespace {

platform::ValueTransformer::Function boolToNumber(int yes, int no)
{
    return [yes, no](const Value &v) { return Value(v.toBool() ? yes : no); };
}

// The reverse compares exactly with the YES number, so every other number, and any value that is
// not a number, reads back as NO. With 26, a 26 gives YES, while 38 and 27 both give NO.
platform::ValueTransformer::Function numberToBool(int yes)
{
    return [yes](const Value &v) { return Value(v.isNumber() && v.toDouble() == yes); };
}

}  // namespace

std::optional<QSizeF> VQSizeFromValue(const Value &value)
{
    // A dictionary is decided here: if either entry is not a number the result is none, and the
    // text form is not tried.
    if (value.isDictionary()) {
        const Value w = value[QStringLiteral("width")];
        const Value h = value[QStringLiteral("height")];
        if (w.isNumber() && h.isNumber())
            return QSizeF(w.toDouble(), h.toDouble());
        return std::nullopt;
    }
    if (value.isString()) {
        // The pattern checks only the braces, the comma and the characters allowed in a number.
        // Text such as "{1-2, 3}" matches it, so the conversion flags below decide whether both
        // parts are real numbers.
        static const QRegularExpression form(QStringLiteral(R"(^\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*$)"));
        const QRegularExpressionMatch m = form.match(value.string());
        bool okW = false, okH = false;
        if (m.hasMatch()) {
            const double w = m.captured(1).toDouble(&okW);
            const double h = m.captured(2).toDouble(&okH);
            if (okW && okH)
                return QSizeF(w, h);
        }
    }
    return std::nullopt;
}

SourceListRowHeightValueTransformer::SourceListRowHeightValueTransformer()
    : ValueTransformer(boolToNumber(26, 38), numberToBool(26))
{
}

SourceListIconColumnWidthValueTransformer::SourceListIconColumnWidthValueTransformer()
    : ValueTransformer(boolToNumber(22, 34), numberToBool(22))
{
}

VQSizeToHeightTransformer::VQSizeToHeightTransformer()
    : ValueTransformer([](const Value &v) {
          // A size of {200, 100} gives 100 + 42 = 142.
          const auto size = VQSizeFromValue(v);
          return size ? Value(float(size->height()) + 14.0f + 18.0f + 10.0f) : Value();
      })
{
}

VQSizeToWidthTransformer::VQSizeToWidthTransformer()
    : ValueTransformer([](const Value &v) {
          // A size of {200, 100} gives 200 + 355 = 555.
          const auto size = VQSizeFromValue(v);
          return size ? Value(float(size->width()) + 315.0f + 9.0f + 10.0f + 11.0f + 10.0f) : Value();
      })
{
}

VQGrayOrBlackColorFromBooleanTransformer::VQGrayOrBlackColorFromBooleanTransformer()
    : ValueTransformer([](const Value &v) {
          if (v.toBool())
              return platform::Color::value(QColor(0, 0, 0));
          // The palette is read at each conversion, not when the transformer is made, so a changed
          // palette takes effect from the next conversion.
          return platform::Color::value(QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
      })
{
}

VQLightGrayOrGrayColorFromBooleanTransformer::VQLightGrayOrGrayColorFromBooleanTransformer()
    : ValueTransformer(
          [](const Value &v) { return platform::Color::value(platform::Color::white(v.toBool() ? 0.4 : 0.7)); })
{
}

// The names are separate string literals, so renaming a class does not change the name it is
// registered under.
void VQRegisterValueTransformers()
{
    using platform::ValueTransformer;
    ValueTransformer::setValueTransformer(std::make_shared<SourceListRowHeightValueTransformer>(),
                                          QStringLiteral("SourceListRowHeightValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<SourceListIconColumnWidthValueTransformer>(),
                                          QStringLiteral("SourceListIconColumnWidthValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<VQSizeToHeightTransformer>(),
                                          QStringLiteral("VQSizeToHeightTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<VQSizeToWidthTransformer>(),
                                          QStringLiteral("VQSizeToWidthTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<VQGrayOrBlackColorFromBooleanTransformer>(),
                                          QStringLiteral("VQGrayOrBlackColorFromBooleanTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<VQLightGrayOrGrayColorFromBooleanTransformer>(),
                                          QStringLiteral("VQLightGrayOrGrayColorFromBooleanTransformer"));
}
