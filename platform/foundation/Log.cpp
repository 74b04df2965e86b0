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
    return formatQuietly(fmt, args, nullptr, escapeControlCharacters);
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
    writeLine(formatQuietly(fmt, args, &missing, escapeControlCharacters));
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
