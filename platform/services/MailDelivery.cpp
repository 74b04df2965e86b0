/*
 * Turns a mail message into MIME text and hands it to one of three local ways out. deliver() first
 * has buildMessage() check the addresses and assemble the message, then picks sendmail, xdg-email
 * or a mailto: URL, by which program is executable; only sendmail receives the built text, the
 * other two get the separate fields. The chosen way is final: when it fails, the next is not
 * tried. The encoding helpers each clean or encode one kind of value, so buildMessage() can join
 * their results line by line. State shared between calls is the installed delivery and the list of
 * composers still running.
 */
#include "platform/services/MailDelivery.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Uuid.h"
#include "platform/services/Workspace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {

// The one slot that shared() reads and setShared() writes; null means that nothing is installed.
MailDelivery *&installedDelivery()
{
    static MailDelivery *delivery = nullptr;
    return delivery;
}

// Demands an absolute path, so the answer does not depend on the working directory. An empty path
// answers false, which is how an unset program path switches its way off.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

// UTF-8 pieces of at most maxBytes, never cutting a multi-byte character.
QList<QByteArray> utf8Pieces(const QByteArray &utf8, qsizetype maxBytes)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = std::min(start + maxBytes, utf8.size());
        // A byte of the form 10xxxxxx continues a character, so the cut moves back until it stands
        // before a first byte. With maxBytes 36 and a two-byte character at offsets 35 and 36, the
        // piece ends at 35. The start + 1 bound keeps every piece at one byte or more, so the
        // outer loop ends even on malformed input.
        while (end < utf8.size() && end > start + 1 && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;
        pieces << utf8.mid(start, end - start);
        start = end;
    }
    return pieces;
}

// 36 bytes become 48 base64 characters, and with the 12 of the wrapper each word is at most 60
// long. Readers drop the line fold between neighbouring encoded words, so the pieces join again
// without a gap. Each piece must hold whole characters, since every word is decoded by itself.
// Empty text gives an empty result.
QByteArray encodedWords(const QString &text)
{
    QByteArray out;
    for (const QByteArray &piece : utf8Pieces(text.toUtf8(), 36)) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + piece.toBase64() + "?=";
    }
    return out;
}

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// A display name: plain words as they are, anything else as encoded words (which hold no
// character that a phrase treats specially).
QByteArray encodedPhrase(const QString &name)
{
    const QString clean = mime::withoutControls(name).trimmed();
    // Text containing "=?" is encoded even when it is ASCII, because a reader could take it for an
    // encoded word and decode it.
    bool plain = isPrintableAscii(clean) && clean.size() <= 60 && !clean.contains(QLatin1String("=?"));
    // Characters with a meaning in an address list, such as comma, quotes, parentheses and angle
    // brackets, force encoding: "Smith, John" becomes =?UTF-8?B?U21pdGgsIEpvaG4=?= and cannot be
    // read as two mailboxes. Non-ASCII letters pass this test but have already cleared the flag
    // above.
    for (QChar c : clean)
        if (!(c.isLetterOrNumber() || c == QLatin1Char(' ') || QStringLiteral("!#$%&'*+-/=?^_`{|}~.").contains(c)))
            plain = false;
    return plain ? clean.toLatin1() : encodedWords(clean);
}

// Writes the address as it is, so the caller must have passed it through isPlainAddress() first. A
// name with nothing left after cleaning gives the bare address without angle brackets.
QByteArray mailbox(const QString &name, const QString &address)
{
    const QByteArray phrase = encodedPhrase(name);
    if (phrase.isEmpty())
        return address.toLatin1();
    return phrase + " <" + address.toLatin1() + ">";
}

// Every line, the last included, ends in CR LF, so a boundary written next starts on its own line.
// 100 bytes encode to 136 characters, giving lines of 76 and 60. Empty data gives no line at all.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

