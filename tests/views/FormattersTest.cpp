/*
 * Checks date, duration, name and label formatters, along with value transformers and calendar
 * routines, by comparing their output with expected values. The date tests share a fixture that
 * switches the process to a given time zone and locale before a test and restores state
 * afterwards. Dates travel as seconds since the start of 2001 in UTC, so one number can show as
 * different days in different zones. The other tests need no fixture and feed tables or single
 * values through the objects, some of which they obtain by registered name.
 */
#include "platform/appkit/Color.h"
#include "platform/appkit/ValueTransformer.h"
#include "platform/foundation/CalendarFormat.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "views/LILoanFormatters.h"
#include "views/VQIntegerMinutesToHoursAndMinutesFormatter.h"
#include "views/VQNameEtAlFormatter.h"
#include "views/VQShortDateUserDefaultsDateFormatter.h"
#include "views/VQTimeIntervalFormatter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

using platform::Value;

namespace {

// Every date test runs in two time zones and two locales: the texts depend on the zone (local
// calendar days) and never on the locale.
struct Setting {
    const char *zone;
    const char *locale;
};

// The time zone, the default QLocale and the C locale belong to the whole process, so tests using
// this fixture cannot overlap with other date or locale work in the same process.
class InZoneAndLocale : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override
    {
        // qgetenv gives a null array when the variable is unset, which lets TearDown tell an unset
        // TZ from one set to empty text.
        m_zone = qgetenv("TZ");
        qputenv("TZ", GetParam().zone);
        // The C library caches the zone it last read; without tzset, local times could still
        // follow the previous TZ.
        tzset();
        // A default-constructed QLocale copies the current default, so it has to be taken before
        // setDefault replaces that default.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
        std::setlocale(LC_ALL, GetParam().locale);
    }
    void TearDown() override
    {
        if (m_zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_zone);
        tzset();
        QLocale::setDefault(m_locale);
        std::setlocale(LC_ALL, "C");
    }
    // The conversion to QByteArray makes this compare characters; two bare const char pointers
    // would compare addresses.
    bool inAuckland() const { return QByteArray(GetParam().zone) == "Pacific/Auckland"; }

    static double seconds(const QDateTime &utc) { return double(utc.toSecsSinceEpoch()) - platform::kUnixTimeOf2001; }

private:
    QByteArray m_zone;
    QLocale m_locale;
};

// 2024-03-05 15:30 UTC: 2024-03-06 04:30 in Auckland (summer time, +13).
const double kMarch5 =
    double(QDateTime(QDate(2024, 3, 5), QTime(15, 30), Qt::UTC).toSecsSinceEpoch()) - platform::kUnixTimeOf2001;

QString plain(const std::optional<platform::StyledText> &text)
{
    // The marker keeps a formatter that returns no styled text distinguishable from one that
    // returns an empty text.
    return text ? text->plainText() : QStringLiteral("<none>");
}

}  // namespace

