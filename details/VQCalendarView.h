#pragma once

// The due-date calendar of the loan pane: a month grid showing the selected loans' due day,
// month pictures and a month pop-up in its header; a click on a day writes the new due date into
// every selected item through the "value" binding. Drawn in flipped coordinates (y down).

#include "details/VQDetailControls.h"

#include <QDate>
#include <QDateTime>
#include <QRectF>

#include <optional>

class QMenu;

namespace vqcalendar {

// The month of date: weekday of the 1st (0 Sunday .. 6 Saturday) and number of days.
struct MonthSetUp {
    int firstDayOfWeek = 0;
    int daysInMonth = 0;
};
MonthSetUp monthSetUp(const QDate &anyDayOfMonth);
// Today's day when the shown month is today's month; 0 when it lies after today, 32 before.
int currentDay(const QDate &shown, const QDate &today);
// The cell of day d in area (7 columns of ⌊w/7⌋, 6 rows of ⌊h/6⌋).
QRectF cellRectForDay(int day, const QRectF &area, int firstDayOfWeek);
// The day under point, 0 for none (outside the month or in the strip the grid leaves).
int dayForPoint(const QPointF &point, const QRectF &area, int firstDayOfWeek, int daysInMonth);
// Rows of grid lines: 1 + the number of Saturdays in the month.
int gridRows(int firstDayOfWeek, int daysInMonth);
struct GridLine {
    QPointF from, to;
};
std::vector<GridLine> gridLines(const QRectF &area, int firstDayOfWeek, int daysInMonth);
// The due day of the shown month: its day, 32 when it lies in a later month, 0 for earlier or none.
int dueDay(const std::optional<QDate> &due, const QDate &shown);
enum class DayStyle { PastBeforeDue, Overdue, Today, Future };
DayStyle styleForDay(int day, int currentDay, int dueDay);
// The pop-up's index for the shown month (the menu starts with the current month).
int popUpIndex(const QDate &shown, const QDate &today);

}  // namespace vqcalendar

class VQCalendarView : public VQObjectValueBindingControl {
    Q_OBJECT
public:
    explicit VQCalendarView(QWidget *parent = nullptr);

    // The shown month and the circled due date (none: washed out).
    QDate displayMonthAndYear() const { return m_display.date(); }
    std::optional<QDateTime> selectionDate() const { return m_selection; }
    int firstDayOfWeek() const { return m_setUp.firstDayOfWeek; }
    int daysInMonth() const { return m_setUp.daysInMonth; }
    int currentDay() const { return m_currentDay; }
    QStringList monthTitles() const { return m_monthTitles; }

    void setObjectValue(const platform::Value &value) override;
    void setDisplayMonthAndYearFromCalendarDate(const QDateTime &date);
    // The menu's item index chosen: now plus index months.
    void monthPopupSelection(int index);
    void stepMonth(int months);

    // Layout, in the view's coordinates.
    QRectF boxRect() const;
    QRectF headerRect() const;
    QRectF dayArea() const;
    QRectF nextMonthImageRect() const;
    QRectF previousMonthImageRect() const;
    QRectF monthPopUpRect() const;
    static QImage tinyImageForMonth(const QDate &month);
    // The menu while it is open (tests pick from it).
    QMenu *monthMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setupForNewMonth();
    void showMonthMenu();

    QDateTime m_display;
    std::optional<QDateTime> m_selection;
    vqcalendar::MonthSetUp m_setUp;
    int m_currentDay = 0;
    QImage m_previousImage, m_nextImage;
    QStringList m_monthTitles;
    QMenu *m_menu = nullptr;
};