// RFC 2231 value of a file name: UTF-8, percent-encoded outside the attribute characters, in
// continuations short enough for one line each.
QByteArray fileNameParameters(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    QList<QByteArray> tokens;  // one character each, never split
    for (char ch : utf8) {
        const uchar c = uchar(ch);
        const bool attrChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            QByteArrayView("!#$&+-.^_`|~").contains(char(c));
        // Works on bytes, not characters: "é" is C3 A9 in UTF-8 and gives the two tokens %C3 and
        // %A9. A section may end between them, but not inside one escape.
        tokens << (attrChar ? QByteArray(1, char(c))
                            : "%" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
    }
    QList<QByteArray> sections;
    // The charset prefix belongs to the first section only and counts towards its 60 characters. A
    // name of 100 plain letters therefore splits into 53 and 47. An empty name still leaves one
    // section, the prefix alone.
    QByteArray current = "UTF-8''";
    for (const QByteArray &t : tokens) {
        if (current.size() + t.size() > 60) {
            sections << current;
            current.clear();
        }
        current += t;
    }
    sections << current;
    // An ASCII fallback for readers without RFC 2231.
    QString fallback;
    // The fallback stands inside a quoted string, so a quote or backslash would end or alter it;
    // both become "_", as does each UTF-16 unit outside printable ASCII.
    for (QChar c : name)
        fallback += (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('"') && c != QLatin1Char('\\'))
            ? c
            : QChar(QLatin1Char('_'));
    // Shortens the stem and keeps an extension of at most 8 characters, dot included: 100
    // characters ending in ".ics" become the first 56 plus ".ics".
    if (fallback.size() > 60) {
        const qsizetype dot = fallback.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && fallback.size() - dot <= 8 ? fallback.mid(dot) : QString();
        fallback = fallback.left(60 - extension.size()) + extension;
    }
    // The extended form first: readers that know both take the first they meet.
    QByteArray out;
    // A single section uses the plain extended form; several are numbered from 0 so the reader can
    // join them in order.
    if (sections.size() == 1) {
        out = ";\r\n filename*=" + sections.front();
    } else {
        for (qsizetype i = 0; i < sections.size(); ++i)
            out += ";\r\n filename*" + QByteArray::number(i) + "*=" + sections[i];
    }
    return out + ";\r\n filename=\"" + fallback.toLatin1() + "\"";
}

// 978307200 is the number of seconds from the 1970 epoch to the start of 2001 in UTC, so an input
// of 0 gives "Mon, 1 Jan 2001 00:00:00 +0000". The names come from fixed tables because the header
// needs English ones in any locale. Fractions of a second are dropped.
QByteArray rfc5322Date(double secondsSince2001)
{
    static const char *days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(secondsSince2001) + 978307200, Qt::UTC);
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 +0000")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day())
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .toLatin1();
}

}  // namespace

// --- MIME ------------------------------------------------------------------------------------------

namespace mime {

bool isPlainAddress(const QString &address)
{
    // An address starting with "-" could be taken for an option, since deliver() passes the
    // recipient to xdg-email as an argument.
    if (address.isEmpty() || address.size() > 254 || address.startsWith(QLatin1Char('-')))
        return false;
    int at = -1;
    for (qsizetype i = 0; i < address.size(); ++i) {
        const ushort c = address[i].unicode();
        if (c <= 0x20 || c >= 0x7F)
            return false;
        if (QStringLiteral("<>()[],;:\"\\").contains(QChar(c)))
            return false;
        // A second "@" is refused at once; the final test then wants at least one character on
        // each side. "a@b" passes with at = 1, while "a@" fails because at is already the last
        // index.
        if (c == '@') {
            if (at >= 0)
                return false;
            at = int(i);
        }
    }
    return at > 0 && at < address.size() - 1;
}

QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Besides the ASCII controls this drops the range 0x80 to 0x9F and the Unicode line and
        // paragraph separators, which some software treats as line breaks. "Hi\r\nBcc: x" becomes
        // "HiBcc: x" and stays within its header.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            continue;
        out += c;
    }
    return out;
}

// Allows commas and quotes unencoded, unlike encodedPhrase(), because this text is not parsed as
// an address list.
QByteArray encodedHeaderText(const QString &text)
{
    const QString clean = withoutControls(text);
    if (isPrintableAscii(clean) && clean.size() <= 70 && !clean.contains(QLatin1String("=?")))
        return clean.toLatin1();
    return encodedWords(clean);
}

// The order matters: separators are replaced before leading dots are stripped, so "../x" turns
// into ".._x" and then "_x". The length is counted in UTF-16 units.
QString sanitizedFileName(const QString &name)
{
    QString out;
    for (QChar c : withoutControls(name)) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Lone surrogates have no UTF-8 form; pairs stay.
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Skips both halves of a valid pair, so that the low half is not taken for a lone one on
        // the next turn.
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QLatin1Char('_');
    }
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    if (out.size() > 120) {
        // Keep the extension: the receiver opens the attachment by it.
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && out.size() - dot <= 8 ? out.mid(dot) : QString();
        QString stem = out.left(120 - extension.size());
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);  // never half a pair
        out = stem + extension;
    }
    // Trimming comes after the cut because shortening can leave a space at the end. A name made
    // only of dots and spaces is empty by now and takes the default.
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("attachment") : out;
}

