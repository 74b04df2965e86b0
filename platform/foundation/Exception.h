#pragma once

// The program's error channel: exceptions with a name, a reason, user info and the stack at
// the point they were made. Caught at operation boundaries; whatever escapes reaches the guard.

#include "platform/foundation/Value.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <string>

namespace platform {

class Exception : public std::exception {
public:
    Exception(QString name, QString reason, Dictionary userInfo = {});

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const Dictionary &userInfo() const { return m_userInfo; }
    // Return addresses at construction, innermost first.
    const std::vector<void *> &stack() const { return m_stack; }
    // The stack as symbol lines, resolved on demand.
    QStringList symbolicatedStack() const;

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    Dictionary m_userInfo;
    std::vector<void *> m_stack;
    std::string m_what;
};

// Names used across the program.
inline const QString InternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
inline const QString InvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
inline const QString RangeException = QStringLiteral("NSRangeException");
inline const QString UndefinedKeyException = QStringLiteral("NSUnknownKeyException");
inline const QString GenericException = QStringLiteral("NSGenericException");

// A broken invariant: an internal-inconsistency exception naming the file and line.
[[noreturn]] void raiseInternalInconsistency(const char *file, int line, const QString &text);
// "Method -%@ in class %@ is abstract" (or "+" for class methods).
[[noreturn]] void raiseAbstractMethod(const QString &method, const QString &className, bool classMethod = false);

// Every entry from Qt into the program's code runs through guarded(): an exception that nobody
// caught goes to the uncaught-exception handler instead of crossing a Qt frame.
using UncaughtExceptionHandler = std::function<void(const Exception &)>;
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler);
// Hands an exception to the installed handler (logs it when none is installed).
void reportUncaughtException(const Exception &e);
// Runs fn; an Exception or std::exception it throws is reported, never rethrown.
// Answers false when fn threw.
bool guarded(const std::function<void()> &fn);

// Installs a std::terminate handler for whatever escapes outside Qt and the guard: it logs the
// exception (name, reason and stack for an Exception) before the program aborts. Idempotent.
void installTerminateHandler();

// Wraps any other std::exception as an Exception with the name "std::exception".
Exception exceptionFromStd(const std::exception &e);

}  // namespace platform

#define VQ_ASSERT(condition, text)                                                            \
    do {                                                                                      \
        if (!(condition))                                                                     \
            ::platform::raiseInternalInconsistency(__FILE__, __LINE__, QStringLiteral(text)); \
    } while (0)
