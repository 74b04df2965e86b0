/*
 * Builds the texts of a bug report and gathers what goes into them: system facts, a symbolicated
 * stack and the log of an earlier crash. The text builders only join strings, while the overloads
 * without parameters read the running system and pass their values to the ones that format them.
 * symbolicatedStack yields the kind of lines that exceptionReportText appends under its STACK
 * heading. The crash log lives across two runs: installCrashLogHandlers prepares the path, folder
 * and handlers, crashHandler appends to the file as the process dies, and a later run reads,
 * rotates or deletes it. Handler and installer share the static path buffer, which must be filled
 * before a signal arrives.
 */
#include "shell/LIBugReport.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/services/MailDelivery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSysInfo>

#include <charconv>
#include <cstring>
#include <map>

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bugreport {

QString separatorLine()
{
    return QString(50, u'-');
}

// The std::to_chars overload without a precision gives the fewest digits that read back as the
// same float, whatever the locale. It writes no terminator, so the length comes from result.ptr.
QString shortestFloatText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString memorySizeDescription(std::uint64_t megabytes)
{
    // The switch to GB comes at 1000 but the divisor is 1024, so 1000 gives "0.9765625 GB", 1024
    // gives "1 GB" and 1536 gives "1.5 GB".
    if (megabytes < 1000)
        return QStringLiteral("%1 MB").arg(megabytes);
    return shortestFloatText(float(megabytes) / 1024.0f) + QStringLiteral(" GB");
}

QString processorDescription(int onlineProcessors, int megahertz, const QString &type)
{
    // Clocks that end in 9 are rounded up by one from 99 on: 1999 becomes 2000 and reads "2 GHz"
    // instead of "1.999 GHz". This must precede the unit choice, since 999 becomes 1000 and so
    // reads "1 GHz".
    if (megahertz >= 99 && (megahertz - 99) % 10 == 0)
        megahertz += 1;
    const QString clock = megahertz < 1000 ? QStringLiteral("%1 MHz").arg(megahertz)
                                           : shortestFloatText(float(megahertz) / 1000.0f) + QStringLiteral(" GHz");
    // Only a count of exactly two gets a prefix; one, four or eight processors leave the count out
    // of the text.
    return (onlineProcessors == 2 ? QStringLiteral("Dual ") : QString()) + clock + u' ' + type;
}

namespace {

// A file that can't be opened reads as empty, so callers fall through to their next source without
// a separate check. The read stops at 1 MiB.
QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
}

int processorMegahertz()
{
    // The highest clock the governor allows, else what the kernel last measured.
    bool ok = false;
    const long long khz = readSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
                              .trimmed()
                              .toLongLong(&ok);
    // The kernel gives this value in kHz: 3500000 becomes 3500. A missing file fails the
    // conversion and leads on to /proc/cpuinfo.
    if (ok && khz > 0)
        return int(khz / 1000);
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n');
    // The first matching line decides, so the value is that of the first processor listed. The
    // fraction is dropped: "2400.123" gives 2400.
    for (const QByteArray &line : lines) {
        if (line.startsWith("cpu MHz")) {
            const int colon = line.indexOf(':');
            return int(line.mid(colon + 1).trimmed().toDouble());
        }
    }
    return 0;
}

QString processorType()
{
    const QList<QByteArray> lines = readSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("model name")) {
            const int colon = line.indexOf(':');
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    // Not every architecture's cpuinfo has a "model name" line; the architecture's name, such as
    // "arm64", then stands in.
    return QSysInfo::currentCpuArchitecture();
}

}  // namespace

QString memorySizeDescription()
{
    const long long pages = sysconf(_SC_PHYS_PAGES);
    const long long pageSize = sysconf(_SC_PAGESIZE);
    // The product is taken in bytes and shifted down to MiB: 4194304 pages of 4096 bytes give
    // 16384, shown as "16 GB". sysconf answers -1 on failure, which ends up as "0 MB" here.
    return memorySizeDescription(pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) >> 20 : 0);
}

QString processorDescription()
{
    return processorDescription(int(sysconf(_SC_NPROCESSORS_ONLN)), processorMegahertz(), processorType());
}

