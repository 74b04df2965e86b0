#pragma once

#include <QPainterPath>
#include <QRectF>

// Adds one closed rounded-rectangle figure: four arcs joined by the straight sides, starting at
// (x + r, y). The radius is not limited to half the sides, so a large one gives the same
// overlapping figure the drawings were made with.
void appendBezierPathWithRoundedRect(QPainterPath &path, const QRectF &rect, qreal radius);
