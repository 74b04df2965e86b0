// Writes the table, small-control and printing reference pictures (see TableScenes.h).

#include "TableScenes.h"

#include "model/ModelRegistration.h"
#include "tools/ScenePictures.h"

#include <QDir>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Set before QApplication is built, so that settings and paths are looked up in the temporary
    // folder, which is deleted when main returns.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = scenepictures::outputFolder(argc, argv, "table-fixtures");
    if (out.isEmpty())
        return 2;
    // Has to come before the scenes are drawn, as they create books and a movie.
    vl::registerModelClasses();
    return scenepictures::write(out, tablescenes::scenes(),
                                [](const tablescenes::Scene &scene) { return scene.draw(); });
}
