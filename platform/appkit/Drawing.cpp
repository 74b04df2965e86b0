/*
 * Builds fonts of exact pixel size, derives shades of colours, and paints pictures with the
 * darkening blend, at a point or with a soft shadow beneath. The darkening blend works directly on
 * the pixels of a raster image where it can and falls back to a multiply blend elsewhere. Shadows
 * pass through stages: the picture's alpha is scaled and padded, blurred, tinted and drawn in
 * device space. Blurred and tinted results share one process-wide cache behind a mutex, while the
 * rest of the code keeps no state between calls.
 */
#include "platform/appkit/Drawing.h"

#include "platform/appkit/DrawingGeometry.h"
#include "platform/appkit/ImageDecoder.h"

#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <tuple>

namespace platform {

// --- Fonts -----------------------------------------------------------------------------------

QFont fontWithPixelSize(const QString &family, double pixelSize, bool bold, const QPaintDevice *device)
{
    // QFont takes pixel sizes only as whole numbers, so a fractional size goes through points at
    // the device's resolution: 12.5 pixels at 96 dpi become 9.375 points. Without a device, or
    // with one reporting no resolution, 96 is assumed. Drawing on a device of another resolution
    // would then give another pixel size.
    QFont f(family);
    const int whole = int(std::lround(pixelSize));
    if (std::fabs(pixelSize - whole) < 1e-9 && whole > 0) {
        f.setPixelSize(whole);
    } else {
        const int dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
        // A size of zero or less also lands here; the floor of 0.01 keeps it positive, since QFont
        // refuses point sizes that are not.
        f.setPointSizeF(std::max(0.01, pixelSize * 72.0 / dpi));
    }
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont helveticaFont(double pixelSize, bool bold, const QPaintDevice *device)
{
    return fontWithPixelSize(QStringLiteral("Helvetica"), pixelSize, bold, device);
}

// --- Colours ---------------------------------------------------------------------------------

QColor shadowColor(const QColor &c, double level)
{
    // Scales each component towards black and leaves alpha alone: level 0.25 turns 0.8 into 0.6.
    // Levels outside 0 to 1 are clamped.
    const double k = 1.0 - std::clamp(level, 0.0, 1.0);
    return QColor::fromRgbF(float(c.redF() * k), float(c.greenF() * k), float(c.blueF() * k), c.alphaF());
}

QColor highlightColor(const QColor &c, double level)
{
    // The counterpart of shadowColor: each component moves the given share of its distance to
    // white, so level 0.25 turns 0.8 into 0.85.
    const double l = std::clamp(level, 0.0, 1.0);
    auto up = [l](double v) { return float(v + (1.0 - v) * l); };
    return QColor::fromRgbF(up(c.redF()), up(c.greenF()), up(c.blueF()), c.alphaF());
}

QColor greyOfSameBrightness(const QColor &c)
{
    // The grey a white colour space gives: luminance. The largest component would turn the
    // selection blue into a pale grey under which white text cannot be read.
    const float v = float(0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF());
    return QColor::fromRgbF(v, v, v, c.alphaF());
}

// --- Compositing -----------------------------------------------------------------------------

void compositePlusDarker(QImage &dst, const QImage &src, const QPoint &at)
{
    if (dst.isNull() || src.isNull())
        return;
    // The conversion changes the caller's image in place, so it may come back in another format
    // than it had. The loop below reads 32-bit pixels and needs one of these two formats.
    if (dst.format() != QImage::Format_ARGB32_Premultiplied && dst.format() != QImage::Format_RGB32)
        dst.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage s = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool dstOpaque = dst.format() == QImage::Format_RGB32;
    // The overlap of both images in dst coordinates. A negative position skips the first source
    // columns or rows: at x -3, dst column 0 takes source column 3.
    const int x0 = std::max(0, at.x()), y0 = std::max(0, at.y());
    const int x1 = std::min(dst.width(), at.x() + s.width()), y1 = std::min(dst.height(), at.y() + s.height());
    for (int y = y0; y < y1; ++y) {
        auto *d = reinterpret_cast<QRgb *>(dst.scanLine(y));
        const auto *sp = reinterpret_cast<const QRgb *>(s.constScanLine(y - at.y()));
        for (int x = x0; x < x1; ++x) {
            const QRgb sv = sp[x - at.x()];
            // The top byte of an RGB32 pixel carries no meaning, so it is forced to opaque before
            // it is used as alpha.
            const QRgb dv = dstOpaque ? (d[x] | 0xff000000u) : d[x];
            const int sa = qAlpha(sv), da = qAlpha(dv);
            // On premultiplied values the result is source + destination - (product of the
            // alphas), with the product rounded to 0..255. Opaque 200 over opaque 180 gives 200 +
            // 180 - 255 = 125. A transparent source adds and subtracts nothing, which leaves the
            // destination unchanged.
            const int both = (sa * da + 127) / 255;
            // Only the lower end needs a clamp: colours do not exceed their alpha, and the two
            // alphas minus their product cannot pass 255.
            auto ch = [both](int a, int b) { return std::max(0, a + b - both); };
            d[x] = qRgba(ch(qRed(sv), qRed(dv)), ch(qGreen(sv), qGreen(dv)), ch(qBlue(sv), qBlue(dv)),
                         dstOpaque ? 255 : ch(sa, da));
        }
    }
}

void drawImagePlusDarker(QPainter &painter, const QRectF &target, const QImage &image)
{
    if (image.isNull() || isEmptyRect(target))
        return;
    // The direct path needs real pixels to read and write, so it is taken only for the raster
    // engine on a QImage. Mirroring counts as scaling here and qualifies; rotation, even by a
    // quarter turn, does not.
    QPaintDevice *device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QTransform t = painter.deviceTransform();
    const bool axisAligned = t.type() <= QTransform::TxScale;
    if (device && device->devType() == QInternal::Image && axisAligned &&
        painter.paintEngine()->type() == QPaintEngine::Raster) {
        auto *dst = static_cast<QImage *>(device);
        // Other formats must not reach compositePlusDarker from here: its conversion could replace
        // the pixel buffer the active painter is drawing into.
        if (dst->format() == QImage::Format_ARGB32_Premultiplied || dst->format() == QImage::Format_RGB32) {
            const QRectF d = t.mapRect(target);
            // Only the part on the device is scaled: a huge target costs no huge buffer.
            const QRect visible = intersectionRect(d, QRectF(dst->rect())).toAlignedRect() & dst->rect();
            if (visible.isEmpty())
                return;
            // Keep to the painter's clip and the device's system clip (a widget painting into its
            // window's backing store must not touch its neighbours): the source stays transparent
            // outside them, transparent being the identity of the operation.
            QRegion clip(visible);
            // The painter's clip is in logical coordinates and has to be mapped to the device
            // before it can meet the visible rectangle and the system clip.
            if (painter.hasClipping())
                clip &= painter.clipRegion() * t;
            const QRegion system = painter.paintEngine()->systemClip();
            if (!system.isEmpty())
                clip &= system;
            // This buffer covers just the visible part, with its origin at visible's top left;
            // clip and picture are shifted by that corner.
            QImage part(visible.size(), QImage::Format_ARGB32_Premultiplied);
            part.fill(Qt::transparent);
            QPainter pp(&part);
            pp.setClipRegion(clip.translated(-visible.topLeft()));
            // Mirrored as Qt would draw it under a flipping transform; scaled by area averaging
            // (a badge shrinks to a fraction of its size), unless the target is beyond any picture.
            const QImage source = image.mirrored(t.m11() < 0, t.m22() < 0);
            if (d.width() <= ImageLimits::kMaxSide && d.height() <= ImageLimits::kMaxSide) {
                // The whole target is rounded to pixels, not its visible part, so clipping does
                // not alter the scale. A target starting at device x -10 with visible starting at
                // 0 is drawn at -10 in the buffer, which leaves source column 10 of the scaled
                // picture at the edge.
                const QRect whole(int(std::lround(d.x())), int(std::lround(d.y())), int(std::lround(d.width())),
                                  int(std::lround(d.height())));
                if (whole.isEmpty())
                    return;
                pp.drawImage(whole.topLeft() - visible.topLeft(),
                             source.scaled(whole.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            } else {
                // Beyond the limit a scaled copy of the whole picture would be too large, so the
                // painter samples the source only where the buffer lies.
                pp.setRenderHint(QPainter::SmoothPixmapTransform);
                pp.drawImage(d.translated(-visible.topLeft()), source);
            }
            pp.end();
            // The raster engine has drawn everything asked of it so far, so the pixels read here
            // are current.
            compositePlusDarker(*dst, part, visible.topLeft());
            return;
        }
    }
    // The fallback is an approximation: multiplying opaque 200 and 180 gives about 141, where the
    // direct path gives 125.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(target, image);
    painter.restore();
}

// --- Pictures --------------------------------------------------------------------------------

void compositeImageToPoint(QPainter &painter, const QImage &image, const QPointF &p, bool flipped,
                           QPainter::CompositionMode mode, double fraction, const QRectF &source)
{
    if (image.isNull())
        return;
    // A null source means the whole picture. The drawn size is the source's size, so one source
    // pixel covers one unit of the painter's coordinates.
    const QRectF from = source.isNull() ? QRectF(image.rect()) : source;
    painter.save();
    painter.setCompositionMode(mode);
    // Multiplied into the present opacity, so an outer fade still counts: 0.5 within 0.5 draws at
    // 0.25.
    painter.setOpacity(painter.opacity() * fraction);
    if (flipped) {
        // With y growing downwards p is the bottom left corner, so the picture extends from p.y
        // minus its height to p.y.
        painter.drawImage(QRectF(p.x(), p.y() - from.height(), from.width(), from.height()), image, from);
    } else {
        // Turn the y-up frame around locally so the picture stands upright above p.
        painter.translate(p.x(), p.y() + from.height());
        // With p.y 10 and height 20, the picture's top row lands at y 30 and its bottom row at 10,
        // which is upright in a y-up frame.
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, from.width(), from.height()), image, from);
    }
    painter.restore();
}

// --- Gradients -------------------------------------------------------------------------------

QLinearGradient axialGradient(const QPointF &start, const QPointF &end, const QColor &c0, const QColor &c1)
{
    QLinearGradient g(start, end);
    g.setColorAt(0, c0);
    g.setColorAt(1, c1);
    g.setSpread(QGradient::PadSpread);
    return g;
}

// --- Shadows ---------------------------------------------------------------------------------

namespace {

// Three box blurs approximate a Gaussian of the shadow's sigma (about half the blur radius).
void boxBlur(std::vector<int> &line, std::vector<int> &tmp, int radius)
{
    const int n = int(line.size());
    const int w = 2 * radius + 1;
    tmp.assign(n, 0);
    long sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < n) ? line[i] : 0;
    for (int i = 0; i < n; ++i) {
        tmp[i] = int((sum + w / 2) / w);
        // Moves the window one step on: the value leaving on the left is taken off, the one
        // entering on the right is added.
        const int out = i - radius, in = i + radius + 1;
        sum -= (out >= 0 && out < n) ? line[out] : 0;
        sum += (in >= 0 && in < n) ? line[in] : 0;
    }
    // The result goes back into line, so passes can be chained while both buffers are reused.
    line.swap(tmp);
}

void blurAlpha(QImage &a, double sigma)
{
    // Blurs rows first, then columns of the result, which equals a blur in both directions. The
    // image must hold one byte per pixel, as Format_Alpha8 does.
    if (sigma <= 0)
        return;
    // Box width for three passes: sqrt(12σ²/3 + 1).
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    std::vector<int> line, tmp;
    for (int y = 0; y < a.height(); ++y) {
        uchar *row = a.scanLine(y);
        line.assign(row, row + a.width());
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(line, tmp, radius);
        for (int x = 0; x < a.width(); ++x)
            row[x] = uchar(std::clamp(line[x], 0, 255));
    }
    for (int x = 0; x < a.width(); ++x) {
        line.resize(a.height());
        for (int y = 0; y < a.height(); ++y)
            line[y] = a.constScanLine(y)[x];
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(line, tmp, radius);
        for (int y = 0; y < a.height(); ++y)
            a.scanLine(y)[x] = uchar(std::clamp(line[y], 0, 255));
    }
}

// One key type serves two kinds of entry: blurred silhouettes have colour 0, tinted shadows their
// actual colour. They cannot collide, because drawShadowForImage returns early for a fully
// transparent colour. The radius is held in thousandths so that keys compare as integers.
struct ShadowKey {
    quint64 silhouette;
    int w, h;
    qint64 radiusMilli;
    QRgb color;
    bool operator==(const ShadowKey &o) const
    {
        return std::tie(silhouette, w, h, radiusMilli, color) ==
            std::tie(o.silhouette, o.w, o.h, o.radiusMilli, o.color);
    }
};
size_t qHash(const ShadowKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.silhouette, k.w, k.h, k.radiusMilli, k.color);
}

// The list and the hash hold the same keys and change together under the mutex. Each image is
// stored with its padding, which a caller needs to place it. A lookup does not renew an entry's
// place in the order.
struct ShadowCache {
    static constexpr int kCapacity = 64;
    std::mutex mutex;
    std::list<ShadowKey> order;  // most recently made first
    QHash<ShadowKey, std::pair<QImage, int>> images;

