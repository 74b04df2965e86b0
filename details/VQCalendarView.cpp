/*
 * Draws a one-month grid and turns clicks on it into a new due date. The vqcalendar functions do
 * the date and cell arithmetic on plain values, and painting and hit testing share them. A value
 * enters through setObjectValue, which reduces it to one date or none, moves the grid to its month
 * and passes a date on to the base class; a clicked day takes the same path. m_display is the
 * month on show and m_selection the due date, so paging changes only the first. Change the month
 * through setDisplayMonthAndYearFromCalendarDate, which refreshes the data cached for it.
 */
#include "details/VQCalendarView.h"

#include "details/VQDetailSelectionSource.h"
#include "platform/appkit/Drawing.h"
#include "platform/appkit/ObjectController.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"

#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

using platform::Value;

namespace vqcalendar {

// QDate numbers weekdays from 1 (Monday) to 7 (Sunday). The remainder by 7 turns Sunday into 0 and
// leaves the rest alone, which puts Sunday in the first column.
MonthSetUp monthSetUp(const QDate &d)
{
    const QDate first(d.year(), d.month(), 1);
    return {first.dayOfWeek() % 7, first.daysInMonth()};
}

// 0 and 32 lie outside the day numbers of a month, so styleForDay's plain comparisons place a
// whole later month after today and a whole earlier one before it.
int currentDay(const QDate &shown, const QDate &today)
{
    if (shown.year() == today.year() && shown.month() == today.month())
        return today.day();
    return QDate(today.year(), today.month(), 1) < QDate(shown.year(), shown.month(), 1) ? 0 : 32;
}

// n counts cells from the top left, blank ones included. With the 1st on a Saturday (6), day 31
// has n = 36, which is row 5, column 1, so six rows are enough for the longest month.
QRectF cellRectForDay(int day, const QRectF &area, int firstDayOfWeek)
{
    const double cw = std::floor(area.width() / 7), ch = std::floor(area.height() / 6);
    const int n = day + firstDayOfWeek - 1;
    return QRectF(area.x() + (n % 7) * cw, area.y() + (n / 7) * ch, cw, ch);
}

int dayForPoint(const QPointF &p, const QRectF &area, int firstDayOfWeek, int daysInMonth)
{
    const double cw = std::floor(area.width() / 7), ch = std::floor(area.height() / 6);
    if (cw <= 0 || ch <= 0)
        return 0;
    // Negative offsets have to be rejected before the int() below: it truncates towards zero and
    // would take a point just left of the grid for column 0.
    const double dx = p.x() - area.x(), dy = p.y() - area.y();
    // The strip right of 7 columns or below 6 rows is no day.
    if (dx < 0 || dy < 0 || dx >= 7 * cw || dy >= 6 * ch)
        return 0;
    // Inverse of cellRectForDay. With the 1st on a Wednesday (3), row 1, column 0 gives n = 7 - 3
    // = 4, so day 5. Blank cells before the 1st give a negative n.
    const int n = int(dx / cw) + 7 * int(dy / ch) - firstDayOfWeek;
    return n >= 0 && n < daysInMonth ? n + 1 : 0;
}

// A month ending on a Saturday counts one row more than its days fill: 28 days from a Sunday hold
// 4 Saturdays and give 5. gridLines depends on this, as its last full-width line then closes the
// fourth week.
int gridRows(int firstDayOfWeek, int daysInMonth)
{
    int saturdays = 0;
    for (int d = 1; d <= daysInMonth; ++d)
        if ((firstDayOfWeek + d - 1) % 7 == 6)
            ++saturdays;
    return 1 + saturdays;
}

std::vector<GridLine> gridLines(const QRectF &area, int first, int days)
{
    std::vector<GridLine> lines;
    const double ax = area.x(), ay = area.y(), aw = area.width();
    const double cw = std::floor(area.width() / 7), ch = std::floor(area.height() / 6);
    const int rows = gridRows(first, days);
    // The column after the last day, or 0 when the month ends on a Saturday. 31 days from a
    // Wednesday give (3 + 31) % 7 = 6: the last day is in column 5.
    const int last = (first + days) % 7;
    for (int r = 1; r <= rows - 1; ++r)
        lines.push_back({QPointF(ax, ay + r * ch + 0.5), QPointF(ax + aw, ay + r * ch + 0.5)});
    for (int c = 1; c <= 6; ++c) {
        const double x = ax + c * cw + 0.5;
        // Line c is the left edge of column c. It leaves out the first row where the cells on both
        // sides come before the 1st, and the last row where both come after the final day.
        const double y0 = first > c ? ay + ch : ay;
        const double y1 = ay + (last < c ? rows - 1 : rows) * ch;
        lines.push_back({QPointF(x, y0), QPointF(x, y1)});
    }
    // Closes a partly filled last row, under its days only. A full last week already has its line
    // from the first loop, and a sixth row ends at the bottom of the grid.
    if (last != 0 && rows <= 5)
        lines.push_back({QPointF(ax, ay + rows * ch + 0.5), QPointF(ax + last * cw + 1.0, ay + rows * ch + 0.5)});
    return lines;
}

int dueDay(const std::optional<QDate> &due, const QDate &shown)
{
    if (!due)
        return 0;
    const QDate a(due->year(), due->month(), 1), b(shown.year(), shown.month(), 1);
    if (a == b)
        return due->day();
    return a > b ? 32 : 0;
}

// With today the 20th and the loan due on the 10th, days 1 to 9 are PastBeforeDue, 10 to 19
// Overdue, 20 is Today and the rest Future. The due day itself counts as overdue once it has
// passed.
DayStyle styleForDay(int day, int current, int due)
{
    if (day < current)
        return day < due ? DayStyle::PastBeforeDue : DayStyle::Overdue;
    if (day == current)
        return DayStyle::Today;
    return DayStyle::Future;
}

// For February shown in November, (2 - 11) % 12 is -9 in C++; adding 12 before the second
// remainder gives index 3.
int popUpIndex(const QDate &shown, const QDate &today)
{
    return ((shown.month() - today.month()) % 12 + 12) % 12;
}

}  // namespace vqcalendar

