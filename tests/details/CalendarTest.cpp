// The calendar's month set-up, cells, grid and colours as tables, and the view against loans.

#include "PaneFixture.h"

#include "details/VQCalendarView.h"

#include <QCoreApplication>
#include <QMouseEvent>

using namespace vqcalendar;
using platform::Value;

TEST(CalendarGrid, MonthSetUpRowsAndLines)
{
    struct Case {
        QDate month;
        int first, days, rows;
        int horizontalLines;
        bool closingLine;
    };
    const Case cases[] = {
        // 31 days from a Saturday: 6 rows, no closing line.
        {QDate(2025, 3, 15), 6, 31, 6, 5, false},
        // 28 days from a Sunday, ending on a Saturday: one empty row more, a line under the fourth.
        {QDate(2026, 2, 1), 0, 28, 5, 4, false},
        // 30 days from a Wednesday: the last row is short, a closing line ends it.
        {QDate(2026, 4, 30), 3, 30, 5, 4, true},
    };
    const QRectF area(4, 20, 119, 84);  // cells 17 × 14
    for (const Case &c : cases) {
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        const MonthSetUp s = monthSetUp(c.month);
        EXPECT_EQ(s.firstDayOfWeek, c.first);
        EXPECT_EQ(s.daysInMonth, c.days);
        EXPECT_EQ(gridRows(s.firstDayOfWeek, s.daysInMonth), c.rows);
        const auto lines = gridLines(area, s.firstDayOfWeek, s.daysInMonth);
        int horizontal = 0;
        for (const auto &l : lines)
            horizontal += l.from.y() == l.to.y() ? 1 : 0;
        EXPECT_EQ(horizontal, c.horizontalLines + (c.closingLine ? 1 : 0));
    }
    // February 2026: the fourth line is under the fourth row; verticals stop there too.
    const auto feb = gridLines(area, 0, 28);
    EXPECT_DOUBLE_EQ(feb[3].from.y(), 20 + 4 * 14 + 0.5);
    EXPECT_DOUBLE_EQ(feb[4].to.y(), 20 + 4 * 14);
    // March 2025: the first row starts in the Saturday column.
    const auto mar = gridLines(area, 6, 31);
    EXPECT_DOUBLE_EQ(mar[5].from.y(), 20 + 14);  // column line 1 starts a row down
    EXPECT_DOUBLE_EQ(mar[10].from.y(), 20);      // column line 6 from the top
}

