#include "platform/appkit/Color.h"

namespace platform {

VQ_DEFINE_CLASS(Color)

QColor Color::fromValue(const Value &value)
{
    if (auto c = value.objectAs<Color>())
        return c->color();
    return QColor();
}

bool Color::isEqual(const Object &other) const
{
    const auto *c = dynamic_cast<const Color *>(&other);
    return c && c->m_color == m_color;
}

}  // namespace platform
