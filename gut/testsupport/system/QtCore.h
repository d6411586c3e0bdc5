#pragma once

// Header-only: include from tests and benchmarks that link Qt Core.

#include "system/qorlib/thread_safety.h"

#include <QCoreApplication>

#include <memory>
#include <mutex>

namespace testsupport {

namespace detail {

// Qt keeps a reference to the count and reads the names for the core's life.
inline int& QtCoreArgc()
{
    static int argc = 1;
    return argc;
}

inline char** QtCoreArgv()
{
    static char name[] = "gut-test";
    static char* argv[] = {name, nullptr};
    return argv;
}

} // namespace detail

// The process's QCoreApplication, made on first use and kept to the exit: a
// Qt thread runs its event loop only when one exists. Made again when the
// one there was a scoped core that has ended since.
inline void EnsureQtCore()
{
    static qor::checked_mutex lock;
    qor::checked_lock const hold(lock);
    if (!QCoreApplication::instance())
        new QCoreApplication(detail::QtCoreArgc(), detail::QtCoreArgv());
}

// A QCoreApplication for one scope, made where none exists, for the tests of
// a program in which a later test must find the process without one (the
// system's own Qt core thread makes its core, and a core on the main thread
// holds glib's default context, which that thread's core would wait for).
class ScopedQtCore {
public:
    ScopedQtCore()
        : m_core(QCoreApplication::instance()
                     ? nullptr
                     : std::make_unique<QCoreApplication>(detail::QtCoreArgc(), detail::QtCoreArgv()))
    {}
    ScopedQtCore(ScopedQtCore const&) = delete;
    ScopedQtCore& operator=(ScopedQtCore const&) = delete;

private:
    std::unique_ptr<QCoreApplication> m_core;
};

} // namespace testsupport
