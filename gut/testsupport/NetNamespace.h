#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

// Runs `body` on a thread of its own inside a fresh network namespace, so that
// a test can bind, route and send as it likes without touching the machine's
// own network. Inside, the loopback interface is up with multicast on, and
// 224.0.0.0/4 and every route in `extraRoutes` ("10.9.9.0/24") lead through it.
// Sockets opened by the body, and threads it starts, belong to the namespace;
// it disappears with the last of them.
//
// Answers an empty string when the body ran, otherwise why no namespace could
// be made (typically no privilege); the body then did not run.
std::string RunInNetNamespace(std::function<void()> const& body, std::initializer_list<char const*> extraRoutes = {});

} // namespace testsupport
