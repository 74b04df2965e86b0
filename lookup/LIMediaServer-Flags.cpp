// The country flags and the "loading" mark, drawn here rather than shipped as pictures.

#include "lookup/LIMediaServer.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace {

constexpr int kFlagWidth = 24;
constexpr int kFlagHeight = 16;

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void stripes(QPainter &p, const std::initializer_list<QColor> &colours, bool vertical)
{
    const int n = int(colours.size());
    int i = 0;
    for (const QColor &c : colours) {
        if (vertical)
            p.fillRect(QRectF(kFlagWidth * i / double(n), 0, kFlagWidth / double(n), kFlagHeight), c);
        else
            p.fillRect(QRectF(0, kFlagHeight * i / double(n), kFlagWidth, kFlagHeight / double(n)), c);
        ++i;
    }
}

QImage drawFlag(const QString &code)
{
    QImage image = blankImage(kFlagWidth, kFlagHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xC8, 0x10, 0x2E);
    const QColor blue(0x01, 0x21, 0x69);
    if (code == QLatin1String("us")) {
        for (int i = 0; i < 13; ++i)
            p.fillRect(QRectF(0, kFlagHeight * i / 13.0, kFlagWidth, kFlagHeight / 13.0),
                       i % 2 ? QColor(Qt::white) : QColor(0xB2, 0x22, 0x34));
        p.fillRect(QRectF(0, 0, kFlagWidth * 0.4, kFlagHeight * 7 / 13.0), QColor(0x3C, 0x3B, 0x6E));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawEllipse(QPointF(1.4 + col * 2.3, 1.2 + row * 2.0), 0.45, 0.45);
    } else if (code == QLatin1String("uk")) {
        p.fillRect(image.rect(), blue);
        p.setPen(QPen(Qt::white, 3.2));
        p.drawLine(QPointF(0, 0), QPointF(kFlagWidth, kFlagHeight));
        p.drawLine(QPointF(0, kFlagHeight), QPointF(kFlagWidth, 0));
        p.setPen(QPen(red, 1.2));
        p.drawLine(QPointF(0, 0), QPointF(kFlagWidth, kFlagHeight));
        p.drawLine(QPointF(0, kFlagHeight), QPointF(kFlagWidth, 0));
        p.fillRect(QRectF(kFlagWidth / 2.0 - 2.5, 0, 5, kFlagHeight), Qt::white);
        p.fillRect(QRectF(0, kFlagHeight / 2.0 - 2.5, kFlagWidth, 5), Qt::white);
        p.fillRect(QRectF(kFlagWidth / 2.0 - 1.5, 0, 3, kFlagHeight), red);
        p.fillRect(QRectF(0, kFlagHeight / 2.0 - 1.5, kFlagWidth, 3), red);
    } else if (code == QLatin1String("de")) {
        stripes(p, {QColor(Qt::black), QColor(0xDD, 0x00, 0x00), QColor(0xFF, 0xCE, 0x00)}, false);
    } else if (code == QLatin1String("jp")) {
        p.fillRect(image.rect(), Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xBC, 0x00, 0x2D));
        p.drawEllipse(QPointF(kFlagWidth / 2.0, kFlagHeight / 2.0), kFlagHeight * 0.3, kFlagHeight * 0.3);
    } else if (code == QLatin1String("ca")) {
        p.fillRect(image.rect(), Qt::white);
        p.fillRect(QRectF(0, 0, kFlagWidth / 4.0, kFlagHeight), red);
        p.fillRect(QRectF(kFlagWidth * 3 / 4.0, 0, kFlagWidth / 4.0, kFlagHeight), red);
        // A plain leaf shape: a diamond with a stem.
        QPainterPath leaf;
        const QPointF c(kFlagWidth / 2.0, kFlagHeight / 2.0 - 0.5);
        leaf.moveTo(c.x(), c.y() - 5);
        leaf.lineTo(c.x() + 4, c.y() + 1);
        leaf.lineTo(c.x(), c.y() + 4);
        leaf.lineTo(c.x() - 4, c.y() + 1);
        leaf.closeSubpath();
        p.fillPath(leaf, red);
        p.fillRect(QRectF(c.x() - 0.5, c.y() + 3, 1, 3), red);
    } else if (code == QLatin1String("fr")) {
        stripes(p, {QColor(0x00, 0x23, 0x95), QColor(Qt::white), QColor(0xED, 0x29, 0x39)}, true);
    } else {
        return {};
    }
    // A thin frame so that white parts stand out on white.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0, 0, 0, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, kFlagWidth - 1, kFlagHeight - 1));
    return image;
}

// "flag_loading": a small clock face.
QImage drawLoadingMark()
{
    QImage image = blankImage(11, 11);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
    p.drawLine(QPointF(5.5, 5.5), QPointF(5.5, 2.5));
    p.drawLine(QPointF(5.5, 5.5), QPointF(7.8, 6.8));
    return image;
}

// The application's named images of this kind, made once and kept.
struct ImageCache {
    std::mutex mutex;
    QHash<QString, QImage> images;
};

ImageCache &imageCache()
{
    static auto *cache = new ImageCache;
    return *cache;
}

QImage namedImage(const QString &name)
{
    ImageCache &cache = imageCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.images.constFind(name);
    if (it != cache.images.cend())
        return *it;
    QImage image;
    if (name == QLatin1String("flag_loading"))
        image = drawLoadingMark();
    else if (name.startsWith(QLatin1String("flag_")))
        image = drawFlag(name.mid(5));
    if (!image.isNull())
        cache.images.insert(name, image);
    return image;
}

}  // namespace

QImage LIMediaServer::flagImageForCountryCode(const QString &code)
{
    if (code.isEmpty())
        return {};
    return namedImage(QStringLiteral("flag_") + code);
}

QImage LIMediaServer::loadingFlagImageForCountryCode(const QString &code)
{
    if (code.isEmpty())
        return {};
    const QString name = QStringLiteral("loading_flag_") + code;
    ImageCache &cache = imageCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.images.constFind(name);
        if (it != cache.images.cend())
            return *it;
    }
    const QImage flag = flagImageForCountryCode(code);
    if (flag.isNull())
        return {};
    const QImage mark = namedImage(QStringLiteral("flag_loading"));
    QImage image = blankImage(flag.width(), flag.height());
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(image.rect(), flag);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPointF(flag.width() / 2.0 - mark.width() / 2.0, flag.height() / 2.0 - mark.height() / 2.0), mark);
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A concurrent first request may have stored one already: keep that one.
    auto it = cache.images.constFind(name);
    if (it != cache.images.cend())
        return *it;
    cache.images.insert(name, image);
    return image;
}