std::optional<QByteArray> buildMessage(const MailMessage &message, double dateSecondsSince2001)
{
    // Both checks come before any output, because mailbox() copies the addresses into the headers
    // unencoded. An empty sender is allowed, an empty recipient is not.
    if (!isPlainAddress(message.toAddress))
        return std::nullopt;
    if (!message.fromAddress.isEmpty() && !isPlainAddress(message.fromAddress))
        return std::nullopt;
    // Every part body is base64, whose alphabet has no "_", so the boundary cannot occur inside
    // one. The UUID makes it differ from message to message.
    const QByteArray boundary = "=_vellowick_" + Uuid::create().toString().toLatin1();
    QByteArray out;
    if (!message.fromAddress.isEmpty())
        out += "From: " + mailbox(message.fromName, message.fromAddress) + "\r\n";
    out += "To: " + mailbox(message.toName, message.toAddress) + "\r\n";
    out += "Subject: " + encodedHeaderText(message.subject) + "\r\n";
    out += "Date: " + rfc5322Date(dateSecondsSince2001) + "\r\n";
    // The name is written unencoded, hence the narrow pattern: "Bcc" or a name holding a colon or
    // line break does not match. A header that fails is left out without a log entry and the
    // message is still built.
    for (const auto &[name, value] : message.extraHeaders) {
        const bool plainName =
            name.size() > 2 && name.size() <= 64 && name.startsWith("X-") &&
            std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            });
        if (plainName)
            out += name + ": " + encodedHeaderText(value) + "\r\n";
    }
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(message.body.toUtf8());
    if (!message.attachment.isEmpty()) {
        const QString name = sanitizedFileName(message.attachmentFileName);
        QString type = withoutControls(message.attachmentContentType);
        out += "--" + boundary + "\r\n";
        // The charset is added to whatever type is given, so the default type yields
        // "text/calendar; method=PUBLISH; charset=UTF-8". Removing the controls keeps the value on
        // one line.
        out += "Content-Type: " + type.toLatin1() + "; charset=UTF-8\r\n";
        out += "Content-Disposition: attachment" + fileNameParameters(name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(message.attachment);
    }
    // The trailing "--" marks the end of the last part; without it a reader cannot tell a complete
    // message from a truncated one.
    out += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace mime

// --- Delivery --------------------------------------------------------------------------------------

MailDelivery &MailDelivery::shared()
{
    if (MailDelivery *d = installedDelivery())
        return *d;
    // Created at the first call that finds nothing installed, and not deleted, so references to it
    // stay valid until the process ends. The program paths are looked up at that moment.
    static auto *system = new SystemMailDelivery;
    return *system;
}

// Takes no ownership: the caller keeps the object alive while it is installed. Null brings back
// the system's delivery. The answer is the earlier installed pointer, null if there was none, so
// it can be passed back later to restore it.
MailDelivery *MailDelivery::setShared(MailDelivery *delivery)
{
    MailDelivery *previous = installedDelivery();
    installedDelivery() = delivery;
    return previous;
}

SystemMailDelivery::SystemMailDelivery()
{
    for (const char *candidate : {"/usr/sbin/sendmail", "/usr/lib/sendmail"})
        if (isExecutableFile(QString::fromLatin1(candidate))) {
            sendmailPath = QString::fromLatin1(candidate);
            break;
        }
    if (isExecutableFile(QStringLiteral("/usr/bin/xdg-email")))
        xdgEmailPath = QStringLiteral("/usr/bin/xdg-email");
}

namespace {

// Composers left running, reaped once they have ended.
std::mutex g_composersMutex;
// Children of this process not yet waited for. Until waitpid() collects one, its pid cannot be
// given to another process, so the entries stay unambiguous.
std::vector<pid_t> g_runningComposers;

void reapEndedComposers()
{
    std::lock_guard lock(g_composersMutex);
    // 0 means still running and keeps the entry. Both other answers drop it: the pid itself means
    // the child has just been reaped, and -1 that there is nothing left to wait for. WNOHANG keeps
    // the lock from being held while a composer is open.
    std::erase_if(g_runningComposers, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

bool handToMailComposer(const QString &program, const QStringList &arguments, double answerSeconds)
{
    reapEndedComposers();
    if (!isExecutableFile(program)) {
        log(QStringLiteral("No mail composer at %@"), {Value(program)});
        return false;
    }
    // argv points into these byte arrays, so the list must stay alive and unchanged until
    // posix_spawn() has returned.
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : arguments)
        bytes << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Gives the composer an empty standard input, so it cannot read from or wait on this program's
    // own.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn() returns its error code instead of setting errno, and takes the path as given,
    // without a PATH search.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        log(QStringLiteral("The mail composer could not start: %@"), {Value(QString::fromLocal8Bit(strerror(error)))});
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerSeconds);
    for (;;) {
        int status = 0;
        // Asked before the deadline is tested, so even with answerSeconds 0 the child is checked
        // once. With 3 seconds, an exit with 0 after 0.2 seconds answers true, an exit with 1
        // answers false, and a child still running at 3 seconds counts as handed on.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // An end by signal is a failure too, as only a normal exit carries an exit status.
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!ok)
                log(QStringLiteral("The mail composer failed (status %d)"), {Value(status)});
            return ok;
        }
        // The child can no longer be waited for, so its result is unknown and is not reported as
        // success.
        if (ended < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(g_composersMutex);
    // Remembers the pid so that a later call can reap it; otherwise the ended composer would
    // remain as a zombie.
    g_runningComposers.push_back(pid);
    return true;
}

QByteArray mime::mailtoText(const QString &to, const QString &subject, const QString &body)
{
    auto encode = [](QString text) {
        // Every kind of line break is first reduced to LF and only then widened, so an existing CR
        // LF is not doubled: "a\r\nb\rc" ends as "a%0D%0Ab%0D%0Ac".
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        text.replace(u'\n', QStringLiteral("\r\n"));
        return text.toUtf8().toPercentEncoding();
    };
    // Escaping "&" and "=" inside the values keeps them from starting another field: the subject
    // "A&cc=x" becomes "A%26cc%3Dx".
    return "mailto:" + to.toUtf8().toPercentEncoding("@") + "?subject=" + encode(subject) + "&body=" + encode(body);
}

bool SystemMailDelivery::deliver(const MailMessage &message)
{
    // Built for all three ways, because this is also the address check that the xdg-email and
    // mailto: branches rely on.
    const std::optional<QByteArray> built = mime::buildMessage(message, RunLoop::main().now());
    if (!built) {
        log(QStringLiteral("Mail not sent: %@ is not one plain address"), {Value(message.toAddress)});
        return false;
    }
    ProcessOptions options;
    options.timeout = timeoutSeconds;
    if (isExecutableFile(sendmailPath)) {
        // sendmail reads the message with the local line ends; -t takes the recipients from the
        // headers, -i keeps a line holding only "." from ending it.
        QByteArray local = *built;
        local.replace("\r\n", "\n");
        options.standardInput = local;
        const ProcessResult r = runProcess(sendmailPath, {QStringLiteral("-t"), QStringLiteral("-i")}, options);
        if (!r.succeeded())
            log(QStringLiteral("sendmail failed: %@ (exit %d) %@"),
                {Value(r.errorText), Value(r.exitCode), Value(QString::fromUtf8(r.standardError.left(500)))});
        return r.succeeded();
    }
    // The composer gets only recipient, subject, body and attachment; sender, display names and
    // extra headers are not passed on. Each value is its own argument, so spaces and quotes need
    // no escaping.
    if (isExecutableFile(xdgEmailPath)) {
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                              mime::withoutControls(message.subject), QStringLiteral("--body"), message.body};
        if (!message.attachment.isEmpty()) {
            const QString folder = paths::privateTemporaryFolder();
            const auto path = folder.isEmpty()
                ? std::nullopt
                : paths::childPath(folder, mime::sanitizedFileName(message.attachmentFileName));
            // Fails here instead of opening a composer without the attachment. Once saved, the
            // file is left in place after the hand-over, since the mail program may read it later.
            if (!path || !paths::writeFileAtomically(*path, message.attachment)) {
                log(QStringLiteral("Mail attachment could not be saved for the mail client"));
                return false;
            }
            arguments << QStringLiteral("--attach") << *path;
        }
        arguments << message.toAddress;
        // Not run to its end: xdg-email may stay with the mail program it started.
        return handToMailComposer(xdgEmailPath, arguments, composerAnswerSeconds);
    }
    // The text is already percent-encoded, so it is parsed as such and not encoded a second time.
    // Strict mode gives an invalid URL for malformed text instead of repairing it.
    const QUrl url = QUrl::fromEncoded(
        mime::mailtoText(message.toAddress, mime::withoutControls(message.subject), message.body), QUrl::StrictMode);
    const bool opened = Workspace::openSafely(url);
    if (!opened)
        log(QStringLiteral("No mail program could take the message"));
    return opened;
}

}  // namespace platform
