// The MIME builder, checked by an independent parser (GMime), and the three ways of delivery.

// GLib's headers use the names Qt defines as keywords: they come first.
#include "support/MimeParsing.h"

#include "platform/foundation/Paths.h"
#include "platform/services/MailDelivery.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"
#include "support/TestHooks.h"

#include <QDir>
#include <chrono>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <gtest/gtest.h>

using platform::MailMessage;

namespace {

// Qt copies of what the tests compare, so that no GMime object outlives parse(). Body, attachment
// and partCount are filled only from a multipart message; for a single part they keep their
// defaults.
struct ParsedMail {
    bool parsed = false;
    QStringList headerNames;
    QString subject;
    int toCount = 0, ccCount = 0, bccCount = 0, fromCount = 0;
    QString toName, toAddress, fromName, fromAddress;
    QString body;
    QString attachmentName, attachmentType, attachmentMethod;
    QByteArray attachment;
    int partCount = 0;
};

// GMime returns null for a name or subject that is absent; that becomes a null QString, which
// compares equal to an empty one.
QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Reads only the direct children of a multipart root. With several attachments the last one wins,
// while partCount still counts each child, so a test should check the count as well as the
// contents.
ParsedMail parse(const QByteArray &bytes)
{
    ParsedMail out;
    GMimeMessage *message = vltest::parseMimeMessage(bytes);
    if (!message)
        return out;
    out.parsed = true;
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    // Names are collected in message order with repeats kept. Comparing the list with kHeaders
    // therefore catches an added, doubled or reordered header, not just one left out.
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
        out.headerNames << fromUtf8(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    out.subject = fromUtf8(g_mime_message_get_subject(message));
    auto count = [](InternetAddressList *list) { return list ? internet_address_list_length(list) : 0; };
    InternetAddressList *to = g_mime_message_get_to(message);
    out.toCount = count(to);
    out.ccCount = count(g_mime_message_get_cc(message));
    out.bccCount = count(g_mime_message_get_bcc(message));
    InternetAddressList *from = g_mime_message_get_from(message);
    out.fromCount = count(from);
    // Only the first address is copied; the counts above tell whether there were more. An address
    // that is not a mailbox, such as a group, leaves the address field empty.
    auto first = [](InternetAddressList *list, QString &name, QString &address) {
        if (!list || internet_address_list_length(list) < 1)
            return;
        InternetAddress *a = internet_address_list_get_address(list, 0);
        name = fromUtf8(internet_address_get_name(a));
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            address = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
    };
    first(to, out.toName, out.toAddress);
    first(from, out.fromName, out.fromAddress);
    GMimeObject *root = g_mime_message_get_mime_part(message);
    if (GMIME_IS_MULTIPART(root)) {
        GMimeMultipart *multi = GMIME_MULTIPART(root);
        out.partCount = g_mime_multipart_get_count(multi);
        for (int i = 0; i < out.partCount; ++i) {
            GMimeObject *child = g_mime_multipart_get_part(multi, i);
            if (!GMIME_IS_PART(child))
                continue;
            GMimePart *part = GMIME_PART(child);
            // The file name decides the role: a part without one is taken as the body, a part with
            // one as the attachment.
            const char *name = g_mime_part_get_filename(part);
            if (!name) {
                out.body = QString::fromUtf8(vltest::mimePartContent(part));
                continue;
            }
            out.attachmentName = fromUtf8(name);
            GMimeContentType *type = g_mime_object_get_content_type(child);
            // GMime allocates this string for the caller, so it is kept in a variable, copied and
            // then released with g_free.
            char *mimeType = g_mime_content_type_get_mime_type(type);
            out.attachmentType = fromUtf8(mimeType);
            g_free(mimeType);
            out.attachmentMethod = fromUtf8(g_mime_content_type_get_parameter(type, "method"));
            out.attachment = vltest::mimePartContent(part);
        }
    }
    // The lists, parts and most strings used above belong to the message, so everything must be
    // copied before this point. The early return has no message to release.
    g_object_unref(message);
    return out;
}

// The baseline the tests alter field by field. They also call it again for the expected values, so
// it must return the same content each time. The body's line breaks and the attachment's CR LF
// matter, as both are compared exactly.
MailMessage reminder()
{
    MailMessage m;
    m.fromName = QStringLiteral("Kim Reader");
    m.fromAddress = QStringLiteral("kim@home.example");
    m.toName = QStringLiteral("Lee Borrower");
    m.toAddress = QStringLiteral("lee@example.org");
    m.subject = QStringLiteral("Vellowick Library Reminder: Dune");
    m.body = QStringLiteral("This is a reminder.\n\nClick on this attachment:\n");
    m.attachmentFileName = QStringLiteral("Kim Reader's Library.ics");
    m.attachment = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";
    return m;
}

// Splitting at LF leaves the CR on each line, so at most 996 characters of text plus the CR pass.
// An ASSERT here leaves only this helper, not the calling test, but the test is still marked as
// failed.
void expectAllLinesShort(const QByteArray &bytes)
{
    for (const QByteArray &line : bytes.split('\n'))
        ASSERT_LT(line.size(), 998) << line.left(80).constData();
}

// GMime keeps Content-Type with the body part, not among the message headers.
const QStringList kHeaders{"From", "To", "Subject", "Date", "MIME-Version"};

}  // namespace

TEST(MimeBuilder, AReminderParsesBackToItsParts)
{
    const auto bytes = platform::mime::buildMessage(reminder(), 800000000);
    ASSERT_TRUE(bytes);
    const ParsedMail mail = parse(*bytes);
    ASSERT_TRUE(mail.parsed);
    EXPECT_EQ(mail.headerNames, kHeaders);
    EXPECT_EQ(mail.subject, reminder().subject);
    EXPECT_EQ(mail.toCount, 1);
    EXPECT_EQ(mail.toName, QStringLiteral("Lee Borrower"));
    EXPECT_EQ(mail.toAddress, QStringLiteral("lee@example.org"));
    EXPECT_EQ(mail.fromName, QStringLiteral("Kim Reader"));
    EXPECT_EQ(mail.fromAddress, QStringLiteral("kim@home.example"));
    EXPECT_EQ(mail.body, reminder().body);
    EXPECT_EQ(mail.partCount, 2);
    EXPECT_EQ(mail.attachmentName, QStringLiteral("Kim Reader's Library.ics"));
    // reminder() sets neither a media type nor a method, so both of these come from the code under
    // test.
    EXPECT_EQ(mail.attachmentType, QStringLiteral("text/calendar"));
    EXPECT_EQ(mail.attachmentMethod, QStringLiteral("PUBLISH"));
    EXPECT_EQ(mail.attachment, reminder().attachment);
}

// Each text goes into the subject, both display names and the attachment name at once. Whatever it
// holds, the header list and the address counts must stay those of an ordinary reminder.
TEST(MimeBuilder, HostileTextsAddNoHeaderAndNoRecipient)
{
    const QString injection = QStringLiteral("Lee\r\nBcc: victim@evil.example\r\nX-Evil: 1");
    const QString lone = QStringLiteral("Ann ") + QChar(0xD800) + QStringLiteral(" Lee");
    const QString longText = QString(10000, QLatin1Char('w'));
    // Written without quoting, the comma in this name would split it into several recipients;
    // toCount catches that.
    const QString quotes = QStringLiteral("\"Doe, John\" <john@x.example>, other@y.example");
    const QString accented = QStringLiteral("Jürgen Müller – ☃ 📚");
    struct Case {
        const char *name;
        QString text;
        QString expectedDecoded;  // what the parser reads back
    };
    // In the first case only the CR LF pairs vanish, so "Lee", "Bcc: ..." and "X-Evil: 1" join
    // into one harmless text. The 10,000 characters have to be folded over many lines, and still
    // read back as a single unbroken value.
    const std::vector<Case> cases = {
        {"CR LF and Bcc", injection, QStringLiteral("LeeBcc: victim@evil.exampleX-Evil: 1")},
        {"10,000 characters", longText, longText},
        {"a lone surrogate", lone, QStringLiteral("Ann ? Lee")},  // UTF-8 has no lone surrogate
        {"quotes and commas", quotes, quotes},
        {"non-ASCII", accented, accented},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage m = reminder();
        m.subject = c.text;
        m.toName = c.text;
        m.fromName = c.text;
        m.attachmentFileName = c.text + QStringLiteral(".ics");
        const auto bytes = platform::mime::buildMessage(m, 800000000);
        ASSERT_TRUE(bytes);
        expectAllLinesShort(*bytes);
        const ParsedMail mail = parse(*bytes);
        ASSERT_TRUE(mail.parsed);
        EXPECT_EQ(mail.headerNames, kHeaders);
        EXPECT_EQ(mail.toCount, 1);
        EXPECT_EQ(mail.fromCount, 1);
        EXPECT_EQ(mail.ccCount + mail.bccCount, 0);
        EXPECT_EQ(mail.toAddress, QStringLiteral("lee@example.org"));
        EXPECT_EQ(mail.subject, c.expectedDecoded);
        EXPECT_EQ(mail.toName, c.expectedDecoded.trimmed());
        EXPECT_FALSE(mail.attachmentName.contains(QLatin1Char('/')));
        EXPECT_FALSE(mail.attachmentName.contains(QLatin1Char('\r')));
        // The expected name comes from sanitizedFileName itself, as a long name is shortened and
        // other characters may change. This checks that the builder applies it and that the result
        // survives encoding; FileNamesAreSanitised checks the rules against literal values.
        EXPECT_EQ(mail.attachmentName, platform::mime::sanitizedFileName(m.attachmentFileName));
        EXPECT_TRUE(mail.attachmentName.endsWith(QStringLiteral(".ics")));
        EXPECT_EQ(mail.attachment, m.attachment);
    }
}

TEST(MimeBuilder, OnlyOnePlainAddressIsAccepted)
{
    // The entries cover an address list, a leading dash that a command line could take for an
    // option, an inner space, angle brackets, a line break, a quoted local part, no @, an empty
    // address, two @ signs and a non-ASCII letter. The builder must return no message at all, not
    // a repaired one.
    for (const QString &bad :
         {QStringLiteral("a@b.c, d@e.f"), QStringLiteral("-oQ/tmp/x@evil.example"), QStringLiteral("a b@c.d"),
          QStringLiteral("<a@b.c>"), QStringLiteral("a@b.c\r\nBcc: x@y.z"), QStringLiteral("\"x\"@b.c"),
          QStringLiteral("nobody"), QString(), QStringLiteral("a@b@c"), QStringLiteral("jö@b.c")}) {
        SCOPED_TRACE(bad.toStdString());
        MailMessage m = reminder();
        m.toAddress = bad;
        EXPECT_FALSE(platform::mime::buildMessage(m, 0));
    }
    // The sender, unlike the recipient, may be empty: the message is still built and just has no
    // From header.
    MailMessage noSender = reminder();
    noSender.fromAddress.clear();
    const auto bytes = platform::mime::buildMessage(noSender, 0);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(parse(*bytes).headerNames.contains(QStringLiteral("From")));
}

TEST(MimeBuilder, FileNamesAreSanitised)
{
    // Each slash becomes an underscore and the leading dots go: "../../etc/passwd" ends as
    // "_.._etc_passwd". Dots further in are kept, since without a slash they no longer lead
    // anywhere.
    EXPECT_EQ(platform::mime::sanitizedFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("_.._etc_passwd"));
    // Line breaks are removed while the quote is replaced, which is why one underscore remains and
    // not three.
    EXPECT_EQ(platform::mime::sanitizedFileName(QStringLiteral("a\r\nb\".ics")), QStringLiteral("ab_.ics"));
    // Nothing is left once the dots are gone, so a fixed name takes over.
    EXPECT_EQ(platform::mime::sanitizedFileName(QStringLiteral("...")), QStringLiteral("attachment"));
    // The input has 504 characters. The cut to 120 is made before the extension, leaving 116
    // letters and ".ics", so the file can still be opened by type.
    const QString longName = platform::mime::sanitizedFileName(QString(500, QLatin1Char('n')) + QStringLiteral(".ics"));
    EXPECT_EQ(longName.size(), 120);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".ics")));
}