namespace {

// The clock's zero is 1 January 2001 UTC, 978307200 seconds after the Unix epoch. The resulting
// day is the one in local time.
QDate today()
{
    return QDateTime::fromSecsSinceEpoch(qint64(platform::RunLoop::main().now()) + 978307200).date();
}

QDateTime nowDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(qint64((platform::RunLoop::main().now() + 978307200.0) * 1000));
}

std::optional<QDateTime> dateOf(const Value &v)
{
    if (!v.isDate())
        return std::nullopt;
    // Rounds because a millisecond count divided by 1000 in valueOf may come back a hair below the
    // whole number, and truncation would then lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((v.dateValue() + 978307200.0) * 1000)));
}

Value valueOf(const QDateTime &d)
{
    return Value::date(double(d.toMSecsSinceEpoch()) / 1000.0 - 978307200.0);
}

}  // namespace

VQCalendarView::VQCalendarView(QWidget *parent) : VQObjectValueBindingControl(parent)
{
    resize(127, 107);
    const QLocale locale;
    const int month = today().month();
    // The titles start at the current month, so a title's index is also the number of months from
    // now that monthPopupSelection expects. In November, i = 2 gives (11 - 1 + 2) % 12 + 1 = 1,
    // January.
    for (int i = 0; i < 12; ++i)
        m_monthTitles << locale.standaloneMonthName((month - 1 + i) % 12 + 1, QLocale::LongFormat);
    // The grid shows the current month while there is no date.
    m_display = nowDateTime();
    setupForNewMonth();
}