TEST_P(InZoneAndLocale, CalendarFormatsShowLocalTimeWithTheProgramsNames)
{
    struct Case {
        const char *format;
        const char *utc;
        const char *auckland;
    };
    // The instant is 15:30 in UTC and 04:30 on the next day in Auckland, so day, weekday and AM/PM
    // all differ between the columns. %e leaves the day unpadded (5) while %d pads it (05), and %z
    // shows the offset in force on that date, +1300 in Auckland.
    const Case cases[] = {
        {"%B %e, %Y", "March 5, 2024", "March 6, 2024"},
        {"%B %d, %Y", "March 05, 2024", "March 06, 2024"},
        {"%d/%m/%y %I:%M %p", "05/03/24 03:30 PM", "06/03/24 04:30 AM"},
        {"%a %b %d %H:%M:%S", "Tue Mar 05 15:30:00", "Wed Mar 06 04:30:00"},
        {"%A %z %%", "Tuesday +0000 %", "Wednesday +1300 %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::formatCalendarDate(kMarch5, QString::fromLatin1(c.format)),
                  QString::fromLatin1(inAuckland() ? c.auckland : c.utc))
            << c.format;
}

TEST_P(InZoneAndLocale, CalendarParsingIsStrictAndKeepsTheDay)
{
    // Parses the text and writes the result back in one fixed local layout, so that each
    // expectation also shows the time of day that was filled in.
    const auto day = [](const char *text, const char *format) -> QString {
        auto s = platform::parseCalendarDate(QString::fromLatin1(text), QString::fromLatin1(format));
        return s ? platform::formatCalendarDate(*s, QStringLiteral("%Y-%m-%d %H:%M")) : QStringLiteral("refused");
    };
    // A date without a time of day is at noon, so it reads back as the same day in any zone.
    EXPECT_EQ(day("March 5, 2024", "%B %e, %Y"), "2024-03-05 12:00");
    // Month names match regardless of case.
    EXPECT_EQ(day("mar 5, 2024", "%b %e, %Y"), "2024-03-05 12:00");
    // With no separators the fields are split by width: 2024, then 03, then 05.
    EXPECT_EQ(day("20240305", "%Y%m%d"), "2024-03-05 12:00");
    // Numeric days and months may lack the leading zero.
    EXPECT_EQ(day("5-3-2024", "%d-%m-%Y"), "2024-03-05 12:00");
    // Two-digit years turn over between 68 and 69: 68 becomes 2068, and 69 becomes 1969.
    EXPECT_EQ(day("05/03/68", "%d/%m/%y"), "2068-03-05 12:00");
    EXPECT_EQ(day("05/03/69", "%d/%m/%y"), "1969-03-05 12:00");
    EXPECT_EQ(day("05/03/24 03:30 PM", "%d/%m/%y %I:%M %p"), "2024-03-05 15:30");
    // An explicit offset fixes the instant, so the local reading moves with the zone: 15:30 +0000
    // is 04:30 on the next day at +13.
    EXPECT_EQ(day("2024-03-05 15:30 +0000", "%Y-%m-%d %H:%M %z"),
              inAuckland() ? "2024-03-06 04:30" : "2024-03-05 15:30");
    // In turn: a month out of range, a day February lacks, trailing text, a missing day, no text
    // at all, and the wrong separators.
    for (const char *bad : {"2024-13-01", "2024-02-30", "2024-03-05 junk", "2024-03", "", "2024/03/05"})
        EXPECT_EQ(day(bad, "%Y-%m-%d"), "refused") << bad;
}

TEST_P(InZoneAndLocale, TimeIntervalsAreSecondsSinceTheReferenceDate)
{
    const VQTimeIntervalFormatter f(QStringLiteral("%Y-%m-%d %H:%M"));
    // Zero is midnight UTC on 1 January 2001, which is 13:00 in Auckland's summer time.
    EXPECT_EQ(f.stringForObjectValue(Value(0)), inAuckland() ? "2001-01-01 13:00" : "2001-01-01 00:00");
    EXPECT_EQ(f.stringForObjectValue(Value::date(kMarch5)), inAuckland() ? "2024-03-06 04:30" : "2024-03-05 15:30");
    EXPECT_TRUE(f.stringForObjectValue(Value("x")).isNull());
    // The text is read as local time and must return exactly the original number. That works
    // because kMarch5 falls on a whole minute and the format drops only seconds. The result is a
    // plain Double, although a date value is accepted for display.
    const platform::FormatterResult r = f.getObjectValue(inAuckland() ? "2024-03-06 04:30" : "2024-03-05 15:30");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.type(), Value::Type::Double);
    EXPECT_EQ(r.value.toDouble(), kMarch5);
}

