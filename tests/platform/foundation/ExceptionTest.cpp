#include "platform/foundation/Exception.h"

#include <gtest/gtest.h>

using platform::Exception;

TEST(Exception, AbstractMethodAndInconsistencyTexts)
{
    try {
        platform::raiseAbstractMethod(QStringLiteral("fetch"), QStringLiteral("LIMediaServer"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.name(), platform::InternalInconsistencyException);
        EXPECT_EQ(e.reason(), QStringLiteral("Method -fetch in class LIMediaServer is abstract"));
    }
    try {
        platform::raiseAbstractMethod(QStringLiteral("countryCode"), QStringLiteral("LIMediaServer"), true);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("Method +countryCode in class LIMediaServer is abstract"));
    }
    try {
        VQ_ASSERT(1 + 1 == 3, "invalid state");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.reason().endsWith(QStringLiteral(": invalid state")));
        EXPECT_TRUE(e.reason().contains(QStringLiteral("ExceptionTest.cpp:")));
        EXPECT_FALSE(e.stack().empty());
    }
}

TEST(Exception, GuardHandsEveryKindToTheHandler)
{
    QStringList seen;
    platform::setUncaughtExceptionHandler([&](const Exception &e) { seen << e.name() + u'|' + e.reason(); });
    EXPECT_TRUE(platform::guarded([] {}));
    EXPECT_FALSE(platform::guarded([] { throw Exception(QStringLiteral("X"), QStringLiteral("r")); }));
    EXPECT_FALSE(platform::guarded([] { throw std::runtime_error("std"); }));
    EXPECT_FALSE(platform::guarded([] { throw 42; }));
    // A handler that throws itself does not escape the guard.
    platform::setUncaughtExceptionHandler([](const Exception &) { throw std::logic_error("handler"); });
    EXPECT_FALSE(platform::guarded([] { throw Exception(QStringLiteral("Y"), QStringLiteral("r")); }));
    platform::setUncaughtExceptionHandler(nullptr);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], QStringLiteral("X|r"));
    EXPECT_EQ(seen[1], QStringLiteral("std::exception|std"));
    EXPECT_EQ(seen[2], QStringLiteral("NSGenericException|unknown exception"));
}
