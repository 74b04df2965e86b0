#include "platform/foundation/TextDecoding.h"

#include <QStringDecoder>

namespace platform {

QString textFromBytes(const QByteArray &bytes)
{
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(view.sliced(3));
    if (view.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringConverter::Utf16LE);
        return d.decode(view.sliced(2));
    }
    if (view.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringConverter::Utf16BE);
        return d.decode(view.sliced(2));
    }
    {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(view);
        if (!utf8.hasError())
            return text;
    }
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252.decode(view);
    return QString::fromLatin1(view);
}

}  // namespace platform
