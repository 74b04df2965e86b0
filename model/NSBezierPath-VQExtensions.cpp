#include "model/NSBezierPath-VQExtensions.h"

// The arcs are given in y-up coordinates with angles counter-clockwise from +x, each turning
// clockwise by 90 degrees. Qt measures angles the other way round for the same numbers, so
// every start angle and sweep is negated.
void appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect, qreal r)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    auto arc = [&](qreal cx, qreal cy, qreal startDegrees) {
        path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -startDegrees, 90);
    };
    path.moveTo(x + r, y);
    arc(x + r, y + r, 270);
    arc(x + r, y + h - r, 180);
    arc(x + w - r, y + h - r, 90);
    arc(x + w - r, y + r, 0);
    path.closeSubpath();
}
