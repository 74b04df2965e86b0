#pragma once

// Drawing helpers every view shares: fonts by pixel size, the colour variants, the compositing
// modes Qt lacks, two-stop axial gradients and blurred drop shadows.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPaintDevice;

namespace platform {

// --- Fonts -----------------------------------------------------------------------------------
// A font of the family at a size in pixels (sizes in the drawing formulas are pixels, never
// points). "Helvetica" resolves through fontconfig to the metric-compatible URW family. A
// fractional size is given as a point size for the device the text is drawn on (its logical
// resolution; 96 dpi without one), since Qt takes pixel sizes in whole pixels only.
QFont fontWithPixelSize(const QString &family, double pixelSize, bool bold = false,
                        const QPaintDevice *device = nullptr);
QFont helveticaFont(double pixelSize, bool bold = false, const QPaintDevice *device = nullptr);

// --- Colours ---------------------------------------------------------------------------------
// The colour blended towards black by level (0 unchanged, 1 black); alpha kept.
QColor shadowColor(const QColor &c, double level);
// The colour blended towards white by level (0 unchanged, 1 white); alpha kept.
QColor highlightColor(const QColor &c, double level);
// A grey with the colour's brightness (its luminance, as a white colour space takes it) and alpha.
QColor greyOfSameBrightness(const QColor &c);

// --- Compositing -----------------------------------------------------------------------------
// Plus-darker of src onto dst with src's top-left corner at `at`, per premultiplied channel:
// max(0, S + D − αS·αD), which is max(0, S + D − 1) where both are opaque and leaves the
// destination alone where the source is transparent. Pixels outside dst are skipped; dst is
// converted to premultiplied ARGB when it is in another format.
void compositePlusDarker(QImage &dst, const QImage &src, const QPoint &at);
// Draws image stretched to target with plus-darker. Exact when the painter paints on an image
// under a translating and scaling transform; on other devices the nearest Qt mode (multiply).
void drawImagePlusDarker(QPainter &painter, const QRectF &target, const QImage &image);

// --- Pictures --------------------------------------------------------------------------------
// Composites image (or its part source, in picture pixels from the top left) upright with its
// bottom-left corner at p, in the painter's frame: y-up unless flipped. In both kinds of view the
// picture appears above p on the screen. fraction is the opacity.
void compositeImageToPoint(QPainter &painter, const QImage &image, const QPointF &p, bool flipped,
                           QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver, double fraction = 1.0,
                           const QRectF &source = QRectF());

// --- Gradients -------------------------------------------------------------------------------
// An axial shading from start (colour c0) to end (colour c1), padded beyond both ends.
QLinearGradient axialGradient(const QPointF &start, const QPointF &end, const QColor &c0, const QColor &c1);

// --- Shadows ---------------------------------------------------------------------------------
struct Shadow {
    // In y-up units as the drawing formulas give it: (0, −1) falls one pixel down on the screen,
    // in flipped and y-up views alike.
    QPointF offset{0, -1};
    double blurRadius = 0;
    QColor color{0, 0, 0, 85};
};

// The blurred alpha of an image's silhouette scaled to size, padded by the blur on every side
// (Alpha8, sized size + 2·pad). Cached by (silhouetteKey, size, radius): pictures that share a
// silhouette (covers of one box) share one entry; 0 uses the image's own cache key.
QImage blurredSilhouette(const QImage &image, const QSize &size, double blurRadius, quint64 silhouetteKey, int *pad);
// Draws the shadow that image would cast when drawn into target (device-aligned, integral size).
void drawShadowForImage(QPainter &painter, const QRectF &target, const QImage &image, const Shadow &shadow,
                        quint64 silhouetteKey = 0);
// Entries in the silhouette cache (for tests).
int shadowCacheCount();

}  // namespace platform
