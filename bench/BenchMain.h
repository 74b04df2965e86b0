// The set-up shared by the benchmarks of views: an offscreen application in a fresh home.
#pragma once

#include "model/LIMedia.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace bench {

// A 300x450 gradient whose colours follow seed, standing in for a downloaded cover.
inline QImage plainPicture(int seed)
{
    QImage img(300, 450, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 300, 450);
    g.setColorAt(0, QColor::fromHsv((seed * 53) % 360, 160, 200));
    g.setColorAt(1, QColor::fromHsv((seed * 97) % 360, 200, 120));
    p.fillRect(img.rect(), g);
    return img;
}

// Runs the registered benchmarks offscreen with the defaults and libraries of a new user's home,
// the item kinds (and, when asked, the cover drawing) set up. beforeExit runs while the
// application still exists, for views and libraries the benchmarks keep.
inline int runInFreshHome(int argc, char **argv, bool covers, const std::function<void()> &beforeExit = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QApplication app(argc, argv);
    LIMedia::initializeAllKinds();
    if (covers)
        LIMedia::coverImageInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}

}  // namespace bench