TEST_P(InZoneAndLocale, ShortDatesFollowTheDateFormatSetting)
{
    const VQShortDateUserDefaultsDateFormatter f(QString(), true);
    EXPECT_EQ(f.stringForObjectValue(Value::date(kMarch5)), inAuckland() ? "March 06, 2024" : "March 05, 2024");
    // The same formatter object must show the new layout on its next call, so the setting cannot
    // be read once at construction and kept.
    platform::UserDefaults::standard().setObject(Value("%d.%m.%Y"), QStringLiteral("NSDateFormatString"));
    EXPECT_EQ(f.stringForObjectValue(Value::date(kMarch5)), inAuckland() ? "06.03.2024" : "05.03.2024");

    // Empty text counts as valid input and yields a nil value, not an error.
    const platform::FormatterResult empty = f.getObjectValue(QString());
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.value.isNil());
    // Natural language: the format, then ISO 8601, then the relative words.
    const auto read = [&](const char *text) {
        const platform::FormatterResult r = f.getObjectValue(QString::fromLatin1(text));
        // Returning the error text lets refused input be compared in the same way as a date.
        return r.ok ? platform::formatCalendarDate(r.value.dateValue(), QStringLiteral("%Y-%m-%d")) : r.error;
    };
    // Day first, as the setting now says: 7 March, not 3 July.
    EXPECT_EQ(read("07.03.2024"), "2024-03-07");
    EXPECT_EQ(read("2024-03-08"), "2024-03-08");
    const QString today = platform::formatCalendarDate(platform::RunLoop::main().now(), QStringLiteral("%Y-%m-%d"));
    EXPECT_EQ(read("Today"), today);
    EXPECT_EQ(read("tomorrow"), QDate::fromString(today, Qt::ISODate).addDays(1).toString(Qt::ISODate));
    EXPECT_EQ(read("soon"), "Invalid date");

    // Dates as people type them: the locale's numbers with a four- or two-digit year, the
    // program's month names, a month and year, a year alone.
    const QLocale locale;
    QString fourDigits = locale.dateFormat(QLocale::ShortFormat);
    // The check is needed because "yy" also matches inside "yyyy"; replacing there would double a
    // year that already has four digits.
    if (!fourDigits.contains(QLatin1String("yyyy")))
        fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QDate june1(2003, 6, 1);
    // Two-digit years must land in the right century: 03 gives 2003 and 87 gives 1987. "6/13/2003"
    // has to work in the German setting too, where 13 can only be the day. Missing parts become
    // the first month or day, but a bare "12" is refused.
    const struct {
        QString typed;
        const char *read;
    } typed[] = {
        {locale.toString(june1, fourDigits), "2003-06-01"},
        {locale.toString(june1, QLocale::ShortFormat), "2003-06-01"},
        {locale.toString(QDate(1987, 11, 30), QLocale::ShortFormat), "1987-11-30"},
        {QStringLiteral("6/13/2003"), "2003-06-13"},
        {QStringLiteral("March 7, 2005"), "2005-03-07"},
        {QStringLiteral("7 Mar 2005"), "2005-03-07"},
        {QStringLiteral("June 2003"), "2003-06-01"},
        {QStringLiteral("1987"), "1987-01-01"},
        {QStringLiteral("12"), "Invalid date"},
    };
    // The temporary array from toLatin1 lives until the end of the full expression, so its pointer
    // stays valid throughout the call to read.
    for (const auto &c : typed)
        EXPECT_EQ(read(c.typed.toLatin1().constData()).toStdString(), c.read) << c.typed.toStdString();
}

