/*
 * Builds one message with four extra headers and checks that only the well-named one is written
 * and that its value cannot start another header line.
 */
#include "platform/services/MailDelivery.h"

#include <gtest/gtest.h>

TEST(MailExtraHeaders, OnlyPlainXNamesAreWrittenAndValuesCannotAddHeaders)
{
    platform::MailMessage m;
    m.toAddress = QStringLiteral("bugs@vellowick.example");
    m.subject = QStringLiteral("s");
    m.extraHeaders = {{"X-Vellowick-App-Version", QStringLiteral("1.0\r\nBcc: spy@example.org")},
                      {"Bcc", QStringLiteral("spy@example.org")},
                      {"X-Bad\r\nBcc", QStringLiteral("spy@example.org")},
                      {"X-", QStringLiteral("empty name")}};
    const std::optional<QByteArray> built = platform::mime::buildMessage(m, 0);
    ASSERT_TRUE(built);
    const QByteArray head = built->left(built->indexOf("\r\n\r\n"));
    // CR and LF are dropped, not replaced, so "1.0" runs straight into "Bcc:" on the same line.
    EXPECT_TRUE(head.contains("\r\nX-Vellowick-App-Version: 1.0Bcc: spy@example.org\r\n")) << head.constData();
    EXPECT_FALSE(head.contains("\r\nBcc"));
    EXPECT_FALSE(head.contains("X-Bad"));
    EXPECT_FALSE(head.contains("empty name"));
}