TEST(CalendarGrid, CellsAndClicks)
{
    const QRectF area(4, 20, 123, 86);  // cells 17 × 14; a 4-px strip right, a 2-px strip below
    EXPECT_EQ(cellRectForDay(1, area, 6), QRectF(4 + 6 * 17, 20, 17, 14));
    EXPECT_EQ(cellRectForDay(31, area, 6), QRectF(4 + 1 * 17, 20 + 5 * 14, 17, 14));
    struct Case {
        QPointF point;
        int day;
    };
    const Case cases[] = {
        {{4 + 6 * 17 + 5, 25}, 1},  // the Saturday of the first row
        {{4 + 5 * 17 + 5, 25}, 0},  // before the 1st
        {{4 + 1 * 17 + 2, 20 + 70 + 3}, 31},
        {{4 + 2 * 17 + 2, 20 + 70 + 3}, 0},  // after the last day
        {{4 + 7 * 17 + 1, 20 + 14 + 3}, 0},  // the right strip is no day (not the next row's first)
        {{4 + 3 * 17, 20 + 84 + 1}, 0},      // the bottom strip
        {{3, 25}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dayForPoint(c.point, area, 6, 31), c.day) << c.point.x() << "," << c.point.y();
}

TEST(CalendarGrid, DayColours)
{
    struct Case {
        const char *name;
        int current, due;
        std::vector<std::pair<int, DayStyle>> days;
    };
    const Case cases[] = {
        {"due today: days before are grey, none red",
         15,
         15,
         {{1, DayStyle::PastBeforeDue}, {14, DayStyle::PastBeforeDue}, {15, DayStyle::Today}, {16, DayStyle::Future}}},
        {"overdue since the 10th of this month",
         20,
         10,
         {{9, DayStyle::PastBeforeDue}, {10, DayStyle::Overdue}, {19, DayStyle::Overdue}, {20, DayStyle::Today}}},
        {"a past month, due in a later one", 32, 32, {{1, DayStyle::PastBeforeDue}, {31, DayStyle::PastBeforeDue}}},
        {"a past month, due earlier", 32, 0, {{1, DayStyle::Overdue}, {31, DayStyle::Overdue}}},
        {"a future month", 0, 12, {{1, DayStyle::Future}, {12, DayStyle::Future}}},
    };
    for (const Case &c : cases)
        for (const auto &[day, style] : c.days)
            EXPECT_EQ(styleForDay(day, c.current, c.due), style) << c.name << ", day " << day;
    EXPECT_EQ(dueDay(QDate(2026, 6, 9), QDate(2026, 6, 1)), 9);
    EXPECT_EQ(dueDay(QDate(2026, 7, 9), QDate(2026, 6, 1)), 32);
    EXPECT_EQ(dueDay(QDate(2026, 5, 9), QDate(2026, 6, 1)), 0);
    EXPECT_EQ(dueDay(std::nullopt, QDate(2026, 6, 1)), 0);
    EXPECT_EQ(currentDay(QDate(2026, 6, 30), QDate(2026, 6, 1)), 1);
    EXPECT_EQ(currentDay(QDate(2026, 7, 1), QDate(2026, 6, 30)), 0);
    EXPECT_EQ(currentDay(QDate(2026, 5, 31), QDate(2026, 6, 1)), 32);
    EXPECT_EQ(popUpIndex(QDate(2026, 2, 1), QDate(2026, 11, 5)), 3);
}

// --- The view on loans ---------------------------------------------------------------------------

namespace {

Value dateValue(const QDateTime &d)
{
    return Value::date(double(d.toSecsSinceEpoch()) - 978307200.0);
}

void clickDay(VQCalendarView *calendar, int day)
{
    const QPointF at = cellRectForDay(day, calendar->dayArea().toAlignedRect(), calendar->firstDayOfWeek()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, calendar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(calendar, &press);
}

}  // namespace

TEST_F(PaneFixture, CalendarFollowsTheLoansAndOneClickMovesEveryDueDate)
{
    setLocalNow(2026, 1, 20, 9);
    auto a = item(QStringLiteral("A")), b = item(QStringLiteral("B"));
    lend(a, "lee");
    lend(b, "jane");
    const QDateTime due(QDate(2026, 1, 31), QTime(17, 30));
    vltest::inPass([&] {
        a->setLoanDueDate(dateValue(due));
        b->setLoanDueDate(dateValue(due.addSecs(3600)));  // same day, other hour
    });
    select({a, b});
    auto *pane = makePane<LICheckoutDetailFieldsHoldingView>();
    VQCalendarView *calendar = pane->calendarView();
    ASSERT_TRUE(calendar->selectionDate());
    EXPECT_EQ(calendar->selectionDate()->date(), QDate(2026, 1, 31));

    // Navigation from the 31st lands in February, not March.
    calendar->stepMonth(1);
    EXPECT_EQ(calendar->displayMonthAndYear().month(), 2);
    EXPECT_EQ(calendar->daysInMonth(), 28);
    calendar->stepMonth(-1);

    undo->removeAllActions();
    vltest::inPass([&] { clickDay(calendar, 25); });
    for (const auto &m : {a, b}) {
        const QDateTime d = QDateTime::fromSecsSinceEpoch(qint64(m->loanDueDate().dateValue()) + 978307200);
        EXPECT_EQ(d.date(), QDate(2026, 1, 25));
        // The shown date's time of day: with several loans on one day, the last one read.
        EXPECT_EQ(d.time(), QTime(18, 30));
    }
    vltest::inPass([&] { undo->undo(); });
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(b->loanDueDate().dateValue()) + 978307200), due.addSecs(3600));

    // Different days: no date, clicks ignored.
    vltest::inPass([&] { b->setLoanDueDate(dateValue(due.addDays(-3))); });
    EXPECT_FALSE(calendar->selectionDate());
    vltest::inPass([&] { clickDay(calendar, 10); });
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(a->loanDueDate().dateValue()) + 978307200).date(), due.date());
}
