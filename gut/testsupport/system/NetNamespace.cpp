/*
 * Moves threads into fresh network namespaces and readies the loopback interface there.
 * EnterNetNamespace moves the calling thread, RunInNetNamespace does so on a worker it joins, and
 * PeerNamespace keeps a thread inside to run steps handed over through its State. These paths
 * compare namespace inodes around unshare, then call SetUpLoopback. Errors travel as text, with an
 * empty string for success. ReceiveBufferErrors reads a counter of the namespace the calling
 * thread is in.
 */
#include "testsupport/system/NetNamespace.h"
#include "system/qorlib/thread_safety.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Reads errno, so call it before anything else can change that.
std::string Failure(char const* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool NamespaceInode(ino_t& inode)
{
    struct stat st {};
    // Goes through thread-self because unshare moves a single thread: /proc/self would show the
    // main thread's namespace, which may be another one.
    if (::stat("/proc/thread-self/ns/net", &st) != 0)
        return false;
    inode = st.st_ino;
    return true;
}

std::string AddRoute(int fd, char const* cidr)
{
    std::string text(cidr);
    auto slash = text.find('/');
    if (slash == std::string::npos)
        return std::string("bad route ") + cidr;
    int bits = std::stoi(text.substr(slash + 1));
    in_addr_t net = ::inet_addr(text.substr(0, slash).c_str());
    in_addr_t mask = bits == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - bits));

    rtentry route{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    auto* genmask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = net & mask;
    genmask->sin_family = AF_INET;
    genmask->sin_addr.s_addr = mask;
    route.rt_flags = RTF_UP;
    char device[] = "lo";
    route.rt_dev = device;
    if (::ioctl(fd, SIOCADDRT, &route) != 0)
        return Failure((std::string("route ") + cidr).c_str());
    return {};
}

// Brings lo up with multicast and adds the routes; runs inside the new namespace only.
std::string SetUpLoopback(std::initializer_list<char const*> routes)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure("socket");
    std::string error;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first because SIOCSIFFLAGS replaces the whole set. The interface
    // must be up before the routes, which the kernel refuses on a device that is down.
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = Failure("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags |= IFF_UP | IFF_RUNNING | IFF_MULTICAST;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = Failure("SIOCSIFFLAGS lo");
    }
    if (error.empty())
        error = AddRoute(fd, "224.0.0.0/4");
    // The first error stops further additions and is the one returned.
    for (char const* r : routes)
        if (error.empty())
            error = AddRoute(fd, r);
    ::close(fd);
    return error;
}

} // namespace

std::string EnterNetNamespace(std::initializer_list<char const*> extraRoutes)
{
    ino_t outside = 0;
    if (!NamespaceInode(outside))
        return Failure("cannot read the network namespace");
    // The namespace is per thread: only this thread and those it starts enter it.
    if (::unshare(CLONE_NEWNET) != 0)
        return Failure("unshare(CLONE_NEWNET)");
    ino_t inside = 0;
    if (!NamespaceInode(inside) || inside == outside)
        return "not in a new network namespace";
    return SetUpLoopback(extraRoutes);
}

std::string RunInNetNamespace(std::function<void()> const& body, std::initializer_list<char const*> extraRoutes)
{
    std::string error;
    std::thread worker([&] {
        error = EnterNetNamespace(extraRoutes);
        if (error.empty())
            body();
    });
    // The join also makes the worker's write to error visible here, so it needs no lock.
    worker.join();
    return error;
}

} // namespace testsupport

#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>

namespace testsupport {

// The lock guards the flags, the step and the result. One condition variable serves both
// directions, hence notify_all and a predicate on each wait. A non-null step is pending or
// running; null means its result is ready.
struct PeerNamespace::State {
    qor::checked_mutex lock;
    std::condition_variable changed;
    bool ready = false;
    bool ending = false;
    std::function<std::string()> const* step = nullptr;
    std::string result;
    std::thread thread;
};

PeerNamespace::PeerNamespace() : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    ino_t outside = 0;
    if (!NamespaceInode(outside)) {
        m_error = Failure("cannot read the network namespace");
        return;
    }
    s.thread = std::thread([this, &s, outside] {
        std::string error;
        if (::unshare(CLONE_NEWNET) != 0) {
            error = Failure("unshare(CLONE_NEWNET)");
        } else {
            ino_t inside = 0;
            if (!NamespaceInode(inside) || inside == outside)
                error = "not in a new network namespace";
            else
                error = SetUpLoopback({});
        }
        qor::checked_lock hold(s.lock);
        // Error and thread id are stored before ready is set, and the constructor waits for ready,
        // so later readers need no lock. With an error the loop below is skipped and the thread
        // ends.
        m_error = error;
        m_tid = static_cast<int>(::syscall(SYS_gettid));
        s.ready = true;
        s.changed.notify_all();
        while (error.empty()) {
            s.changed.wait(hold.native(), [&] { return s.ending || s.step; });
            if (s.step) {
                auto const* step = s.step;
                // Unlocked while the step runs. The pointer stays valid because Run does not
                // return until step is null again.
                hold.unlock();
                std::string result = (*step)();
                hold.lock();
                s.result = std::move(result);
                s.step = nullptr;
                s.changed.notify_all();
                continue;
            }
            break;
        }
    });
    qor::checked_lock hold(s.lock);
    s.changed.wait(hold.native(), [&] { return s.ready; });
}

PeerNamespace::~PeerNamespace()
{
    {
        qor::checked_lock hold(m_state->lock);
        // Set under the lock, so the worker cannot miss it between testing its predicate and going
        // to sleep.
        m_state->ending = true;
    }
    m_state->changed.notify_all();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

// Returns early on an error, as no thread would be left to take the step. There is one slot for
// step and result, so calls must not overlap, and a step must not call Run itself: the holding
// thread would wait for its own end.
std::string PeerNamespace::Run(std::function<std::string()> const& step)
{
    if (!m_error.empty())
        return m_error;
    State& s = *m_state;
    qor::checked_lock hold(s.lock);
    s.step = &step;
    s.changed.notify_all();
    s.changed.wait(hold.native(), [&] { return s.step == nullptr; });
    return s.result;
}

long ReceiveBufferErrors()
{
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string header;
    std::string values;
    // The file comes in pairs of lines, names above values, both with the same prefix. Reading
    // both word by word keeps them aligned: "Udp: InDatagrams RcvbufErrors" over "Udp: 7 2" gives
    // 2.
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Udp:", 0) != 0)
            continue;
        std::istringstream names(header);
        std::istringstream numbers(values);
        std::string name;
        std::string number;
        while (names >> name && numbers >> number)
            if (name == "RcvbufErrors")
                return std::stol(number);
    }
    return -1;
}

} // namespace testsupport
