#pragma once

// Sending one e-mail with one attachment: our MIME builder, then the local sendmail when there is
// one, else the desktop's mail client (xdg-email), else a mailto: address opened by the
// workspace (which cannot carry the attachment). Names, subjects and addresses come from the
// address book and the catalogue, so every header is built so that no value can add a header or
// a recipient.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

struct MailMessage {
    QString fromName;
    QString fromAddress;  // empty: no From header (the local mailer supplies it)
    QString toName;
    QString toAddress;
    QString subject;
    QString body;
    QString attachmentFileName;
    QByteArray attachment;  // empty: no attachment
    QString attachmentContentType = QStringLiteral("text/calendar; method=PUBLISH");
    // Further headers: only "X-" names of letters, digits and hyphens are written; values are
    // encoded like the subject.
    QList<QPair<QByteArray, QString>> extraHeaders;
};

namespace mime {

// One plain address: local part "@" domain in printable ASCII, no spaces, controls, quotes,
// brackets, commas or semicolons, not starting with "-".
bool isPlainAddress(const QString &address);
// The text with every control character (CR and LF included) removed.
QString withoutControls(const QString &text);
// A header value as RFC 2047 encoded words where it needs them (non-ASCII, or too long for one
// line), folded so that no line exceeds 78 octets. Controls are removed first.
QByteArray encodedHeaderText(const QString &text);
// A file name safe to hand on: no controls, no path separators or quotes, no leading dots,
// at most 120 characters; "attachment" when nothing is left.
QString sanitizedFileName(const QString &name);
// The whole message with CR LF line ends; none when the recipient (or a sender given) is not
// one plain address. dateSecondsSince2001 fills the Date header.
std::optional<QByteArray> buildMessage(const MailMessage &message, double dateSecondsSince2001);
// "mailto:<to>?subject=...&body=..." with everything but unreserved characters escaped (the
// address keeps its "@") and every line break as CR LF.
QByteArray mailtoText(const QString &to, const QString &subject, const QString &body);

}  // namespace mime

class MailDelivery {
public:
    virtual ~MailDelivery() = default;
    // Answers whether the message was handed on; failures are logged with their cause.
    virtual bool deliver(const MailMessage &message) = 0;

    // The delivery in use: the one installed, else the system's.
    static MailDelivery &shared();
    static MailDelivery *setShared(MailDelivery *delivery);
};

// Hands a message to a mail composer (xdg-email and the like: absolute program, argument list,
// no shell) and waits at most answerSeconds for it to end. One that ended reports its exit
// status; one still running has opened the composer (a mail program it starts may stay in the
// foreground until the user closes it) and is left to run, never killed: that counts as handed
// on. False when it could not start or failed within that time.
bool handToMailComposer(const QString &program, const QStringList &arguments, double answerSeconds);

// The system's mail: sendmail (absolute path, "-t -i", no shell, a timeout), else xdg-email
// with the attachment saved in the private temporary folder, else mailto:.
class SystemMailDelivery : public MailDelivery {
public:
    SystemMailDelivery();
    bool deliver(const MailMessage &message) override;

    // Empty: that way is not used. Defaults: the first of /usr/sbin/sendmail and
    // /usr/lib/sendmail that is executable, and /usr/bin/xdg-email when executable.
    QString sendmailPath;
    QString xdgEmailPath;
    double timeoutSeconds = 30;
    // How long xdg-email is given to fail before the composer counts as open.
    double composerAnswerSeconds = 3;
};

}  // namespace platform
