// Writes the cover drawing's reference pictures (see CoverScenes.h) into a folder.

#include "CoverScenes.h"

#include "lookup/LookupRegistration.h"
#include "model/ModelRegistration.h"
#include "tools/ScenePictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    // The platform plug-in is picked while QGuiApplication is constructed, so this has to be set
    // first; offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = scenepictures::outputFolder(argc, argv, "cover-fixtures");
    if (out.isEmpty())
        return 2;
    vl::registerModelClasses();
    vl::registerLookupClasses();
    LIMedia::coverImageInitialize();
    // Declared before the library and removed at the end of main, after the write call has
    // returned.
    QTemporaryDir temporary;
    coverscenes::SceneLibrary library(QDir(temporary.path()).filePath(QStringLiteral("Images")));
    return scenepictures::write(out, coverscenes::scenes(),
                                [&library](const coverscenes::Scene &scene) { return scene.draw(library); });
}
