#include "platform/foundation/Uuid.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace platform {

Uuid Uuid::create()
{
    // A version-4 UUID from the process's securely seeded generator: QUuid::createUuid asks the
    // kernel for every one (microseconds each), and a library load makes tens of thousands.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return Uuid(QUuid::fromRfc4122(bytes));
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
