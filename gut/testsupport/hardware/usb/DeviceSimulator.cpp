#include "testsupport/hardware/usb/DeviceSimulator.h"

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/devicechange/DeviceChange.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/BlockedReads.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

std::atomic<DeviceSimulator*> s_active{nullptr};

[[noreturn]] void Fail(std::string const& what)
{
    throw std::runtime_error("device simulator: " + what + ": " + std::strerror(errno));
}

bool Elapsed(std::chrono::steady_clock::time_point start, unsigned int ms)
{
    return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ms);
}

} // namespace

SimulatedNode::SimulatedNode(DeviceSimulator& simulator, std::string name, std::string path)
    : m_simulator(simulator), m_name(std::move(name)), m_path(std::move(path))
{}

SimulatedNode::~SimulatedNode()
{
    if (m_linked)
        ::unlink(m_path.c_str());
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool SimulatedNode::IsOpenOnThisNode(int descriptor) const
{
    // Looked at from outside, through /proc, not used: the descriptor is
    // another thread's, which may close it meanwhile.
    struct stat status {};
    return descriptor != m_slave && ::stat(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), &status) == 0 &&
           S_ISCHR(status.st_mode) && status.st_rdev == m_device;
}

bool SimulatedNode::Report(std::vector<std::uint8_t> const& bytes, unsigned int timeoutMs)
{
    qor::checked_lock one(m_reportLock);
    {
        qor::checked_lock hold(m_masterLock);
        int const master = m_master.load();
        if (master < 0)
            return false;
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t const n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
    }
    // Polling the slave moves pending input into the line discipline first,
    // so no input also means nothing still on its way.
    auto const start = std::chrono::steady_clock::now();
    for (;;) {
        pollfd unread{m_slave, POLLIN, 0};
        if (::poll(&unread, 1, 0) == 0)
            return true;
        if (Elapsed(start, timeoutMs)) {
            tcflush(m_slave, TCIFLUSH);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

std::vector<std::uint8_t> SimulatedNode::ReadOutput(std::size_t count, unsigned int timeoutMs)
{
    std::vector<std::uint8_t> out;
    auto const start = std::chrono::steady_clock::now();
    while (out.size() < count) {
        auto const left = std::chrono::milliseconds(timeoutMs) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     std::chrono::steady_clock::now() - start);
        if (left.count() <= 0)
            break;
        // In slices, so that a hang-up waits at most one for the descriptor.
        qor::checked_lock hold(m_masterLock);
        int const master = m_master.load();
        if (master < 0)
            break;
        pollfd ready{master, POLLIN, 0};
        int const polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 10)));
        if (polled < 0)
            break;
        if (polled == 0)
            continue;
        std::uint8_t buffer[4096];
        ssize_t const n = ::read(master, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void SimulatedNode::Interrupt()
{
    for (pid_t const thread : ThreadsBlockedInRead([this](int fd) { return IsOpenOnThisNode(fd); }))
        InterruptThread(thread);
}

std::size_t SimulatedNode::OpenCount() const
{
    return OpenDescriptors([this](int fd) { return IsOpenOnThisNode(fd); }).size();
}

bool SimulatedNode::WaitUntilRead(unsigned int timeoutMs) const
{
    return WaitForBlockedRead([this](int fd) { return IsOpenOnThisNode(fd); }, timeoutMs);
}

void SimulatedNode::HangUp()
{
    {
        qor::checked_lock hold(m_lock);
        if (m_hungUp)
            return;
        m_hungUp = true;
    }
    // Closing the master hangs the terminal up.
    {
        qor::checked_lock hold(m_masterLock);
        ::close(m_master.exchange(-1));
    }
    WaitForNoBlockedRead([this](int fd) { return IsOpenOnThisNode(fd); }, 2000);
}

void SimulatedNode::Unlink()
{
    qor::checked_lock hold(m_simulator.m_lock);
    if (m_linked && ::unlink(m_path.c_str()) != 0)
        Fail("unlink " + m_path);
    m_linked = false;
}

void SimulatedNode::Unplug()
{
    HangUp();
    Unlink();
}

void SimulatedNode::Unlock()
{
    if (unlockpt(m_master) != 0)
        Fail("unlockpt");
    char const* slave = ptsname(m_master);
    m_slave = ::open(slave, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        Fail(std::string("open ") + slave);
}

void SimulatedNode::SetIdentity(DeviceIdentity const& identity)
{
    qor::checked_lock hold(m_lock);
    std::memcpy(m_info.data() + Hardware::DeviceInfoProductIdOffset, &identity.productId, sizeof identity.productId);
    std::memcpy(m_info.data() + Hardware::DeviceInfoSerialOffset, &identity.serialNumber, sizeof identity.serialNumber);
    m_version = identity.version;
}

void SimulatedNode::SetInfoRecord(std::array<std::uint8_t, 16> const& record)
{
    qor::checked_lock hold(m_lock);
    m_info = record;
}

void SimulatedNode::SetAnswer(std::uint32_t code, std::vector<std::uint8_t> const& bytes)
{
    qor::checked_lock hold(m_lock);
    m_answers[code] = bytes;
}

void SimulatedNode::FailRequest(std::uint32_t code, int error)
{
    qor::checked_lock hold(m_lock);
    if (error)
        m_failures[code] = error;
    else
        m_failures.erase(code);
}

void SimulatedNode::SetCancelHangsUp(bool hangsUp)
{
    qor::checked_lock hold(m_lock);
    m_cancelHangsUp = hangsUp;
}

std::vector<DeviceRequest> SimulatedNode::Requests() const
{
    qor::checked_lock hold(m_lock);
    return m_requests;
}

std::size_t SimulatedNode::CountRequests(std::uint32_t code) const
{
    qor::checked_lock hold(m_lock);
    std::size_t n = 0;
    for (DeviceRequest const& request : m_requests)
        n += request.code == code;
    return n;
}

int SimulatedNode::Answer(std::uint32_t code, void* argument)
{
    DeviceSimulator::Sizes sizes;
    bool const known = m_simulator.FindSizes(code, sizes);
    bool interrupt = false;
    bool hangUp = false;
    {
        qor::checked_lock hold(m_lock);
        DeviceRequest request;
        request.code = code;
        request.argument = argument;
        if (known && argument && sizes.input) {
            auto const* in = static_cast<std::uint8_t const*>(argument);
            request.input.assign(in, in + sizes.input);
        }
        m_requests.push_back(std::move(request));

        auto const failure = m_failures.find(code);
        int const error = !known ? ENOTTY : m_hungUp ? EIO : failure != m_failures.end() ? failure->second : 0;
        if (error) {
            errno = error;
            return -1;
        }
        if (code == Hardware::PanelRequest::Cancel) {
            (m_cancelHangsUp ? hangUp : interrupt) = true;
        } else if (sizes.output && sizes.input == 0 && argument) {
            std::vector<std::uint8_t> answer(sizes.output, 0);
            if (code == Hardware::PanelRequest::DeviceInfo)
                std::memcpy(answer.data(), m_info.data(), m_info.size());
            else if (code == Hardware::PanelRequest::Version)
                std::memcpy(answer.data(), m_version.data(), m_version.size());
            else if (auto const a = m_answers.find(code); a != m_answers.end())
                std::memcpy(answer.data(), a->second.data(), std::min(a->second.size(), answer.size()));
            std::memcpy(argument, answer.data(), answer.size());
        } else if (sizes.output && argument) {
            // One buffer both ways: the answer, when one is set, goes over the input.
            if (auto const a = m_answers.find(code); a != m_answers.end())
                std::memcpy(argument, a->second.data(), std::min(a->second.size(), sizes.output));
        }
    }
    if (interrupt)
        Interrupt();
    if (hangUp)
        HangUp();
    return 0;
}

DeviceSimulator::DeviceSimulator() : m_directory(m_root.Path() + "/dev/"), m_prefix(m_root.Path())
{
    if (::mkdir(m_directory.c_str(), 0755) != 0)
        Fail("mkdir " + m_directory);
    DeviceSimulator* expected = nullptr;
    if (!s_active.compare_exchange_strong(expected, this))
        throw std::logic_error("device simulator: one at a time");
    m_previousIoctl = Hardware::SetIoctlFunction(&DeviceSimulator::Ioctl);
    // A session leader without a terminal would take the first node it opens
    // as its controlling terminal, and its hang-up would end the test.
    if (getsid(0) == getpid()) {
        m_ignoresHangUp = true;
        signal(SIGHUP, SIG_IGN);
    }
}

DeviceSimulator::~DeviceSimulator()
{
    Hardware::WidgetManager::Cleanup();
    Hardware::DeviceChangeCleanup();
    Hardware::SetIoctlFunction(m_previousIoctl);
    {
        qor::checked_lock hold(m_lock);
        m_nodes.clear();
    }
    if (m_ignoresHangUp)
        signal(SIGHUP, SIG_DFL);
    s_active.store(nullptr);
}

SimulatedNode& DeviceSimulator::Plug(void const* classKey, int index, NodeOptions const& options)
{
    char name[64];
    std::snprintf(name, sizeof name, Hardware::WidgetFormatString(classKey).c_str(), index);
    return PlugNamed(name, options);
}

SimulatedNode& DeviceSimulator::Plug(void const* classKey, int index, DeviceIdentity const& identity)
{
    NodeOptions options;
    options.identity = identity;
    return Plug(classKey, index, options);
}

SimulatedNode& DeviceSimulator::PlugNamed(std::string const& name, NodeOptions const& options)
{
    std::unique_ptr<SimulatedNode> node(new SimulatedNode(*this, name, m_directory + name));
    node->m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (node->m_master < 0)
        Fail("posix_openpt");
    if (grantpt(node->m_master) != 0)
        Fail("grantpt");
    // Raw mode, set through the master: reports pass unchanged and are not echoed.
    termios mode{};
    if (tcgetattr(node->m_master, &mode) != 0)
        Fail("tcgetattr");
    cfmakeraw(&mode);
    if (tcsetattr(node->m_master, TCSANOW, &mode) != 0)
        Fail("tcsetattr");
    char const* slave = ptsname(node->m_master);
    if (!slave)
        Fail("ptsname");
    struct stat status {};
    if (::stat(slave, &status) != 0)
        Fail(std::string("stat ") + slave);
    node->m_device = status.st_rdev;
    if (!options.locked)
        node->Unlock();
    node->SetIdentity(options.identity);

    qor::checked_lock hold(m_lock);
    // The link appears whole, so the watch never sees a half-made node.
    if (::symlink(slave, node->m_path.c_str()) != 0)
        Fail("symlink " + node->m_path);
    node->m_linked = true;
    m_nodes.push_back(std::move(node));
    return *m_nodes.back();
}

void DeviceSimulator::CreateFile(std::string const& name) const
{
    std::ofstream(m_directory + name).put('\n');
}

void DeviceSimulator::RemoveFile(std::string const& name) const
{
    ::unlink((m_directory + name).c_str());
}

void DeviceSimulator::DefineRequest(std::uint32_t code, std::size_t inputLength, std::size_t outputLength)
{
    qor::checked_lock hold(m_lock);
    m_sizes[code] = Sizes{inputLength, outputLength};
}

bool DeviceSimulator::FindSizes(std::uint32_t code, Sizes& sizes) const
{
    switch (code) {
    case Hardware::PanelRequest::DeviceInfo:
        sizes = {0, Hardware::DeviceInfoSize};
        return true;
    case Hardware::PanelRequest::Version:
        sizes = {0, Hardware::VersionSize};
        return true;
    case Hardware::PanelRequest::Beacon:
    case Hardware::PanelRequest::Cancel:
        sizes = {0, 0};
        return true;
    default:
        break;
    }
    qor::checked_lock hold(m_lock);
    auto const found = m_sizes.find(code);
    if (found == m_sizes.end())
        return false;
    sizes = found->second;
    return true;
}

int DeviceSimulator::Ioctl(int descriptor, unsigned long request, void* argument)
{
    DeviceSimulator* simulator = s_active.load();
    SimulatedNode* node = nullptr;
    if (simulator) {
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode)) {
            qor::checked_lock hold(simulator->m_lock);
            // The newest node of the terminal: the system reuses the numbers
            // of terminals that nobody holds any more.
            for (auto const& candidate : simulator->m_nodes)
                if (candidate->m_device == status.st_rdev)
                    node = candidate.get();
        }
    }
    // Descriptors of no simulated node get the system's answer.
    if (!node)
        return ::ioctl(descriptor, request, argument);
    return node->Answer(static_cast<std::uint32_t>(request), argument);
}

} // namespace testsupport
