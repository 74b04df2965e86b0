#pragma once

// A colour as a value: what colour transformers answer and colour bindings take.

#include "platform/foundation/Object.h"

#include <QColor>

namespace platform {

class Color final : public Object {
    VQ_OBJECT(Color, Object, ClassDescriptor)
public:
    Color() = default;
    explicit Color(QColor color) : m_color(color) {}

    static Value value(QColor color) { return Value(std::make_shared<Color>(color)); }
    // The colour a value holds; invalid when it holds none.
    static QColor fromValue(const Value &value);
    // Device white at alpha 1.
    static QColor white(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

    const QColor &color() const { return m_color; }
    bool isEqual(const Object &other) const override;
    size_t hash() const override { return std::hash<unsigned>()(m_color.rgba()); }
    QString description() const override { return m_color.name(QColor::HexArgb); }

private:
    QColor m_color;
};

}  // namespace platform
