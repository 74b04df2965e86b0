#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

using platform::Value;

namespace {

struct EscapeCase {
    const char *name;
    QString format;
    std::vector<Value> args;
    QString expected;
};

TEST(Log, EscapesControlCharactersInValuesOnly)
{
    const EscapeCase cases[] = {
        {"plain", QStringLiteral("Loaded %@ items"), {Value(12)}, QStringLiteral("Loaded 12 items")},
        {"line feed in a value",
         QStringLiteral("Title: %@"),
         {Value("a\nFAKE: line")},
         QStringLiteral("Title: a\\nFAKE: line")},
        {"cr, tab, escape", QStringLiteral("[%@]"), {Value("\r\t\x1b[2J")}, QStringLiteral("[\\r\\t\\x1b[2J]")},
        {"separators and C1",
         QStringLiteral("%@"),
         {Value(QString(QChar(0x2028)) + QChar(0x85) + QChar(0x7f))},
         QStringLiteral("\\u2028\\x85\\x7f")},
        {"NUL", QStringLiteral("<%@>"), {Value(QString(QChar(0)))}, QStringLiteral("<\\x00>")},
        {"format's own line feed kept",
         QStringLiteral("first\nsecond %@"),
         {Value("x\ny")},
         QStringLiteral("first\nsecond x\\ny")},
        {"character conversion", QStringLiteral("code %c end"), {Value(10)}, QStringLiteral("code \\n end")},
        {"width applies before escaping", QStringLiteral("%-4s|"), {Value("\t")}, QStringLiteral("\\t   |")},
        {"positional",
         QStringLiteral("%2$@ then %1$@"),
         {Value("one"), Value("t\nwo")},
         QStringLiteral("t\\nwo then one")},
        {"array description",
         QStringLiteral("list %@"),
         {Value(platform::ValueArray{Value("a\nb")})},
         QString()},  // checked below: no raw line feed
        {"backslash untouched", QStringLiteral("%@"), {Value("C:\\n")}, QStringLiteral("C:\\n")},
        {"unicode text untouched",
         QStringLiteral("%@"),
         {Value(QString::fromUtf8("Caf\xc3\xa9 \xf0\x9f\x98\x80"))},
         QString::fromUtf8("Caf\xc3\xa9 \xf0\x9f\x98\x80")},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        vltest::clearCapturedLog();
        platform::logv(c.format, c.args);
        const QStringList lines = vltest::capturedLog();
        ASSERT_EQ(lines.size(), 1);
        if (c.expected.isNull()) {
            EXPECT_FALSE(lines.at(0).contains(u'\n')) << lines.at(0).toStdString();
            EXPECT_TRUE(lines.at(0).contains(QStringLiteral("a\\nb"))) << lines.at(0).toStdString();
        } else {
            EXPECT_EQ(lines.at(0), c.expected);
        }
        EXPECT_EQ(platform::formatLogLine(c.format, c.args), lines.at(0));
    }
}

TEST(Log, SplitsFormatsAsTheFormatterDoes)
{
    // Without control characters, the line is exactly what the formatter makes.
    const std::pair<QString, std::vector<Value>> cases[] = {
        {QStringLiteral("%d%% of %@"), {Value(50), Value("x")}},
        {QStringLiteral("%0.3d|%02x|%-5s|%5.2f"), {Value(7), Value(10), Value("ab"), Value(3.14159)}},
        {QStringLiteral("%lld %lu %hhd"), {Value(1), Value(2), Value(3)}},
        {QStringLiteral("%2$@-%1$d"), {Value(4), Value("y")}},
        {QStringLiteral("odd %y stays, %* too, cut %"), {}},
        {QStringLiteral("%g %e %G"), {Value(0.5), Value(1e10), Value(1e-7)}},
        {QStringLiteral("100%"), {}},
        {QStringLiteral("%'d %+d % d %#x"), {Value(1), Value(2), Value(3), Value(255)}},
    };
    for (const auto &[fmt, args] : cases) {
        SCOPED_TRACE(fmt.toStdString());
        EXPECT_EQ(platform::formatLogLine(fmt, args), platform::formatQuietly(fmt, args));
    }
}

TEST(Log, CaptureSeesExactLinesInOrderAndClears)
{
    platform::log("first %@", {Value("one")});
    platform::log("second");
    EXPECT_EQ(vltest::capturedLog(), (QStringList{QStringLiteral("first one"), QStringLiteral("second")}));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("cond")));
    EXPECT_EQ(vltest::takeCapturedLog().size(), 2);
    EXPECT_TRUE(vltest::capturedLog().isEmpty());

    // Lines from other threads arrive whole.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                platform::log("thread %d line %d", {Value(t), Value(i)});
        });
    for (auto &th : threads)
        th.join();
    const QStringList lines = vltest::capturedLog();
    ASSERT_EQ(lines.size(), 200);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("thread "))) << line.toStdString();
}

TEST(Log, MissingArgumentGivesTheLineAndOneReport)
{
    platform::log("value %@ and %@", {Value("a")});
    const QStringList lines = vltest::capturedLog();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("value a and "));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("value %@ and %@"))) << lines.at(1).toStdString();
}

TEST(Log, SinkCanBeReplacedAndRestored)
{
    QStringList mine;
    platform::setLogSink([&mine](const QString &line) { mine << line; });
    platform::log("to mine");
    EXPECT_EQ(mine, QStringList{QStringLiteral("to mine")});
    EXPECT_TRUE(vltest::capturedLog().isEmpty());
    // A throwing sink is not the caller's problem: the line goes to syslog instead.
    platform::setLogSink([](const QString &) { throw std::runtime_error("sink failed"); });
    EXPECT_NO_THROW(platform::log("to syslog"));
    EXPECT_EQ(mine.size(), 1);
}

TEST(LogDeathTest, TerminateHandlerLogsTheEscapingException)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setLogSink([](const QString &line) {
                std::fprintf(stderr, "LOG: %s\n", line.toUtf8().constData());
                std::fflush(stderr);
            });
            platform::installTerminateHandler();
            // An exception leaving a thread's function ends the program through std::terminate.
            std::thread([] {
                throw platform::Exception(QStringLiteral("TestException"), QStringLiteral("went\nwrong"));
            }).join();
        },
        "LOG: Terminating after an uncaught exception TestException: went\\\\nwrong");
}

}  // namespace
