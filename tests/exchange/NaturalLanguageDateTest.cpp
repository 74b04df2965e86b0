/*
 * Feeds date texts to naturalLanguageDate(), which gives seconds since the start of 2001, or
 * nothing for text it can't read. Texts without a zone are compared as local day and time, zoned
 * ones as a moment in UTC.
 */
#include "exchange/NaturalLanguageDate.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// 978307200 is the number of seconds from 1970 to 2001 in UTC, so 0 becomes midnight UTC on
// January 1, 2001. Milliseconds are kept, which lets a fraction of a second left in the result
// fail the comparison.
QDateTime localTime(double secondsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((secondsSince2001 + 978307200.0) * 1000.0)));
}

}  // namespace

TEST(NaturalLanguageDateTest, DaysAndTimesOfPeopleAndOtherPrograms)
{
    struct Case {
        const char *text;
        QDate day;
        QTime time;  // local; a day alone is at noon
    };
    const Case cases[] = {
        {"2005-03-07", {2005, 3, 7}, {12, 0}},
        {"2005", {2005, 1, 1}, {12, 0}},
        {"March 7, 2005", {2005, 3, 7}, {12, 0}},
        {"7 March 2005", {2005, 3, 7}, {12, 0}},
        {"Monday, March 7, 2005", {2005, 3, 7}, {12, 0}},
        {"03/07/2005", {2005, 3, 7}, {12, 0}},
        // Two-digit years pivot; they are no years of the first century.
        {"3/7/05", {2005, 3, 7}, {12, 0}},
        {"12/31/99", {1999, 12, 31}, {12, 0}},
        {"7.3.2005", {2005, 3, 7}, {12, 0}},
        {"07.03.05", {2005, 3, 7}, {12, 0}},
        // A database's time stamp, and ISO 8601 with a "T".
        {"2005-03-07 14:33:12.0", {2005, 3, 7}, {14, 33, 12}},
        {"2005-03-07 14:33:12.123456", {2005, 3, 7}, {14, 33, 12}},
        {"2005-03-07T14:33:12", {2005, 3, 7}, {14, 33, 12}},
        {"2005-03-07 14:33", {2005, 3, 7}, {14, 33}},
    };
    for (const Case &c : cases) {
        const auto seconds = naturalLanguageDate(QString::fromLatin1(c.text));
        ASSERT_TRUE(seconds) << c.text;
        const QDateTime t = localTime(*seconds);
        EXPECT_EQ(t.date(), c.day) << c.text;
        EXPECT_EQ(t.time(), c.time) << c.text;
    }

    // Zoned forms name one moment, wherever the reader is.
    const QDateTime moment(QDate(2005, 3, 7), QTime(13, 33, 12), Qt::UTC);
    // 14:33:12 at one hour ahead of UTC is 13:33:12 UTC. The half second of the last text is
    // dropped.
    for (const char *text :
         {"2005-03-07 14:33:12 +0100", "2005-03-07T14:33:12+01:00", "2005-03-07T13:33:12Z", "2005-03-07T13:33:12.5Z"}) {
        const auto seconds = naturalLanguageDate(QString::fromLatin1(text));
        ASSERT_TRUE(seconds) << text;
        EXPECT_EQ(localTime(*seconds).toUTC(), moment) << text;
    }

    // Parts out of range are refused, not carried over: month 13 doesn't become January, and hour
    // 25 spoils the day before it too.
    for (const char *text : {"", "soon", "2005-13-01", "31/31/2005", "2005-03-07T25:00"})
        EXPECT_FALSE(naturalLanguageDate(QString::fromLatin1(text))) << text;
}