TEST_P(InZoneAndLocale, LoanLabelsCompareLocalCalendarDays)
{
    const double now = platform::RunLoop::main().now();
    // Midday leaves room on both sides: 24 hours earlier is still the previous day when a clock
    // change makes it 11:00 or 13:00, and 11 hours later is 23:00 of the same day.
    const double today = platform::middayOfLocalDay(now);
    const double yesterday = today - 86400;
    const LIDueDateFormatter due(QStringLiteral("%B %e, %Y"));
    const platform::TextAttributes defaults;
    const QString todayText = platform::formatCalendarDate(today, QStringLiteral("%B %e, %Y"));
    const QString yesterdayText = platform::formatCalendarDate(yesterday, QStringLiteral("%B %e, %Y"));

    auto styled = due.attributedStringForObjectValue(Value::date(yesterday), defaults);
    EXPECT_EQ(plain(styled), "Overdue since " + yesterdayText);
    EXPECT_EQ(plain(due.attributedStringForObjectValue(Value::date(today), defaults)), "Due on " + todayText);
    // Late today is still today.
    EXPECT_EQ(plain(due.attributedStringForObjectValue(Value::date(today + 11 * 3600), defaults)),
              "Due on " + platform::formatCalendarDate(today + 11 * 3600, QStringLiteral("%B %e, %Y")));
    // The label exists only in styled form; the plain string stays empty even for a valid date.
    EXPECT_EQ(due.stringForObjectValue(Value::date(today)), "");
    EXPECT_FALSE(due.attributedStringForObjectValue(Value("x"), defaults));
    // The prefix is grey, the date in the default attributes.
    ASSERT_TRUE(styled);
    ASSERT_EQ(styled->runs().size(), 2);
    EXPECT_EQ(styled->runs()[0].length, QStringLiteral("Overdue since ").size());
    EXPECT_EQ(styled->runs()[0].attributes.foreground.rgba(), platform::Color::white(0.5).rgba());
    // An invalid colour means that the run sets none of its own, as in the empty attributes passed
    // in.
    EXPECT_FALSE(styled->runs()[1].attributes.foreground.isValid());

    const LIBorrowingUserTitleFormatter title;
    // The title uses the date only to choose between two wordings and does not show it.
    EXPECT_EQ(plain(title.attributedStringForObjectValue(Value::date(yesterday), defaults)), "Overdue from:");
    EXPECT_EQ(plain(title.attributedStringForObjectValue(Value::date(today), defaults)), "Checked-out to:");
    EXPECT_FALSE(title.attributedStringForObjectValue(Value(), defaults));
    EXPECT_EQ(LIBorrowingUserTitleFormatter::textShadow().offset, QPointF(0, -1));
}

// Two zones times two locales give four runs of each fixture test.
INSTANTIATE_TEST_SUITE_P(ZonesAndLocales, InZoneAndLocale,
                         ::testing::Values(Setting{"UTC", "en_US"}, Setting{"UTC", "de_DE"},
                                           Setting{"Pacific/Auckland", "en_US"}, Setting{"Pacific/Auckland", "de_DE"}),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the part up to the slash is cut off: Pacific/Auckland
                             // with de_DE becomes Auckland_de_DE, while UTC stays whole.
                             return QString::fromLatin1(info.param.zone).section(u'/', -1).toStdString() + "_" +
                                 info.param.locale;
                         });

TEST(MinutesFormatter, ShowsHoursAndMinutes)
{
    struct Case {
        Value minutes;
        bool abbreviated;
        const char *text;
    };
    // Hours are whole sixties and minutes the rest: 121 is 2 × 60 + 1, hence "2 hr 1 min".
    // Singular and plural are chosen separately for each part. The hour part keeps its trailing
    // space when no minutes follow, fractions are cut off (90.7 counts as 90), and zero or
    // negative input gives empty text.
    const Case cases[] = {
        {Value(1), false, "1 minute"},
        {Value(45), false, "45 minutes"},
        {Value(60), false, "1 hour "},
        {Value(61), false, "1 hour 1 minute"},
        {Value(90), false, "1 hour 30 minutes"},
        {Value(90), true, "1 hr 30 min"},
        {Value(120), false, "2 hours "},
        {Value(121), true, "2 hr 1 min"},
        {Value(0), false, ""},
        {Value(-61), false, ""},
        {Value(90.7), false, "1 hour 30 minutes"},
    };
    for (const Case &c : cases) {
        const VQIntegerMinutesToHoursAndMinutesFormatter f(c.abbreviated);
        EXPECT_EQ(f.stringForObjectValue(c.minutes), QString::fromLatin1(c.text))
            << c.minutes.description().toStdString();
        EXPECT_EQ(f.editingStringForObjectValue(c.minutes), QString::fromLatin1(c.text));
    }
    // Display accepts numbers only: the string "90" gives a null text, although getObjectValue
    // reads the same characters as 90 minutes.
    EXPECT_TRUE(VQIntegerMinutesToHoursAndMinutesFormatter().stringForObjectValue(Value("90")).isNull());
}