QString operatingSystemDescription()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + u' ' +
        QSysInfo::kernelVersion() + u')';
}

QString reportHeader(const QString &version, const QString &system, const QString &processor, const QString &memory)
{
    return QStringLiteral("Library Version: ") + version + QStringLiteral("\nOS Version: ") + system +
        QStringLiteral("\nProcessor: ") + processor + QStringLiteral("\nMemory: ") + memory + u'\n' + separatorLine() +
        QStringLiteral("\n\n");
}

QString exceptionReportTitle(const QString &name)
{
    return QStringLiteral("Exception thrown: ") + name;
}

// Joins the pieces with + rather than arg(), which would take a "%1" inside the reason or the user
// info for a place marker. The stack lines come last, each ending in a line break.
QString exceptionReportText(const QString &name, const QString &reason, const platform::Dictionary &userInfo,
                            const QStringList &stackLines)
{
    // Outside text is put in as it stands: a "%" in a reason is no directive.
    QString text = QStringLiteral("I was <<WHAT I WAS DOING...>>\n\n\n\n") + separatorLine() +
        QStringLiteral("\nBUG REPORT (DO NOT DELETE)\n") + separatorLine() + u'\n' + name + QStringLiteral(" - ") +
        reason + QStringLiteral("\n\n") + platform::Value(userInfo).description() + QStringLiteral("\n\nSTACK:\n");
    for (const QString &line : stackLines)
        text += line + u'\n';
    return text;
}

QString crashLogReportTitle()
{
    return QStringLiteral("Crash when I was <<WHAT I WAS DOING...>>");
}

QString crashLogReportText(const QString &log)
{
    return QStringLiteral(
               "Last time I ran the app, it crashed. Before it crashed, I was <<WHAT I WAS DOING...>>\n\n\n\n") +
        separatorLine() + QStringLiteral("\nCRASH REPORT (DO NOT DELETE)\n") + separatorLine() + u'\n' + log;
}

QString screenshotBanner()
{
    return QStringLiteral("\n\n") + separatorLine() + QStringLiteral("\nEXAMPLE SCREENSHOT\n") + separatorLine() +
        u'\n';
}

// Only the kind is put in capitals: version "2.0", kind "Crash" and an empty title give "2.0 -
// CRASH: No Subject".
QString subject(const QString &version, const QString &kindTitle, const QString &title)
{
    return version + QStringLiteral(" - ") + kindTitle.toUpper() + QStringLiteral(": ") +
        (title.isEmpty() ? QStringLiteral("No Subject") : title);
}

// ---- symbols ----

namespace {

// Tells whether addresses in the module must be made relative to its load base before addr2line
// can look them up. ET_DYN covers shared objects and position-independent programs; a
// fixed-address program is ET_EXEC. A file that can't be read or isn't ELF counts as position
// independent.
bool isPositionIndependent(const QString &module)
{
    QFile f(module);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = f.read(sizeof(Elf64_Ehdr));
    if (head.size() < int(sizeof(Elf64_Ehdr)) || std::memcmp(head.constData(), ELFMAG, SELFMAG) != 0)
        return true;
    Elf64_Ehdr header;
    std::memcpy(&header, head.constData(), sizeof header);
    return header.e_type == ET_DYN;
}

QString cutPaths(QString text)
{
    // "function at /some/where/File.cpp:12" → "function at File.cpp:12".
    static const QRegularExpression path(QStringLiteral("(?:/[^/\\s:()]+)+/([^/\\s:()]+)"));
    // The pattern needs at least one folder before the file name, and the name ends at a colon,
    // space or parenthesis, so the line number after it is kept.
    return text.replace(path, QStringLiteral("\\1"));
}

QString addressText(const void *address)
{
    return QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
}

}  // namespace

