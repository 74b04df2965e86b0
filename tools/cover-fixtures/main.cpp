// Writes the cover drawing's reference pictures (see CoverScenes.h) into a folder.

#include "CoverScenes.h"

#include "lookup/LookupRegistration.h"
#include "model/ModelRegistration.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cover-fixtures OUTPUT-FOLDER\n");
        return 2;
    }
    vl::registerModelClasses();
    vl::registerLookupClasses();
    LIMedia::coverImageInitialize();
    QTemporaryDir temporary;
    coverscenes::SceneLibrary library(QDir(temporary.path()).filePath(QStringLiteral("Images")));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    for (const coverscenes::Scene &scene : coverscenes::scenes()) {
        const QString path = QDir(out).filePath(QString::fromLatin1(scene.file));
        const QImage image = scene.draw(library);
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    }
    return 0;
}
