#pragma once

// Child processes: an absolute program path and an argument list, never a shell, so no text of
// an argument can change what runs. Waits with a timeout and reports how the child ended.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct ProcessResult {
    // False when nothing ran: a relative program, or one that could not be started.
    bool started = false;
    // The child outlived the timeout and was killed.
    bool timedOut = false;
    // The child ended by a signal (a kill after the timeout included).
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Why it failed, for the log; empty on success.
    QString errorText;

    // Ran, ended on its own and answered exit status 0.
    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
};

struct ProcessOptions {
    // Seconds; the child is killed after it.
    double timeout = 30;
    // Written to the child's standard input, which is then closed.
    QByteArray standardInput;
    // Empty: the current folder.
    QString workingDirectory;
};

// Runs program (an absolute path) with arguments and waits for it. Blocks the calling thread.
ProcessResult runProcess(const QString &program, const QStringList &arguments, const ProcessOptions &options = {});

}  // namespace platform