void VQCalendarView::setDisplayMonthAndYearFromCalendarDate(const QDateTime &date)
{
    // Within the same month only the day and time change. They still have to be stored, because a
    // later click or month step counts from them.
    if (date.date().year() == m_display.date().year() && date.date().month() == m_display.date().month()) {
        m_display = date;
        return;
    }
    m_display = date;
    setupForNewMonth();
    update();
}

// Must have run before any layout is asked for: the header's height comes from m_nextImage, and
// the day area starts below the header.
void VQCalendarView::setupForNewMonth()
{
    m_setUp = vqcalendar::monthSetUp(m_display.date());
    const QDate d = m_display.date();
    m_previousImage = tinyImageForMonth(d.addMonths(-1));
    m_nextImage = tinyImageForMonth(d.addMonths(1));
    m_currentDay = vqcalendar::currentDay(d, today());
}

// Counts from the month on show and leaves the due date alone. A clamped day stays clamped: 31
// January, 28 February, then 28 March in a common year.
void VQCalendarView::stepMonth(int months)
{
    // QDate::addMonths clamps the day: 31 January + 1 month is in February.
    setDisplayMonthAndYearFromCalendarDate(QDateTime(m_display.date().addMonths(months), m_display.time()));
}

void VQCalendarView::monthPopupSelection(int index)
{
    const QDateTime now = nowDateTime();
    setDisplayMonthAndYearFromCalendarDate(QDateTime(now.date().addMonths(index), now.time()));
}

void VQCalendarView::setObjectValue(const Value &value)
{
    std::optional<QDateTime> date;
    if (value.type() == Value::Type::MultipleValues) {
        // Several loans: their day when all fall on one, else none.
        QString key = selectionKeyPath();
        // The key path is evaluated on each selected object below, so the 10 characters of
        // "selection." have to go.
        if (key.startsWith(QLatin1String("selection.")))
            key = key.mid(10);
        auto controller = std::dynamic_pointer_cast<platform::ObjectController>(selectionContainer());
        if (auto source = std::dynamic_pointer_cast<VQDetailSelectionSource>(selectionContainer()))
            controller = source->controller();
        if (controller) {
            for (const Value &o : controller->selectedObjects()) {
                Value v;
                // A missing object or a key path that throws leaves v without a date, which ends
                // the search just like a different day does.
                try {
                    v = o.object() ? o.object()->valueForKeyPath(key) : Value();
                } catch (const platform::Exception &) {
                }
                const auto d = dateOf(v);
                if (!d || (date && d->date() != date->date())) {
                    // Clears the day found so far, or it would pass for the common one: 3 May, 3
                    // May, 4 May must give none.
                    date.reset();
                    break;
                }
                date = d;
            }
        }
    } else if (!value.isMarker()) {
        date = dateOf(value);
    }
    // Only the day counts here, not the time. m_selection is set before the base class is called,
    // so a call coming back in with the same day ends at this test.
    if ((date && m_selection && date->date() == m_selection->date()) || (!date && !m_selection))
        return;
    m_selection = date;
    if (date)
        setDisplayMonthAndYearFromCalendarDate(*date);
    // Passes on the date that was worked out rather than the incoming value, which may be the
    // multiple-values marker. Without a date the base class is not called.
    if (date)
        VQObjectValueBindingControl::setObjectValue(valueOf(*date));
    update();
}

QRectF VQCalendarView::boxRect() const
{
    return QRectF(4, 0, width() - 8, height() - 3);
}

QRectF VQCalendarView::headerRect() const
{
    const QRectF box = boxRect();
    return QRectF(box.x(), box.y(), box.width(), m_nextImage.height() + 4);
}

// At the constructor's 127 x 107 the box is 119 x 104 and the header 16 + 4 = 20 high. That leaves
// 119 x 84 for the days, in cells of exactly 17 x 14.
QRectF VQCalendarView::dayArea() const
{
    const QRectF box = boxRect(), header = headerRect();
    return QRectF(box.x(), header.bottom(), box.width(), box.height() - header.height());
}

