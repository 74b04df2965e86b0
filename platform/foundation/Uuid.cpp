#include "platform/foundation/Uuid.h"

namespace platform {

Uuid Uuid::create()
{
    return Uuid(QUuid::createUuid());
}

Uuid Uuid::fromString(const QString &text)
{
    if (text.size() != 36)
        return {};
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return {};
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return {};
        }
    }
    return Uuid(QUuid::fromString(text));
}

QString Uuid::toString() const
{
    if (!isValid())
        return QString();
    return m_uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace platform