// --- Delivery ------------------------------------------------------------------------------------

class Delivery : public ::testing::Test {
protected:
    // A stand-in program: records its arguments, its standard input and (for --attach) the
    // attached file, then exits with the given status.
    QString fakeProgram(const QString &name, int exitCode)
    {
        const QString dir = vltest::testHome() + QStringLiteral("/bin");
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Arguments are written one per line, so one with a line break spans several. The file
        // after --attach is copied while the script runs, before the caller can remove it.
        // Standard input is read to its end, so the sender can write the whole message. arg()
        // fills only %1 and %2; printf's %s has no digit and stays.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "d='%1'\n"
                               ": > \"$d/argv\"\n"
                               "prev=\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/argv\";"
                               " if [ \"$prev\" = --attach ]; then cp \"$a\" \"$d/attached\"; fi; prev=\"$a\"; done\n"
                               "cat > \"$d/stdin\"\n"
                               "exit %2\n")
                    .arg(dir)
                    .arg(exitCode)
                    .toUtf8());
        // Closing flushes the script and ends write access; Linux refuses to execute a file that
        // is still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Returns empty both when the file does not exist and when it has no content, so an empty
    // result alone does not show that the program ran.
    static QByteArray recorded(const char *name)
    {
        QFile f(vltest::testHome() + QStringLiteral("/bin/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Delivery, SendmailGetsTheMessageOnStandardInput)
{
    platform::SystemMailDelivery delivery;
    delivery.sendmailPath = fakeProgram(QStringLiteral("sendmail"), 0);
    delivery.xdgEmailPath.clear();
    ASSERT_TRUE(delivery.deliver(reminder()));
    // With -t sendmail takes the recipients from the message headers, so no address appears on the
    // command line; -i stops a line with a single dot from ending the input.
    EXPECT_EQ(recorded("argv"), QByteArray("-t\n-i\n"));
    const QByteArray input = recorded("stdin");
    EXPECT_FALSE(input.contains('\r')) << "the local mailer reads local line ends";
    const ParsedMail mail = parse(input);
    EXPECT_EQ(mail.toAddress, QStringLiteral("lee@example.org"));
    // The attachment gets its CR LF breaks back although the input has no CR, so they must travel
    // encoded and be untouched by the change of line ends.
    EXPECT_EQ(mail.attachment, reminder().attachment);
}

TEST_F(Delivery, AFailingSendmailIsReported)
{
    platform::SystemMailDelivery delivery;
    // A non-zero exit status must make deliver() return false and leave a line in the log.
    delivery.sendmailPath = fakeProgram(QStringLiteral("sendmail"), 75);
    EXPECT_FALSE(delivery.deliver(reminder()));
    EXPECT_TRUE(vltest::capturedLogContains(QStringLiteral("sendmail failed")));
    MailMessage hostile = reminder();
    hostile.toAddress = QStringLiteral("-oQ/tmp/evil@x.example");
    EXPECT_FALSE(delivery.deliver(hostile));
    // The file may still hold the arguments of the first delivery, so the check looks for the
    // address and does not insist on an empty record.
    EXPECT_TRUE(recorded("argv").isEmpty() || !recorded("argv").contains("evil"));
}

TEST_F(Delivery, WithoutSendmailTheMailClientGetsTheAttachmentFile)
{
    platform::SystemMailDelivery delivery;
    delivery.sendmailPath.clear();
    delivery.xdgEmailPath = fakeProgram(QStringLiteral("xdg-email"), 0);
    MailMessage m = reminder();
    m.body = QStringLiteral("One line of body");  // the fake records one argument per line
    ASSERT_TRUE(delivery.deliver(m));
    const QList<QByteArray> argv = recorded("argv").split('\n');
    // The checks below index up to 7. Positions 3 and 4, between subject and attachment, are left
    // unchecked.
    ASSERT_GE(argv.size(), 8);
    EXPECT_EQ(argv[0], "--utf8");
    EXPECT_EQ(argv[1], "--subject");
    EXPECT_EQ(argv[2], reminder().subject.toUtf8());
    EXPECT_EQ(argv[5], "--attach");
    EXPECT_TRUE(argv[6].startsWith(platform::paths::privateTemporaryFolder().toUtf8()));
    EXPECT_EQ(argv[7], "lee@example.org");
    // Compares the copy made by the script, so it does not matter whether the temporary file still
    // exists by now.
    EXPECT_EQ(recorded("attached"), reminder().attachment);
}

TEST_F(Delivery, AMailClientThatStaysOpenIsLeftRunningAndOneThatFailsIsReported)
{
    // A composer that keeps running until the test lets it go, as a mail program started by
    // xdg-email stays until the user closes it.
    const QString dir = vltest::testHome() + QStringLiteral("/bin");
    QDir().mkpath(dir);
    const QString staying = dir + QStringLiteral("/staying-composer");
    QFile f(staying);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script and the test talk through empty files: "started" shows that it ran, "release"
    // lets it go, and "ended" shows that it reached its last line.
    f.write(QStringLiteral("#!/bin/sh\n: > '%1/started'\n"
                           "while [ ! -e '%1/release' ]; do sleep 0.02; done\n: > '%1/ended'\n")
                .arg(dir)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    platform::SystemMailDelivery delivery;
    delivery.sendmailPath.clear();
    delivery.xdgEmailPath = staying;
    // How long deliver() waits for the program to exit. One that is still running after 0.3
    // seconds counts as having taken the mail.
    delivery.composerAnswerSeconds = 0.3;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(delivery.deliver(reminder()));
    // The script does not end until released, so a deliver() that waited for it would not return.
    // Five seconds leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/started")));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(dir + QStringLiteral("/release")).open(QIODevice::WriteOnly);
    // Reaching the last line proves that the composer was not killed when deliver() returned.
    // Waiting for it also keeps the script from running on after the test.
    EXPECT_TRUE(vltest::pumpUntil([&] { return QFileInfo::exists(dir + QStringLiteral("/ended")); }, 10));

    // This one exits with status 3 at once, within the waiting time, so its failure is seen and
    // reported. The call after it names a program that does not exist, which must fail too.
    delivery.xdgEmailPath = fakeProgram(QStringLiteral("xdg-email"), 3);
    EXPECT_FALSE(delivery.deliver(reminder()));
    EXPECT_FALSE(platform::handToMailComposer(dir + QStringLiteral("/missing"), {}, 0.3));
}

TEST_F(Delivery, WithNeitherAMailtoAddressIsOpened)
{
    // Nothing hands the workspace to the delivery: it works by being alive, so it has to be
    // created before deliver() is called.
    vltest::FakeWorkspace workspace;
    platform::SystemMailDelivery delivery;
    delivery.sendmailPath.clear();
    delivery.xdgEmailPath.clear();
    MailMessage m = reminder();
    // Unescaped, the & would end the subject early. The body below holds a literal "%25", which
    // must be escaped again to come back as typed.
    m.subject = QStringLiteral("Reminder: A & B = C?");
    m.body = QStringLiteral("Due: \"100%25 Pure\" + more\nClick");
    ASSERT_TRUE(delivery.deliver(m));
    ASSERT_EQ(workspace.opened.size(), 1);
    const QUrl url = workspace.opened.front();
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("lee@example.org"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), m.subject);
    // The body as typed ("%25" is no escape), with the CR LF breaks mailto: asks for.
    const QByteArray encoded = url.toEncoded();
    // The marker "&body=" is six characters long. The rest of the URL is taken as the body, so
    // this relies on the body being the last item.
    const QByteArray body = encoded.mid(encoded.indexOf("&body=") + 6);
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(body)),
              QStringLiteral("Due: \"100%25 Pure\" + more\r\nClick"));
    // Some programs read a bare + as a space, others as a plus. Neither the space nor the plus in
    // the body may therefore be written that way.
    EXPECT_FALSE(body.contains('+'));
}
