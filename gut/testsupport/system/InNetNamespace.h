#pragma once

// Include from a test source: the macro skips the test where it cannot run.

#include "testsupport/system/NetNamespace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

// Runs the body (a callable, with routes as RunInNetNamespace takes them) in
// a network namespace of its own; skips the test without root or namespaces.
#define GUT_RUN_IN_NET_NAMESPACE(...)                                                                                  \
    do {                                                                                                               \
        if (::geteuid() != 0)                                                                                          \
            GTEST_SKIP() << "needs root to create network namespaces";                                                 \
        std::string const gut_namespace_error_ = ::testsupport::RunInNetNamespace(__VA_ARGS__);                        \
        if (!gut_namespace_error_.empty())                                                                             \
            GTEST_SKIP() << "no network namespace: " << gut_namespace_error_;                                          \
    } while (false)
