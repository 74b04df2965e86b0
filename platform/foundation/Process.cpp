#include "platform/foundation/Process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace platform {

ProcessResult runProcess(const QString &program, const QStringList &arguments, const ProcessOptions &options)
{
    ProcessResult result;
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || program.contains(QChar(0))) {
        result.errorText = QStringLiteral("Refusing to run \"%1\": the program must be an absolute path").arg(program);
        return result;
    }
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0))) {
            result.errorText = QStringLiteral("Refusing to run \"%1\": an argument holds a NUL character").arg(program);
            return result;
        }
    }

    const double timeout = std::isfinite(options.timeout) ? std::max(0.0, options.timeout) : 0.0;
    const int timeoutMs = int(std::min(timeout * 1000.0, double(24 * 3600 * 1000)));

    QProcess process;
    // setProgram/setArguments run the file directly (fork and exec), with no shell in between.
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProcessChannelMode(QProcess::SeparateChannels);

    QElapsedTimer clock;
    clock.start();
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(std::max(timeoutMs, 1000))) {
        result.errorText = QStringLiteral("Cannot run \"%1\": %2").arg(program, process.errorString());
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.started = true;
    if (!options.standardInput.isEmpty())
        process.write(options.standardInput);
    process.closeWriteChannel();

    const int remaining = std::max(0, timeoutMs - int(clock.elapsed()));
    if (!process.waitForFinished(remaining) && process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    if (result.timedOut)
        result.errorText = QStringLiteral("\"%1\" did not finish within %2 seconds").arg(program).arg(timeout);
    else if (result.crashed)
        result.errorText = QStringLiteral("\"%1\" ended abnormally").arg(program);
    else if (result.exitCode != 0)
        result.errorText = QStringLiteral("\"%1\" ended with status %2").arg(program).arg(result.exitCode);
    return result;
}

}  // namespace platform
