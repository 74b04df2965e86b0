// The output half of the reference-picture generators: each scene drawn and saved as PNG.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace scenepictures {

// The one argument a generator takes, or an empty string after printing its usage.
inline QString outputFolder(int argc, char **argv, const char *tool)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", tool);
        return QString();
    }
    return QString::fromLocal8Bit(argv[1]);
}

// A transparent picture to draw on.
inline QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Saves img as out/fileName and prints its path and size; a picture that cannot be written ends
// the generator, so no half-written set is taken for a whole one.
inline void savePng(const QString &out, const QImage &img, const QString &fileName)
{
    const QString path = QDir(out).filePath(fileName);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
}

// Draws every scene into out (made if missing) as scene.file; draw(scene) gives its picture.
// Returns the process's exit status.
template <typename Scenes, typename Draw>
int write(const QString &out, const Scenes &scenes, Draw draw)
{
    QDir().mkpath(out);
    for (const auto &scene : scenes) {
        const QImage image = draw(scene);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot draw %s\n", scene.file);
            return 1;
        }
        savePng(out, image, QString::fromLatin1(scene.file));
    }
    return 0;
}

}  // namespace scenepictures