// Works in three passes: dladdr finds each frame's module and a first name, addr2line replaces
// that name where it knows better, and the last pass fills gaps and formats. A failure in one pass
// leaves the result of the one before, so each address still gets a line, in stack order.
QStringList symbolicatedStack(const std::vector<void *> &stack, const QString &addr2line)
{
    struct Frame {
        QString module;
        quintptr offset = 0;
        QString text;
    };
    std::vector<Frame> frames(stack.size());
    // Frame indexes are grouped by module so that addr2line starts once per module, not once per
    // frame. The indexes also lead each answer back to its frame.
    std::map<QString, std::vector<size_t>> byModule;
    const bool haveTool = QFileInfo(addr2line).isExecutable();
    for (size_t i = 0; i < stack.size(); ++i) {
        // A return address points after its call: step back into the call itself.
        const quintptr address = quintptr(stack[i]) - (i == 0 ? 0 : 1);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(address), &info) && info.dli_fname && *info.dli_fname) {
            QString module = QString::fromLocal8Bit(info.dli_fname);
            // For the main program dladdr may give the name it was started with, which need not be
            // a usable path, so the link to the running executable is read instead.
            if (!module.startsWith(u'/'))
                module = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
            frames[i].module = module;
            // With a load base of 0x7f0000000000, address 0x7f0000001234 is looked up as 0x1234; a
            // fixed-address program is looked up by the address itself.
            frames[i].offset = isPositionIndependent(module) ? address - quintptr(info.dli_fbase) : address;
            if (info.dli_sname)
                frames[i].text = QString::fromLatin1(info.dli_sname);
            if (haveTool)
                byModule[module].push_back(i);
        }
    }
    for (const auto &[module, indexes] : byModule) {
        // -i: an address inside inlined code names the inline chain; the frame's own function is
        // the outermost ("inlined by") entry.
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-p"),
                              QStringLiteral("-i"), QStringLiteral("-e"), module};
        for (size_t i : indexes)
            arguments << QStringLiteral("0x%1").arg(frames[i].offset, 0, 16);
        platform::ProcessOptions options;
        options.timeout = 20;
        const platform::ProcessResult result = platform::runProcess(addr2line, arguments, options);
        // A failed or timed-out run leaves this module's frames with the names dladdr found.
        if (!result.succeeded())
            continue;
        QStringList perAddress;
        for (const QByteArray &raw : result.standardOutput.split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            static const QString inlinedBy = QStringLiteral("(inlined by) ");
            // Each "(inlined by)" line overwrites the entry before it instead of adding one, so
            // the list keeps one entry per address asked for and the outermost function wins.
            if (line.startsWith(inlinedBy) && !perAddress.isEmpty())
                perAddress.last() = line.mid(inlinedBy.size());
            else if (!line.isEmpty())
                perAddress << line;
        }
        for (size_t k = 0; k < indexes.size() && int(k) < perAddress.size(); ++k) {
            const QString &line = perAddress[int(k)];
            if (!line.startsWith(QLatin1String("??")))
                frames[indexes[k]].text = line;
        }
    }
    QStringList out;
    // backtrace_symbols returns one malloc'd block that holds both the array and its strings, so a
    // single free releases it all. It may also return null, hence the test before use below.
    std::unique_ptr<char *, void (*)(void *)> symbols(
        stack.empty() ? nullptr : ::backtrace_symbols(const_cast<void *const *>(stack.data()), int(stack.size())),
        std::free);
    for (size_t i = 0; i < stack.size(); ++i) {
        const Frame &f = frames[i];
        QString text = f.text;
        if (text.isEmpty() && symbols)
            text = QString::fromLocal8Bit(symbols.get()[i]);
        if (text.isEmpty())
            text = QStringLiteral("???");
        const QString module = f.module.isEmpty() ? QString() : QFileInfo(f.module).fileName() + u' ';
        // Prints the address as it was passed in, not the one stepped back for the lookup.
        out << addressText(stack[i]) + QStringLiteral(": ") + module + cutPaths(text);
    }
    return out;
}

// ---- mailto ----

QByteArray mailtoText(const QString &to, const QString &subjectText, const QString &body)
{
    return platform::mime::mailtoText(to, subjectText, body);
}

