#include "platform/foundation/Log.h"

#include "platform/foundation/Format.h"

#include <syslog.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

bool isEscapedCharacter(char16_t c)
{
    // C0 controls, DEL, C1 controls (NEL among them) and the Unicode line and paragraph separators.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (isEscapedCharacter(c.unicode()))
            return true;
    return false;
}

struct SinkState {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;
};

SinkState &sinkState()
{
    static auto *s = new SinkState;
    return *s;
}

void writeToSyslog(const QString &line)
{
    static std::once_flag opened;
    std::call_once(opened, [] {
        // openlog keeps the pointer, so the identity is a literal.
        ::openlog("Vellowick Library", LOG_PID, LOG_USER);
    });
    const QByteArray utf8 = line.toUtf8();
    ::syslog(LOG_USER | LOG_NOTICE, "%s", utf8.constData());
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isConversion(QChar c)
{
    switch (c.unicode()) {
    case u'@':
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': case u'D': case u'U': case u'O':
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
    case u's': case u'S': case u'c': case u'C':
        return true;
    default:
        return false;
    }
}

bool isLengthModifier(QChar c)
{
    switch (c.unicode()) {
    case u'h': case u'l': case u'q': case u'z': case u't': case u'j': case u'L':
        return true;
    default:
        return false;
    }
}

// Formats one conversion at a time: the format's own text is copied as it is, and only what a
// conversion produced is escaped, whatever its kind (a %c of a line feed included). The split
// follows the formatter's grammar; each conversion itself is left to the formatter.
QString formatEscaped(const QString &fmt, const std::vector<Value> &args, bool *missing)
{
    QString out;
    out.reserve(fmt.size() + 16);
    size_t nextArgument = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype percent = fmt.indexOf(u'%', i);
        if (percent < 0)
            percent = n;
        out += QStringView(fmt).mid(i, percent - i);
        i = percent;
        if (i >= n)
            break;
        const qsizetype start = i++;
        if (i < n && fmt.at(i) == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        long position = -1;
        qsizetype specStart = i;
        if (i < n && isDigit(fmt.at(i)) && fmt.at(i) != u'0') {
            qsizetype j = i;
            long number = 0;
            while (j < n && isDigit(fmt.at(j))) {
                number = std::min<long>(100000, number * 10 + (fmt.at(j).unicode() - u'0'));
                ++j;
            }
            if (j < n && fmt.at(j) == u'$') {
                position = number;
                i = j + 1;
                specStart = i;
            }
        }
        while (i < n && QStringView(u"-0+ #'").contains(fmt.at(i)))
            ++i;
        while (i < n && isDigit(fmt.at(i)))
            ++i;
        if (i < n && fmt.at(i) == u'.') {
            ++i;
            while (i < n && isDigit(fmt.at(i)))
                ++i;
        }
        while (i < n && isLengthModifier(fmt.at(i)))
            ++i;
        if (i >= n) {
            out += QStringView(fmt).mid(start);
            break;
        }
        const QChar conv = fmt.at(i++);
        if (!isConversion(conv)) {
            out += QStringView(fmt).mid(start, i - start);
            continue;
        }
        const size_t index = position > 0 ? size_t(position - 1) : nextArgument++;
        if (index >= args.size()) {
            *missing = true;
            continue;
        }
        const QString single = u'%' + fmt.mid(specStart, i - specStart);
        out += escapeControlCharacters(formatQuietly(single, {args[index]}));
    }
    return out;
}

}  // namespace

QString escapeControlCharacters(const QString &text)
{
    if (!hasControlCharacter(text))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    static const char hex[] = "0123456789abcdef";
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        if (!isEscapedCharacter(c)) {
            out += qc;
            continue;
        }
        switch (c) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c < 0x100) {
                out += QLatin1String("\\x");
                out += QLatin1Char(hex[(c >> 4) & 0xf]);
                out += QLatin1Char(hex[c & 0xf]);
            } else {
                out += QLatin1String("\\u");
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += QLatin1Char(hex[(c >> shift) & 0xf]);
            }
            break;
        }
    }
    return out;
}

QString formatLogLine(const QString &fmt, const std::vector<Value> &args)
{
    bool missing = false;
    return formatEscaped(fmt, args, &missing);
}

static void writeLine(const QString &line)
{
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard<std::mutex> lock(sinkState().mutex);
        sink = sinkState().sink;
    }
    if (sink && *sink) {
        try {
            (*sink)(line);
            return;
        } catch (...) {
            // A failing sink must not turn a diagnostic into a crash; the line goes to syslog.
        }
    }
    writeToSyslog(line);
}

void logv(const QString &fmt, const std::vector<Value> &args)
{
    bool missing = false;
    writeLine(formatEscaped(fmt, args, &missing));
    // format() reports a missing argument in its own words, with a line of its own that has
    // all its arguments, so this does not recurse.
    if (missing)
        (void)format(fmt, args);
}

void log(const QString &fmt, std::initializer_list<Value> args)
{
    logv(fmt, std::vector<Value>(args));
}

void setLogSink(LogSink sink)
{
    std::shared_ptr<const LogSink> next;
    if (sink)
        next = std::make_shared<const LogSink>(std::move(sink));
    {
        std::lock_guard<std::mutex> lock(sinkState().mutex);
        sinkState().sink.swap(next);
    }
    // The old sink is released here, outside the lock.
}

}  // namespace platform