// The largest accepted result is 2147483647. 35791394 hours make 2147483640 minutes and just fit;
// one hour more makes 2147483700 and is refused. The last row comes to 9223372036854775801, which
// still fits in 64 bits but is far beyond an int.
TEST(MinutesFormatter, ReadsDurationsAndRefusesWhatIsNoNumberOrTooLarge)
{
    const QString invalid = QStringLiteral("Please enter a valid duration.");
    struct Case {
        const char *text;
        std::optional<int> minutes;  // none: no value
        // Separate from minutes because blank text succeeds without a value, while unreadable text
        // fails.
        bool ok;
    };
    // Hours count sixty each, so "2 hours 5 minutes" is 125, and "1:30" is 90. A number without a
    // recognised hour word counts as minutes; "h" alone is not such a word, so "2 h" is 2. Case
    // and leading spaces do not matter, and a minus sign is ignored.
    const Case cases[] = {
        {"2 hours 5 minutes", 125, true},
        {"1:30", 90, true},
        {"90", 90, true},
        {"2 hr", 120, true},
        {"2 h", 2, true},
        {"2 HOURS", 120, true},
        {"  3hour", 180, true},
        {"-5", 5, true},
        {"", std::nullopt, true},
        {"   ", std::nullopt, true},
        {"abc", std::nullopt, false},
        // Beyond the integer range: refused, not wrapped.
        {"35791394 hours", 2147483640, true},
        {"35791395 hours", std::nullopt, false},
        {"2147483647", 2147483647, true},
        {"2147483648", std::nullopt, false},
        {"99999999999999999999", std::nullopt, false},
        {"1:99999999999999999999", std::nullopt, false},
        {"153722867280912930 hours 1", std::nullopt, false},
    };
    const VQIntegerMinutesToHoursAndMinutesFormatter f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const platform::FormatterResult r = f.getObjectValue(QString::fromLatin1(c.text));
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error, invalid);
            // A refused text has no value to compare, so only its message is checked.
            continue;
        }
        if (c.minutes)
            EXPECT_EQ(r.value, Value(*c.minutes));
        else
            EXPECT_TRUE(r.value.isNil());
    }
}

TEST(NameEtAlFormatter, ShowsTheFirstNameOfSeveralAndEditsThemAll)
{
    const VQNameEtAlFormatter f;
    EXPECT_EQ(f.stringForObjectValue(Value("Ann Avery")), "Ann Avery");
    // Names are separated by line breaks; display keeps the first and adds ", et al", while the
    // editing string returns the whole list so that no name is lost.
    const Value three("Ann Avery\nBo Bell\nCy Cole");
    EXPECT_EQ(f.stringForObjectValue(three), "Ann Avery, et al");
    EXPECT_EQ(f.editingStringForObjectValue(three), three.string());
    EXPECT_EQ(f.getObjectValue("A\nB").value, Value("A\nB"));
    // Anything but a string is a program error.
    try {
        f.stringForObjectValue(Value(3));
        // Reached only if the call above returns normally, which would mean that the wrong type
        // was accepted.
        ADD_FAILURE() << "no assertion";
    } catch (const platform::Exception &e) {
        EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
        EXPECT_TRUE(e.reason().contains("program error"));
    }
    // The editing string does not raise for an empty value; it returns a null text.
    EXPECT_TRUE(f.editingStringForObjectValue(Value()).isNull());
}

TEST(BorrowedByFormatter, PutsAGreyPrefixBeforeTheName)
{
    const LIBorrowedByFormatter f;
    const auto styled = f.attributedStringForObjectValue(Value("Dana"), {});
    ASSERT_TRUE(styled);
    EXPECT_EQ(styled->plainText(), "Borrowed by Dana");
    ASSERT_EQ(styled->runs().size(), 2);
    // "Borrowed by " with its final space is 12 characters long, so the name begins at index 12.
    EXPECT_EQ(styled->runs()[1].start, 12);
    EXPECT_EQ(styled->runs()[0].attributes.foreground.rgba(), platform::Color::white(0.5).rgba());
    EXPECT_EQ(f.stringForObjectValue(Value("Dana")), "");
    EXPECT_FALSE(f.attributedStringForObjectValue(Value(), {}));
}

