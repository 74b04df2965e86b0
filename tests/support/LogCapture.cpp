#include "support/LogCapture.h"

#include "support/TestHooks.h"

#include "platform/foundation/Log.h"

#include <mutex>

namespace vltest {

namespace {

struct Capture {
    std::mutex mutex;
    QStringList lines;
};

Capture &capture()
{
    static auto *c = new Capture;
    return *c;
}

void append(const QString &line)
{
    std::lock_guard<std::mutex> lock(capture().mutex);
    capture().lines.append(line);
}

const bool registered = registerTestHook({
    [] {
        clearCapturedLog();
        platform::setLogSink(append);
    },
    [] {
        platform::setLogSink(nullptr);
        clearCapturedLog();
    },
});

}  // namespace

QStringList capturedLog()
{
    std::lock_guard<std::mutex> lock(capture().mutex);
    return capture().lines;
}

QStringList takeCapturedLog()
{
    std::lock_guard<std::mutex> lock(capture().mutex);
    QStringList lines;
    lines.swap(capture().lines);
    return lines;
}

void clearCapturedLog()
{
    std::lock_guard<std::mutex> lock(capture().mutex);
    capture().lines.clear();
}

bool capturedLogContains(const QString &text)
{
    std::lock_guard<std::mutex> lock(capture().mutex);
    for (const QString &line : capture().lines)
        if (line.contains(text))
            return true;
    return false;
}

}  // namespace vltest
