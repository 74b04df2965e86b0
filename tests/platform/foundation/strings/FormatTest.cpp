#include "platform/foundation/Format.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

using platform::format;
using platform::Value;

namespace {

struct FormatCase {
    const char *format;
    std::vector<Value> args;
    QString expected;
};

}  // namespace

TEST(Format, Conversions)
{
    // Precision counts digits and width counts everything: -7 with "%0.3d" gives "-007", while -42
    // with "%04d" gives "-042". Precision 0 prints nothing for the value 0. "%u" reads all 64
    // bits, so -1 gives 2^64 - 1. 2.25 lies exactly halfway in binary and rounds to the even
    // digit, giving "2.2". A nil prints as "(null)", unlike a null, which prints as "<null>".
    const FormatCase cases[] = {
        // %@ and the text conversions
        {"%@", {Value("abc")}, QStringLiteral("abc")},
        {"[%@]", {Value()}, QStringLiteral("[(null)]")},
        {"%@", {Value::null()}, QStringLiteral("<null>")},
        {"%@", {Value(42)}, QStringLiteral("42")},
        {"%5@|%-5@|", {Value("ab"), Value("cd")}, QStringLiteral("   ab|cd   |")},
        {"%s", {Value("Zoë ✓ 😀")}, QStringLiteral("Zoë ✓ 😀")},
        {"%.2s", {Value("abcdef")}, QStringLiteral("ab")},
        {"%s", {Value()}, QStringLiteral("(null)")},
        // integers: width, precision, flags
        {"%0.3d", {Value(7)}, QStringLiteral("007")},
        {"%0.3d", {Value(-7)}, QStringLiteral("-007")},
        {"%0.3d", {Value(12345)}, QStringLiteral("12345")},
        {"%5.3d|", {Value(7)}, QStringLiteral("  007|")},
        {"%02x", {Value(10)}, QStringLiteral("0a")},
        {"%02x", {Value(255)}, QStringLiteral("ff")},
        {"%02X", {Value(171)}, QStringLiteral("AB")},
        {"%04d", {Value(-42)}, QStringLiteral("-042")},
        {"%-4d|", {Value(5)}, QStringLiteral("5   |")},
        {"%+d % d %+d", {Value(5), Value(5), Value(-5)}, QStringLiteral("+5  5 -5")},
        {"%#x %#X %#o %o", {Value(255), Value(255), Value(8), Value(8)}, QStringLiteral("0xff 0XFF 010 10")},
        {"%#x", {Value(0)}, QStringLiteral("0")},
        {"%#06x", {Value(15)}, QStringLiteral("0x000f")},
        {"%.0d|", {Value(0)}, QStringLiteral("|")},
        {"%i %u", {Value(-3), Value(3000000000LL)}, QStringLiteral("-3 3000000000")},
        {"%u", {Value(-1)}, QStringLiteral("18446744073709551615")},
        {"%d", {Value(std::numeric_limits<long long>::min())}, QStringLiteral("-9223372036854775808")},
        {"%ld %lld %qd %zu %hd %lu",
         {Value(1), Value(2), Value(3), Value(4), Value(5), Value(6)},
         QStringLiteral("1 2 3 4 5 6")},
        // numbers from other kinds of value convert as the platform's intValue does
        {"%d", {Value("118\n95")}, QStringLiteral("118")},
        {"%d", {Value(2.9)}, QStringLiteral("2")},
        {"%d", {Value(true)}, QStringLiteral("1")},
        // floating point, C locale
        {"%f", {Value(1.5)}, QStringLiteral("1.500000")},
        {"%.2f", {Value(3.14159)}, QStringLiteral("3.14")},
        {"%8.3f|", {Value(3.14159)}, QStringLiteral("   3.142|")},
        {"%010.2f", {Value(-3.5)}, QStringLiteral("-000003.50")},
        {"%.0f %#.0f", {Value(2.0), Value(2.0)}, QStringLiteral("2 2.")},
        {"%g %g %g", {Value(0.0001), Value(1e20), Value(100.0)}, QStringLiteral("0.0001 1e+20 100")},
        {"%e", {Value(12345.678)}, QStringLiteral("1.234568e+04")},
        {"%E", {Value(0.5)}, QStringLiteral("5.000000E-01")},
        {"%f %f",
         {Value(std::numeric_limits<double>::infinity()), Value(-std::numeric_limits<double>::infinity())},
         QStringLiteral("inf -inf")},
        {"%.1f", {Value("2.25 apples")}, QStringLiteral("2.2")},
        // characters and percent
        {"%c%c", {Value(65), Value(0x263A)}, QStringLiteral("A☺")},
        {"%c", {Value("Zed")}, QStringLiteral("Z")},
        {"100%%", {}, QStringLiteral("100%")},
        {"%d%%", {Value(50)}, QStringLiteral("50%")},
        // positions
        {"%2$@ %1$@", {Value("a"), Value("b")}, QStringLiteral("b a")},
        {"%3$d-%2$d-%1$d", {Value(1), Value(2), Value(3)}, QStringLiteral("3-2-1")},
        {"%1$@ %1$@", {Value("x")}, QStringLiteral("x x")},
        {"%2$05.1f|%1$-3s|", {Value("ab"), Value(2.5)}, QStringLiteral("002.5|ab |")},
        // unknown conversions and a cut-off conversion stay as written, taking no argument
        {"%y %@", {Value("a")}, QStringLiteral("%y a")},
        {"%K%@", {Value("a")}, QStringLiteral("%Ka")},
        {"ends with %", {}, QStringLiteral("ends with %")},
        {"ends with %5", {}, QStringLiteral("ends with %5")},
        {"", {Value("unused")}, QString()},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(format(QString::fromUtf8(c.format), c.args), c.expected) << c.format;
}

TEST(Format, SubstitutedTextIsNeverScannedAgain)
{
    // The first argument looks like a conversion; it must come out as it is, and the second
    // argument must go only where the format puts it.
    EXPECT_EQ(format(QStringLiteral("%@ / %@"), {Value("%2$@"), Value("second")}), QStringLiteral("%2$@ / second"));
    // The first argument puts "%2" right into the output; a formatter filling one position after
    // another would trip over its own result.
    EXPECT_EQ(format(QStringLiteral("%1$@ %2$@"), {Value("%2"), Value("x")}), QStringLiteral("%2 x"));
    EXPECT_EQ(format(QStringLiteral("%s"), {Value("%d%@%%")}), QStringLiteral("%d%@%%"));
    EXPECT_EQ(format(QStringLiteral("Change %@"), {Value("%@ %@ %@")}), QStringLiteral("Change %@ %@ %@"));
    // Scanning a substituted text again would find conversions with no argument left, and those
    // would log a line.
    EXPECT_TRUE(vltest::capturedLog().isEmpty());
}

TEST(Format, MissingArgumentGivesEmptyTextAndOneLogLine)
{
    // Drops lines logged earlier, so the count below covers this call alone.
    vltest::clearCapturedLog();
    // The second and third conversions lack arguments and give nothing, not "(null)". Two gaps
    // still make a single log line.
    EXPECT_EQ(format(QStringLiteral("<%@|%@|%d>"), {Value("a")}), QStringLiteral("<a||>"));
    // Taking the lines also empties the log, which is why the next check can expect 1 again.
    QStringList lines = vltest::takeCapturedLog();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("<%@|%@|%d>"))) << lines.first().toStdString();

    EXPECT_EQ(format(QStringLiteral("%3$@"), {Value("a")}), QString());
    EXPECT_EQ(vltest::takeCapturedLog().size(), 1);

    // Enough arguments: nothing logged.
    EXPECT_EQ(format(QStringLiteral("%@"), {Value("a"), Value("extra")}), QStringLiteral("a"));
    EXPECT_TRUE(vltest::takeCapturedLog().isEmpty());
}