    static ShadowCache &shared()
    {
        // Never deleted, so it remains usable while static objects are destroyed at exit.
        static auto *c = new ShadowCache;
        return *c;
    }

    // Keeps image under key (unless another thread already did), dropping the least recently
    // made entries beyond the capacity.
    void insert(const ShadowKey &key, const QImage &image, int pad)
    {
        // Two threads can miss the same key and both make the image. Without this check the key
        // would stand twice in the list, and evicting the older one would remove an image whose
        // key is still listed.
        std::lock_guard lock(mutex);
        if (images.contains(key))
            return;
        order.push_front(key);
        images.insert(key, {image, pad});
        while (int(order.size()) > kCapacity) {
            images.remove(order.back());
            order.pop_back();
        }
    }
};

int padForRadius(double r)
{
    // Room on each side for the blur to spread. Radius 8 gives 13 pixels; its sigma of 4 makes a
    // box radius of 4, and three passes reach 12.
    return r > 0 ? int(std::ceil(1.5 * r)) + 1 : 0;
}

QImage makeSilhouette(const QImage &image, const QSize &size, double r, int pad)
{
    // Painting into an alpha-only image keeps the picture's coverage and drops its colours.
    QImage alpha(size.width() + 2 * pad, size.height() + 2 * pad, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The inner scope ends the painter before the blur writes to the same pixels.
        QPainter p(&alpha);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(pad, pad), size), image);
    }
    blurAlpha(alpha, r / 2.0);
    return alpha;
}

}  // namespace

