// Writes the shelf and chrome reference pictures (see ShelfScenes.h) into a folder.

#include "ShelfScenes.h"

#include "model/ModelRegistration.h"
#include "tools/ScenePictures.h"

#include <QDir>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Defaults and libraries of a fresh home, like a test's.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = scenepictures::outputFolder(argc, argv, "shelf-fixtures");
    if (out.isEmpty())
        return 2;
    vl::registerModelClasses();
    return scenepictures::write(out, shelfscenes::scenes(home.path()),
                                [](const shelfscenes::Scene &scene) { return scene.draw(); });
}
