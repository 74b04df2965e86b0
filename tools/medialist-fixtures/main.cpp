// Writes the media list reference pictures (see MediaListScenes.h) into a folder.

#include "MediaListScenes.h"

#include "model/ModelRegistration.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

// Saves each scene as a PNG and prints its path and size; the first picture that comes back null
// or cannot be saved ends the run with 1, leaving those already written.
int main(int argc, char **argv)
{
    // Must precede the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before app so that it is destroyed after it; its destructor deletes the folder the
    // environment points to.
    QTemporaryDir home;
    // Defaults and libraries of a fresh home, like a test's.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: medialist-fixtures OUTPUT-FOLDER\n");
        return 2;
    }
    vl::registerModelClasses();
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    for (const medialistscenes::Scene &scene : medialistscenes::scenes(home.path())) {
        const QString path = QDir(out).filePath(QString::fromLatin1(scene.file));
        const QImage image = scene.draw();
        if (image.isNull() || !image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    }
    return 0;
}
