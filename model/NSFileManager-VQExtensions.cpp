#include "model/NSFileManager-VQExtensions.h"

#include <QFile>

#include <sys/stat.h>

bool createDirectoriesForPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QStringList parts = path.split(u'/');
    QString partial = path.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (!partial.isEmpty() && !partial.endsWith(u'/'))
            partial += u'/';
        partial += part;
        const QByteArray native = QFile::encodeName(partial);
        struct stat st;
        if (::lstat(native.constData(), &st) == 0)
            continue;
        if (::mkdir(native.constData(), 0777) != 0)
            return false;
    }
    return true;
}