namespace {

// A C locale with a decimal comma: one that is installed, else one built with localedef into a
// temporary folder (glibc reads LOCPATH at each setlocale call).
bool switchToDecimalCommaLocale(QTemporaryDir &dir)
{
    // A failed setlocale returns null and leaves the locale alone, so the names can be tried in
    // turn.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name))
            return true;
    }
    QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !dir.isValid())
        return false;
    QProcess p;
    p.start(localedef,
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    // Gives up on a timeout or a crash. The exit code is not looked at; whether the locale is
    // usable is decided by the setlocale call at the end.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    // Stays set after the return, so the caller has to unset it and keep dir alive while the
    // locale is in use.
    setenv("LOCPATH", QFile::encodeName(dir.path()).constData(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}  // namespace

TEST(Format, FloatingPointIgnoresTheProcessLocale)
{
    QTemporaryDir dir;
    // Called with null, setlocale only reports the current locale. The text is copied because a
    // later call may overwrite it.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    bool switched = switchToDecimalCommaLocale(dir);
    // Asks the C library itself whether it now writes 1.5 as "1,5"; otherwise the results below
    // would prove nothing about the C locale.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    bool comma = std::string(probe) == "1,5";

    // Formatted while the locales are switched and checked after they are restored, so the checks
    // and their messages run under the usual locale.
    QString fixed = format(QStringLiteral("%.2f|%g|%e|%5.1f"), {Value(1.5), Value(0.25), Value(1234.5), Value(-2.25)});
    // The quote flag asks for the locale's digit grouping; the expected text has none.
    QString integers = format(QStringLiteral("%d %'d"), {Value(1234567), Value(1234567)});

    std::setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
    QLocale::setDefault(savedQt);

    // -2.25 gives "-2.2", four characters, which the width 5 pads with one space.
    EXPECT_EQ(fixed, QStringLiteral("1.50|0.25|1.234500e+03| -2.2"));
    EXPECT_EQ(integers, QStringLiteral("1234567 1234567"));
    // Comes last so that the two checks above are still made with Qt's default locale changed.
    if (!switched || !comma)
        GTEST_SKIP() << "no locale with a decimal comma could be set; only Qt's default locale was changed";
}
