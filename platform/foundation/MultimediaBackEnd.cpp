#include "platform/foundation/MultimediaBackEnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace platform {

bool multimediaBackEndIsInstalled()
{
    static const bool installed = [] {
        // The back ends are plug-ins named lib<name>mediaplugin.so; QT_MEDIA_BACKEND asks for one.
        const QString wanted = qEnvironmentVariable("QT_MEDIA_BACKEND");
        for (const QString &path : QCoreApplication::libraryPaths()) {
            const QStringList plugins = QDir(path + QStringLiteral("/multimedia"))
                                            .entryList({QStringLiteral("lib*mediaplugin.so")}, QDir::Files);
            for (const QString &plugin : plugins)
                if (wanted.isEmpty() || plugin == QStringLiteral("lib%1mediaplugin.so").arg(wanted))
                    return true;
        }
        return false;
    }();
    return installed;
}

}  // namespace platform