QRectF VQCalendarView::nextMonthImageRect() const
{
    const QRectF h = headerRect();
    return QRectF(h.right() - 6 - m_nextImage.width(), h.bottom() - 1 - m_nextImage.height(), m_nextImage.width(),
                  m_nextImage.height());
}

QRectF VQCalendarView::previousMonthImageRect() const
{
    const QRectF n = nextMonthImageRect();
    return QRectF(n.x() - 3 - m_previousImage.width(), n.y(), m_previousImage.width(), m_previousImage.height());
}

// The header is laid out from the right: next month, previous month, then the pop-up in what
// remains. At the initial size the pictures start at x = 104 and 88, and the pop-up is 88 - 4 - 4
// = 80 wide; the minimum of 10 keeps it from vanishing in a narrow view.
QRectF VQCalendarView::monthPopUpRect() const
{
    const QRectF h = headerRect();
    const double w = std::max(10.0, previousMonthImageRect().x() - h.x() - 4);
    return QRectF(h.x(), h.y(), w, h.height());
}

// One pixel per day, 2 apart across and 3 apart down. Seven columns end at x = 12 and six rows at
// y = 15, which is why 13 x 16 holds any month.
QImage VQCalendarView::tinyImageForMonth(const QDate &month)
{
    QImage img(13, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const auto s = vqcalendar::monthSetUp(month);
    int x = 2 * s.firstDayOfWeek, row = 0;
    for (int d = 1; d <= s.daysInMonth; ++d) {
        // The top row at y = 15 counted upward is the image's first pixel row.
        const int y = row * 3;
        if (x < 13 && y < 16)
            img.setPixelColor(x, y, Qt::white);
        if ((s.firstDayOfWeek + d - 1) % 7 == 6) {
            x = 0;
            ++row;
        } else {
            x += 2;
        }
    }
    return img;
}

void VQCalendarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = boxRect();
    // The box under its shadow.
    {
        QImage silhouette(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::white);
        platform::Shadow shadow;
        shadow.offset = QPointF(0, -1);
        if (m_selection) {
            shadow.blurRadius = 3;
            shadow.color = QColor(0, 0, 0, 85);
        } else {
            shadow.blurRadius = 2;
            shadow.color = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
        }
        platform::drawShadowForImage(p, box, silhouette, shadow);
        p.fillRect(box, Qt::white);
    }
    const QRectF header = headerRect();
    p.fillRect(header, QColor::fromRgbF(0.6705f, 0.2509f, 0.2588f));
    p.drawImage(nextMonthImageRect().topLeft(), m_nextImage);
    p.drawImage(previousMonthImageRect().topLeft(), m_previousImage);
    const QDate shown = m_display.date();
    const QDate now = today();
    if (shown.year() > 0) {
        const QFont bold = platform::helveticaFont(11, true);
        p.setFont(bold);
        p.setPen(Qt::white);
        const QFontMetricsF fm(bold);
        const QString name = QLocale().monthName(shown.month(), QLocale::ShortFormat).toUpper();
        double x = header.x() + 6;
        const double ty = header.y() + (header.height() - fm.height()) * 0.5;
        p.drawText(QPointF(x, ty + fm.ascent()), name);
        x += fm.horizontalAdvance(name) + 6;
        const QImage marker = VQDetailImage(QStringLiteral("CalendarPopup"));
        p.drawImage(QPointF(x, ty + (fm.height() - marker.height()) * 0.5), marker);
        x += marker.width();
        if (shown.year() != now.year())
            p.drawText(QPointF(x + 6, ty + fm.ascent()), QString::number(shown.year()));
    }
    // The days.
    const QRectF area = dayArea().toAlignedRect();
    // Without a date nothing is overdue: the past shows grey.
    const int due = m_selection ? vqcalendar::dueDay(m_selection->date(), shown) : 32;
    const QFont font = platform::helveticaFont(11);
    p.setFont(font);
    for (int d = 1; d <= m_setUp.daysInMonth; ++d) {
        QColor c;
        switch (vqcalendar::styleForDay(d, m_currentDay, due)) {
        case vqcalendar::DayStyle::PastBeforeDue:
            c = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
            break;
        case vqcalendar::DayStyle::Overdue:
            c = Qt::red;
            break;
        case vqcalendar::DayStyle::Today:
            c = palette().color(QPalette::Highlight);
            break;
        case vqcalendar::DayStyle::Future:
            c = Qt::black;
            break;
        }
        p.setPen(c);
        p.drawText(vqcalendar::cellRectForDay(d, area, m_setUp.firstDayOfWeek), Qt::AlignCenter, QString::number(d));
    }
    p.setPen(QPen(QColor(211, 211, 211), 1.0));
    for (const auto &line : vqcalendar::gridLines(area, m_setUp.firstDayOfWeek, m_setUp.daysInMonth))
        p.drawLine(line.from, line.to);
    // Comes last so that the white veil covers header, days and grid alike. The circle needs a
    // real day: 0 and 32 from dueDay mean the due date is in another month.
    if (!m_selection) {
        p.fillRect(box, QColor::fromRgbF(1, 1, 1, 0.7f));
    } else if (due >= 1 && due <= 31) {
        const QImage circle = VQDetailImage(QStringLiteral("DueDateCircle"));
        const QRectF cell = vqcalendar::cellRectForDay(due, area, m_setUp.firstDayOfWeek);
        p.drawImage(QPointF(cell.center().x() - circle.width() * 0.5, cell.center().y() - circle.height() * 0.5),
                    circle);
    }
}

