#include "platform/foundation/Object.h"

namespace platform {

QString Object::description() const
{
    return QStringLiteral("<Object %1>").arg(quintptr(this), 0, 16);
}

}  // namespace platform