QImage blurredSilhouette(const QImage &image, const QSize &size, double blurRadius, quint64 silhouetteKey, int *pad)
{
    // The padding is reported even when a null image is answered.
    const int p = padForRadius(blurRadius);
    if (pad)
        *pad = p;
    if (image.isNull() || size.isEmpty())
        return QImage();
    // A nonzero silhouetteKey must stand for one outline: a hit returns the stored image without
    // looking at the picture. With 0 the picture's own cache key identifies it, so such
    // silhouettes are cached as well.
    const ShadowKey key{silhouetteKey ? silhouetteKey : quint64(image.cacheKey()), size.width(), size.height(),
                        qint64(std::llround(blurRadius * 1000)), 0};
    ShadowCache &c = ShadowCache::shared();
    {
        // The lock is released before the blur, so slow work does not hold up other threads.
        std::lock_guard lock(c.mutex);
        auto it = c.images.find(key);
        if (it != c.images.end())
            return it->first;
    }
    QImage made = makeSilhouette(image, size, blurRadius, p);
    c.insert(key, made, p);
    return made;
}

void drawShadowForImage(QPainter &painter, const QRectF &target, const QImage &image, const Shadow &shadow,
                        quint64 silhouetteKey)
{
    if (image.isNull() || isEmptyRect(target) || shadow.color.alpha() == 0)
        return;
    // Shadows fall in device space: the offset is never turned with a flipped frame.
    const QTransform world = painter.worldTransform();
    // Under rotation this is the bounding rectangle, and the shadow is that of the unrotated
    // picture stretched to it. The size test is written as a negated comparison so that NaN is
    // refused too, before any rounding.
    const QRectF device = world.mapRect(target);
    // Shadows of pictures larger than any the program decodes are not drawn (nor allocated).
    if (!(device.width() <= ImageLimits::kMaxSide) || !(device.height() <= ImageLimits::kMaxSide))
        return;
    // A side below half a pixel rounds to 0; blurredSilhouette then answers a null image and
    // nothing is drawn.
    const QSize size(int(std::lround(device.width())), int(std::lround(device.height())));
    // A shared silhouette's tinted shadow is kept too: a shelf draws the same few shadows for
    // every cover of one box and size. Pictures drawn once (silhouetteKey 0) are not kept tinted.
    const ShadowKey tintedKey{silhouetteKey, size.width(), size.height(),
                              qint64(std::llround(shadow.blurRadius * 1000)), shadow.color.rgba()};
    ShadowCache &cache = ShadowCache::shared();
    int pad = 0;
    QImage tinted;
    if (silhouetteKey) {
        std::lock_guard lock(cache.mutex);
        auto it = cache.images.find(tintedKey);
        if (it != cache.images.end()) {
            tinted = it->first;
            pad = it->second;
        }
    }
    if (tinted.isNull()) {
        const QImage alpha = blurredSilhouette(image, size, shadow.blurRadius, silhouetteKey, &pad);
        if (alpha.isNull())
            return;
        tinted = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        // Starts with solid colour and keeps it in proportion to the silhouette's alpha: a
        // half-opaque colour under half coverage ends at about a quarter.
        tinted.fill(shadow.color);
        {
            QPainter tp(&tinted);
            tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tp.drawImage(0, 0, alpha);
        }
        if (silhouetteKey)
            cache.insert(tintedKey, tinted, pad);
    }
    painter.save();
    // The rectangle is already mapped, so the transform is reset to avoid applying it twice. The
    // padding is subtracted to put the silhouette itself on the target. A positive y offset moves
    // the shadow up: at device y 100, padding 13 and offset -3, the image starts at 90 and the
    // silhouette at 103.
    painter.setWorldTransform(QTransform());
    painter.drawImage(
        QPointF(std::lround(device.x()) - pad + shadow.offset.x(), std::lround(device.y()) - pad - shadow.offset.y()),
        tinted);
    painter.restore();
}

int shadowCacheCount()
{
    // Counts silhouettes and tinted shadows together; a shared shadow newly drawn can add one of
    // each. The count does not exceed kCapacity.
    ShadowCache &c = ShadowCache::shared();
    std::lock_guard lock(c.mutex);
    return int(c.images.size());
}

}  // namespace platform
