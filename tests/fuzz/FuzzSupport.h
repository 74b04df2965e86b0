// What the fuzz targets share: their own checks, and quiet logs.
#pragma once

#include "platform/foundation/Log.h"

#include <QString>
#include <QtGlobal>

namespace vlfuzz {

// A broken expectation stops the run as a crash does, so libFuzzer keeps the input.
inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Hostile input is logged about at nearly every step; the logs would drown the fuzzer's own
// output and slow it. Called at each input, it silences once per process.
inline void silenceLogs()
{
    static const bool silenced = [] {
        platform::setLogSink([](const QString &) {});
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)silenced;
}

}  // namespace vlfuzz
