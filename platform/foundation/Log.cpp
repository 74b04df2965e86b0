#include "platform/foundation/Log.h"

#include "platform/foundation/Format.h"

#include <QDebug>

namespace platform {

// Minimal form; the syslog writer and capture replace it.
void logv(const QString &fmt, const std::vector<Value> &args)
{
    qWarning().noquote() << format(fmt, args);
}

void log(const QString &fmt, std::initializer_list<Value> args)
{
    logv(fmt, std::vector<Value>(args));
}

void setLogSink(LogSink) {}

}  // namespace platform