TEST(ViewsTransformers, AreRegisteredByNameAndMapBothWaysWhereAllowed)
{
    const auto named = [](const char *name) {
        auto t = platform::ValueTransformer::valueTransformerForName(QString::fromLatin1(name));
        // ASSERT_TRUE needs a function returning void, so this lambda can only record the failure;
        // callers must assert the pointers before using them.
        EXPECT_TRUE(t) << name;
        return t;
    };
    auto rows = named("SourceListRowHeightValueTransformer");
    auto icons = named("SourceListIconColumnWidthValueTransformer");
    ASSERT_TRUE(rows && icons);
    EXPECT_EQ(rows->transformedValue(Value(true)), Value(26));
    EXPECT_EQ(rows->transformedValue(Value(false)), Value(38));
    EXPECT_EQ(icons->transformedValue(Value(true)), Value(22));
    EXPECT_EQ(icons->transformedValue(Value(false)), Value(34));
    ASSERT_TRUE(rows->allowsReverseTransformation() && icons->allowsReverseTransformation());
    EXPECT_EQ(rows->reverseTransformedValue(Value(26)), Value(true));
    EXPECT_EQ(rows->reverseTransformedValue(Value(38)), Value(false));
    // 22 belongs to the icon column, not to the row heights, and a size other than 26 maps back to
    // false here.
    EXPECT_EQ(rows->reverseTransformedValue(Value(22)), Value(false));
    // The comparison is numeric, so the double 22.0 matches the integer 22.
    EXPECT_EQ(icons->reverseTransformedValue(Value(22.0)), Value(true));
    EXPECT_EQ(icons->reverseTransformedValue(Value(34)), Value(false));

    auto height = named("VQSizeToHeightTransformer");
    auto width = named("VQSizeToWidthTransformer");
    ASSERT_TRUE(height && width);
    // The transformers add fixed amounts: 42 to the height (20.5 becomes 62.5) and 355 to the
    // width (100 becomes 455). The text form "{10, 5}" works as well as the dictionary, giving
    // 365, while unreadable text gives nil.
    const Value size(platform::Dictionary{{"width", Value(100)}, {"height", Value(20.5)}});
    EXPECT_EQ(height->transformedValue(size).type(), Value::Type::Float);
    EXPECT_EQ(height->transformedValue(size), Value(62.5f));
    EXPECT_EQ(width->transformedValue(size), Value(455.0f));
    EXPECT_EQ(width->transformedValue(Value("{10, 5}")), Value(365.0f));
    EXPECT_TRUE(width->transformedValue(Value("tall")).isNil());
    EXPECT_FALSE(height->allowsReverseTransformation());

    auto blackOrGrey = named("VQGrayOrBlackColorFromBooleanTransformer");
    auto greys = named("VQLightGrayOrGrayColorFromBooleanTransformer");
    ASSERT_TRUE(blackOrGrey && greys);
    EXPECT_EQ(platform::Color::fromValue(blackOrGrey->transformedValue(Value(true))), QColor(0, 0, 0));
    // This grey comes from the application palette rather than a fixed number, so the expected
    // colour is looked up at run time.
    EXPECT_EQ(platform::Color::fromValue(blackOrGrey->transformedValue(Value(false))),
              QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_EQ(platform::Color::fromValue(greys->transformedValue(Value(true))), platform::Color::white(0.4));
    EXPECT_EQ(platform::Color::fromValue(greys->transformedValue(Value(false))), platform::Color::white(0.7));
}

TEST(ViewsFormatters, AreMadeByClassName)
{
    for (const char *name : {"VQNameEtAlFormatter", "VQTimeIntervalFormatter",
                             "VQIntegerMinutesToHoursAndMinutesFormatter", "VQShortDateUserDefaultsDateFormatter",
                             "LIBorrowedByFormatter", "LIDueDateFormatter", "LIBorrowingUserTitleFormatter"}) {
        // The classes are created from their names alone, so a renamed or unregistered class shows
        // up here at run time, not at compile time. The cast gives null for an object that is not
        // a Formatter.
        auto made = platform::ClassDescriptor::createInstance(QString::fromLatin1(name));
        EXPECT_TRUE(std::dynamic_pointer_cast<platform::Formatter>(made)) << name;
    }
}
