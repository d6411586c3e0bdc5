#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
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

// Moves the calling thread, and the threads it starts from then on, into a
// fresh network namespace set up as in RunInNetNamespace, for the rest of
// its life: the way for a fixture whose test runs on the main thread. Empty
// when it did, otherwise why not; the thread then stays where it was.
std::string EnterNetNamespace(std::initializer_list<char const*> extraRoutes = {});

// The kernel's count of UDP datagrams dropped for a full receive buffer in
// the calling thread's network namespace; -1 when it cannot be read.
long ReceiveBufferErrors();

// A second network namespace beside the caller's, held by a thread of its
// own for the object's life: the test runs steps on that thread, so that
// the sockets they open and the programs they start belong to it. Inside,
// loopback is up as in RunInNetNamespace.
class PeerNamespace {
public:
    PeerNamespace();
    ~PeerNamespace();
    PeerNamespace(PeerNamespace const&) = delete;
    PeerNamespace& operator=(PeerNamespace const&) = delete;

    // Empty when the namespace stands; otherwise why it could not be made.
    std::string const& Error() const { return m_error; }
    // The kernel id of the holding thread, by which interfaces move in.
    int ThreadId() const { return m_tid; }
    // Runs the step on the holding thread and answers its result.
    std::string Run(std::function<std::string()> const& step);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::string m_error;
    int m_tid = 0;
};

} // namespace testsupport
