/*
 * Stateless rectangle arithmetic on doubles that reads only x, y, width and height from QRectF.
 * The emptiness test gates both the union and the overlap test, and the overlap test gates the
 * intersection, so a rectangle without positive area never contributes its edges.
 */
#include "platform/appkit/DrawingGeometry.h"

#include <algorithm>
#include <cmath>

namespace platform {

bool isEmptyRect(const QRectF &r)
{
    // Negated comparisons make a NaN side count as empty too, which `<= 0` would let through.
    return !(r.width() > 0) || !(r.height() > 0);
}

bool pointInRect(const QPointF &p, const QRectF &r)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

bool mouseInRect(const QPointF &p, const QRectF &r, bool flipped)
{
    if (!(p.x() >= r.x() && p.x() < r.x() + r.width()))
        return false;
    if (flipped)
        return p.y() >= r.y() && p.y() < r.y() + r.height();
    // With y 0 and height 10, y = 10 is inside and y = 0 outside, so stacked rectangles never both
    // claim a shared edge.
    return p.y() > r.y() && p.y() <= r.y() + r.height();
}

QRectF unionRect(const QRectF &a, const QRectF &b)
{
    const bool ea = isEmptyRect(a), eb = isEmptyRect(b);
    if (ea && eb)
        return QRectF();
    if (ea)
        return b;
    if (eb)
        return a;
    const double x = std::min(a.x(), b.x()), y = std::min(a.y(), b.y());
    const double r = std::max(a.x() + a.width(), b.x() + b.width());
    const double t = std::max(a.y() + a.height(), b.y() + b.height());
    return QRectF(x, y, r - x, t - y);
}

bool intersectsRect(const QRectF &a, const QRectF &b)
{
    if (isEmptyRect(a) || isEmptyRect(b))
        return false;
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
        b.y() < a.y() + a.height();
}

QRectF intersectionRect(const QRectF &a, const QRectF &b)
{
    if (!intersectsRect(a, b))
        return QRectF();
    const double x = std::max(a.x(), b.x()), y = std::max(a.y(), b.y());
    const double r = std::min(a.x() + a.width(), b.x() + b.width());
    const double t = std::min(a.y() + a.height(), b.y() + b.height());
    return QRectF(x, y, r - x, t - y);
}

QRectF insetRect(const QRectF &r, double dx, double dy)
{
    return QRectF(r.x() + dx, r.y() + dy, r.width() - 2 * dx, r.height() - 2 * dy);
}

QRectF rintRect(const QRectF &r)
{
    // The size is rounded by itself, not from the rounded edges: x 0.4 with width 1.4 gives 0 and
    // 1, although the right edge 1.8 would round to 2.
    return QRectF(std::rint(r.x()), std::rint(r.y()), std::rint(r.width()), std::rint(r.height()));
}

QRectF flippedRect(const QRectF &r, double height)
{
    // The far edge becomes the new origin: in height 100, y 10 with height 20 gives 70, and a
    // second call gives 10 back.
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

QTransform yUpTransform(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

}  // namespace platform
