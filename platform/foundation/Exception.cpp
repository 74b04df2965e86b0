#include "platform/foundation/Exception.h"

#include "platform/foundation/Log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

Exception::Exception(QString name, QString reason, Dictionary userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo))
{
    void *frames[64];
    int n = ::backtrace(frames, 64);
    // Skip this constructor's own frame.
    m_stack.assign(frames + (n > 1 ? 1 : 0), frames + n);
    m_what = (m_name + QStringLiteral(": ") + m_reason).toStdString();
}

QStringList Exception::symbolicatedStack() const
{
    QStringList lines;
    if (m_stack.empty())
        return lines;
    std::unique_ptr<char *, void (*)(void *)> symbols(
        ::backtrace_symbols(const_cast<void *const *>(m_stack.data()), int(m_stack.size())), std::free);
    for (size_t i = 0; i < m_stack.size(); ++i) {
        QString line = symbols ? QString::fromLocal8Bit(symbols.get()[i]) : QString();
        // "binary(mangled+0x12) [0x...]": demangle the middle when we can.
        int open = line.indexOf(u'('), plus = line.indexOf(u'+', open);
        if (open >= 0 && plus > open + 1) {
            QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            std::unique_ptr<char, void (*)(void *)> demangled(
                abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), std::free);
            if (status == 0 && demangled)
                line = line.left(open + 1) + QString::fromUtf8(demangled.get()) + line.mid(plus);
        }
        lines << QStringLiteral("%1 %2").arg(i, -3).arg(line);
    }
    return lines;
}

void raiseInternalInconsistency(const char *file, int line, const QString &text)
{
    throw Exception(InternalInconsistencyException,
                    QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(file)).arg(line).arg(text));
}

void raiseAbstractMethod(const QString &method, const QString &className, bool classMethod)
{
    throw Exception(InternalInconsistencyException,
                    QStringLiteral("Method %1%2 in class %3 is abstract")
                        .arg(QChar(classMethod ? u'+' : u'-'))
                        .arg(method, className));
}

static std::mutex &handlerMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

static UncaughtExceptionHandler &handlerSlot()
{
    static auto *h = new UncaughtExceptionHandler;
    return *h;
}

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

void reportUncaughtException(const Exception &e)
{
    UncaughtExceptionHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        try {
            handler(e);
            return;
        } catch (...) {
            // A failing handler must not take the program down with it; fall through to the log.
        }
    }
    log("Uncaught exception %@: %@", {Value(e.name()), Value(e.reason())});
}

Exception exceptionFromStd(const std::exception &e)
{
    return Exception(QStringLiteral("std::exception"), QString::fromUtf8(e.what()));
}

bool guarded(const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const Exception &e) {
        reportUncaughtException(e);
    } catch (const std::exception &e) {
        reportUncaughtException(exceptionFromStd(e));
    } catch (...) {
        reportUncaughtException(Exception(GenericException, QStringLiteral("unknown exception")));
    }
    return false;
}

}  // namespace platform

// ---- the terminate handler ----

namespace platform {

static std::terminate_handler &previousTerminateHandler()
{
    static auto *h = new std::terminate_handler(nullptr);
    return *h;
}

static void logAndTerminate()
{
    // Runs once; a second terminate from inside the logging goes straight to abort.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        try {
            if (std::exception_ptr escaping = std::current_exception()) {
                try {
                    std::rethrow_exception(escaping);
                } catch (const Exception &e) {
                    log("Terminating after an uncaught exception %@: %@", {Value(e.name()), Value(e.reason())});
                    for (const QString &frame : e.symbolicatedStack())
                        log("%@", {Value(frame)});
                } catch (const std::exception &e) {
                    log("Terminating after an uncaught exception %@: %@",
                        {Value("std::exception"), Value(QString::fromUtf8(e.what()))});
                } catch (...) {
                    log("Terminating after an uncaught exception of unknown type");
                }
            } else {
                log("Terminating without an active exception");
            }
        } catch (...) {
        }
    }
    if (std::terminate_handler previous = previousTerminateHandler())
        previous();
    std::abort();
}

void installTerminateHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::terminate_handler previous = std::set_terminate(logAndTerminate);
        if (previous != logAndTerminate)
            previousTerminateHandler() = previous;
    });
}

}  // namespace platform
