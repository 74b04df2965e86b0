#pragma once

// The scenes of the small-control, table and printing reference pictures. The fixture tool
// writes them once; the tests draw them again and compare.

#include "platform/foundation/RunLoop.h"
#include "views/SmallControls.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <functional>
#include <vector>

namespace tablescenes {

struct Scene {
    const char *file;
    // Grey level under which a pixel counts as ink for the text comparison; 0: no text.
    int inkBelow;
    std::function<QImage()> draw;
};

// Renders the widget on a white card of its size.
inline QImage shot(QWidget &w, QColor background = Qt::white)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(background);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline QImage ribbon(bool late)
{
    LIOutBadgeView badge;
    badge.resize(64, 96);
    const double now = platform::RunLoop::main().now();
    badge.setDueDate(platform::Value::date(now + (late ? -3 : 3) * 86400.0));
    return shot(badge, QColor(90, 120, 160));
}

inline QImage checkout(const QString &title)
{
    LICheckoutPopUpButton button;
    QFont f = QApplication::font();
    f.setPixelSize(13);
    button.setFont(f);
    button.addItem(title);
    button.resize(120, 22);
    return shot(button, QColor(120, 120, 120));
}

inline QImage country(bool hovered, bool enabled)
{
    LICountryPickerPopUpButton button;
    QImage flag(16, 16, QImage::Format_ARGB32);
    flag.fill(QColor(200, 30, 30));
    button.addItem(QIcon(QPixmap::fromImage(flag)), QStringLiteral("Germany"));
    button.resize(150, 22);
    button.setEnabled(enabled);
    if (hovered) {
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(20, 10), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&button, &move);
    }
    return shot(button, QColor(220, 220, 220));
}

inline std::vector<Scene> scenes()
{
    return {
        {"ribbon-out.png", 0, [] { return ribbon(false); }},
        {"ribbon-late.png", 0, [] { return ribbon(true); }},
        {"checkout-short.png", 160, [] { return checkout(QStringLiteral("Lend")); }},
        {"checkout-long.png", 160, [] { return checkout(QStringLiteral("Check out to a borrower with a long name")); }},
        {"country-hovered.png", 200, [] { return country(true, true); }},
        {"country-disabled.png", 200, [] { return country(false, false); }},
    };
}

}  // namespace tablescenes