void VQCalendarView::showMonthMenu()
{
    // popup() returns at once, so the menu has to outlive this method. It is kept until the next
    // one replaces it, or goes with the view as its child.
    delete m_menu;
    m_menu = new QMenu(this);
    QFont f = platform::helveticaFont(11, true);
    m_menu->setFont(f);
    const int selected = vqcalendar::popUpIndex(m_display.date(), today());
    for (int i = 0; i < m_monthTitles.size(); ++i) {
        QAction *a = m_menu->addAction(m_monthTitles[i]);
        a->setCheckable(true);
        a->setChecked(i == selected);
        connect(a, &QAction::triggered, this, [this, i] { platform::guarded([&] { monthPopupSelection(i); }); });
    }
    m_menu->popup(mapToGlobal(monthPopUpRect().bottomLeft().toPoint()));
}

void VQCalendarView::mousePressEvent(QMouseEvent *event)
{
    // Without a due date the whole view is inert, month pictures and pop-up included.
    if (!m_selection)
        return;
    const QPointF pt = event->position();
    // The pictures lie inside the header, so they have to be tested before it.
    if (nextMonthImageRect().contains(pt)) {
        stepMonth(1);
    } else if (previousMonthImageRect().contains(pt)) {
        stepMonth(-1);
    } else if (headerRect().contains(pt)) {
        if (monthPopUpRect().contains(pt))
            showMonthMenu();
    } else {
        // Uses the same aligned rectangle as paintEvent; with another rounding, clicks near a
        // cell's edge could pick the neighbouring day.
        const int day =
            vqcalendar::dayForPoint(pt, dayArea().toAlignedRect(), m_setUp.firstDayOfWeek, m_setUp.daysInMonth);
        if (day) {
            // The shown date moved to that day keeps its time of day.
            const QDateTime newDate = m_display.addDays(day - m_display.date().day());
            // With 31 January on show, a click on the 5th adds 5 - 31 = -26 days. Clicking the day
            // already selected writes nothing, since setObjectValue returns early.
            setObjectValue(valueOf(newDate));
        }
    }
}
