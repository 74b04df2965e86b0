#include "platform/foundation/Process.h"

#include "support/TestHooks.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

using platform::ProcessOptions;
using platform::runProcess;

namespace {

TEST(Process, CapturesOutputAndExitStatus)
{
    auto result =
        runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")});
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "out\n");
    EXPECT_EQ(result.standardError, "err\n");
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(result.errorText.contains(QStringLiteral("status 3"))) << result.errorText.toStdString();

    auto ok = runProcess(QStringLiteral("/bin/cat"), {}, ProcessOptions{5, "piped in", {}});
    EXPECT_TRUE(ok.succeeded()) << ok.errorText.toStdString();
    EXPECT_EQ(ok.standardOutput, "piped in");
    EXPECT_TRUE(ok.errorText.isEmpty());

    auto killed = runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")});
    EXPECT_TRUE(killed.started);
    EXPECT_TRUE(killed.crashed);
    EXPECT_FALSE(killed.succeeded());
}

TEST(Process, ArgumentsReachTheProgramUninterpreted)
{
    const QString marker = vltest::testHome() + QStringLiteral("/made-by-shell");
    const QStringList arguments = {QStringLiteral("$(touch ") + marker + u')', QStringLiteral("a;b"),
                                   QStringLiteral("`id`"), QStringLiteral("*"), QStringLiteral("two words")};
    auto result = runProcess(QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]\\n")} + arguments);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    QString expected;
    for (const QString &a : arguments)
        expected += u'[' + a + QStringLiteral("]\n");
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), expected);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Process, TimeoutKillsTheChild)
{
    QElapsedTimer clock;
    clock.start();
    auto result = runProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, ProcessOptions{0.05, {}, {}});
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST(Process, RefusesRelativeOrMissingPrograms)
{
    const QString marker = vltest::testHome() + QStringLiteral("/touched");
    for (const QString &program : {QStringLiteral("touch"), QStringLiteral("bin/touch"), QStringLiteral("./touch"),
                                   QStringLiteral("../usr/bin/touch"), QString()}) {
        auto result = runProcess(program, {marker});
        EXPECT_FALSE(result.started) << program.toStdString();
        EXPECT_FALSE(result.succeeded());
        EXPECT_TRUE(result.errorText.contains(QStringLiteral("absolute"))) << result.errorText.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));

    auto missing = runProcess(QStringLiteral("/nonexistent/program"), {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.errorText.isEmpty());
}

}  // namespace
