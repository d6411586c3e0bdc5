#pragma once

// Header-only: include from tests and benchmarks that link Qt Core.

#include <QCoreApplication>

namespace testsupport {

// The process's QCoreApplication, made once on first use: a Qt thread runs
// its event loop only when one exists.
inline void EnsureQtCore()
{
    static int argc = 1;
    static char name[] = "gut-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const core = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)core;
}

} // namespace testsupport
