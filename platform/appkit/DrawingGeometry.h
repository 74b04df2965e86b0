#pragma once

// Rectangles and points with the semantics the drawing code is written against: doubles
// throughout, half-open containment, a union that ignores empty rectangles, rounding half to even
// (std::rint). QRectF is only the value type here: its own contains() includes the right and
// bottom edges and united() takes empty rectangles in, so callers use these functions instead.
//
// Two kinds of views draw: flipped ones (y grows downwards, as in Qt) and y-up ones. A y-up view
// installs yUpTransform(height) on its painter and then draws in y-up coordinates; formulas
// written for y-up drawing convert a rectangle with flippedRect().

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace platform {

// Width or height not above zero.
bool isEmptyRect(const QRectF &r);
// x ≤ p.x < x + w and y ≤ p.y < y + h (the right and bottom edges lie outside).
bool pointInRect(const QPointF &p, const QRectF &r);
// The mouse test of a view: half-open like pointInRect; in a y-up view the top edge is the open
// one, in a flipped view the bottom edge.
bool mouseInRect(const QPointF &p, const QRectF &r, bool flipped);
// The smallest rectangle holding both; an empty one is ignored (both empty: the null rectangle).
QRectF unionRect(const QRectF &a, const QRectF &b);
// True when both have positive area and they overlap in some area.
bool intersectsRect(const QRectF &a, const QRectF &b);
// The common part, or the null rectangle when they do not intersect.
QRectF intersectionRect(const QRectF &a, const QRectF &b);
// Inset by dx at left and right and dy at top and bottom (negative values grow it).
QRectF insetRect(const QRectF &r, double dx, double dy);
// Origin and size each rounded half to even.
QRectF rintRect(const QRectF &r);
// The rectangle of a y-up frame of the given height in a flipped frame, or back.
QRectF flippedRect(const QRectF &r, double height);
// The painter transform that makes a flipped device of that height draw y-up coordinates.
QTransform yUpTransform(double height);

}  // namespace platform