QUrl mailtoURL(const QString &to, const QString &subjectText, const QString &body)
{
    // The text is already percent-encoded, so it is parsed as encoded; StrictMode makes a
    // malformed text an invalid URL rather than repairing it.
    return QUrl::fromEncoded(mailtoText(to, subjectText, body), QUrl::StrictMode);
}

// ---- crash log ----

QString crashLogPath()
{
    return platform::paths::logsFolder() + QStringLiteral("/Vellowick Library.crash.log");
}

namespace {

// Static storage, so the handler needs no allocation to know the path. It is written once by the
// installer and only read by the handler.
char g_crashLogPath[4096];
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(int fd, const char *text)
{
    size_t length = std::strlen(text);
    // write() may take only part of the text, so the loop goes on with the rest and stops at the
    // first call that writes nothing or fails.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

// Appends one entry to the log, then raises the signal again. If the log can't be opened the entry
// is skipped, but the process still ends by that signal.
void crashHandler(int signal)
{
    // Only async-signal-safe calls here: the path was prepared at launch, backtrace() already
    // ran once (so its library is loaded), and backtrace_symbols_fd allocates nothing.
    const int fd = ::open(g_crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char number[16];
        int n = 0;
        char digits[16];
        int s = signal;
        // The number is formatted by hand because the printf family isn't async-signal-safe.
        // Digits come out lowest first, so 12 is stored as '2', '1' and reversed below; the limit
        // of 15 leaves room for the terminator.
        do {
            digits[n++] = char('0' + s % 10);
            s /= 10;
        } while (s > 0 && n < 15);
        for (int k = 0; k < n; ++k)
            number[k] = digits[n - 1 - k];
        number[n] = 0;
        writeText(fd, "Vellowick Library crashed with signal ");
        writeText(fd, number);
        writeText(fd, "\n");
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        writeText(fd, "\n");
        ::close(fd);
    }
    // SA_RESETHAND put the default action back: the signal ends the process as it would have.
    ::raise(signal);
}

}  // namespace

// The order matters: path, folder and the first backtrace() must be ready before any handler is
// installed, since the handler can't safely do that work itself.
void installCrashLogHandlers()
{
    const QByteArray path = QFile::encodeName(crashLogPath());
    // A path that doesn't fit with its terminator leaves the handlers uninstalled, so crashes then
    // take their default course without a log.
    if (path.size() >= int(sizeof g_crashLogPath))
        return;
    QDir().mkpath(QFileInfo(crashLogPath()).absolutePath());
    std::memcpy(g_crashLogPath, path.constData(), size_t(path.size()) + 1);
    void *warm[2];
    ::backtrace(warm, 2);
    struct sigaction action {};
    action.sa_handler = crashHandler;
    // SA_NODEFER leaves the signal unblocked inside the handler, so the final raise takes effect
    // at once. With SA_RESETHAND, a second fault of the same kind inside the handler ends the
    // process instead of looping.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int s : kCrashSignals)
        ::sigaction(s, &action, nullptr);
}

// A missing log and an empty one both give an empty string. At most 4 MiB are read.
QString readCrashLog()
{
    QFile f(crashLogPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4 << 20));
}

void rotateCrashLog()
{
    const QString path = crashLogPath();
    // Without a current log, the older "~" copy is left in place.
    if (!QFile::exists(path))
        return;
    const QString aside = path + u'~';
    // QFile::rename doesn't overwrite an existing file, so the older copy has to go first.
    QFile::remove(aside);
    QFile::rename(path, aside);
}

// Removes only the current log; a copy set aside with "~" stays.
void deleteCrashLog()
{
    QFile::remove(crashLogPath());
}

QString saveReport(const QString &text)
{
    const QString folder = platform::paths::logsFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Vellowick Library Bug Report.txt");
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    // The mode given to open counts only when the file is created, so the old report is unlinked
    // first and O_EXCL insists on a new file. If something still stands at that name, the open
    // fails and the answer is empty.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    const QByteArray bytes = text.toUtf8();
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    // close() stands first so that it runs even after a failed write, and its own failure also
    // counts, since some write errors are reported only there.
    ok = ::close(fd) == 0 && ok;
    return ok ? path : QString();
}

}  // namespace bugreport
