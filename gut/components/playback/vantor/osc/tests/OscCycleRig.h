#pragma once

// The controller's thread stepped one cycle at a time by the test, on a
// wall clock the test sets, with a UDP peer of its own on loopback that
// unpacks what the cycles send.

#include "playback/vantor/osc/tests/OscRig.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace osctest {

constexpr Net::HostIp Loopback = 0x7F000001;

// Each sleep of the thread waits until the test grants a cycle.
class Stepper {
public:
    void Sleep(unsigned int milliseconds)
    {
        qor::checked_lock hold(m_lock);
        m_periods.push_back(milliseconds);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait_for(hold.native(), std::chrono::seconds(30),
                           [&]() GUT_REQUIRES(m_lock) { return m_released || m_granted >= m_entered; });
    }
    // Runs n cycles and waits, a bounded time, until the thread sleeps again.
    bool Step(int n = 1)
    {
        qor::checked_lock hold(m_lock);
        m_granted += n;
        m_changed.notify_all();
        return m_changed.wait_for(hold.native(), std::chrono::seconds(20),
                                  [&]() GUT_REQUIRES(m_lock) { return m_entered >= m_granted + 1; });
    }
    // Lets every sleep return at once, so that the thread can end.
    void Release()
    {
        qor::checked_lock hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<unsigned int> Periods() const
    {
        qor::checked_lock hold(m_lock);
        return m_periods;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    long m_granted GUT_GUARDED_BY(m_lock) = 0;
    long m_entered GUT_GUARDED_BY(m_lock) = 0;
    bool m_released GUT_GUARDED_BY(m_lock) = false;
    std::vector<unsigned int> m_periods GUT_GUARDED_BY(m_lock);
};

// One decoded message: its address and each argument as tag and value,
// "/zub/status/led/go/3 f1".
inline std::string Text(oscpkt::Message const& message)
{
    std::string text = message.address();
    oscpkt::Message::ArgReader reader = message.arg();
    for (char const tag : message.typeTags()) {
        text += ' ';
        text += tag;
        if (tag == 'f') {
            char number[32];
            std::snprintf(number, sizeof number, "%g", static_cast<double>(reader.popFloat()));
            text += number;
        } else if (tag == 's') {
            text += reader.popStr();
        } else {
            break;
        }
    }
    return text;
}

struct Datagram {
    std::size_t size = 0;
    Net::HostPort from = 0;
    std::vector<std::string> messages;
    // Each a bundle holding one bundle holding one message.
    bool nested = false;
};

// A UDP socket on loopback that the controller's output goes to.
class UdpPeer {
public:
    static constexpr int SettleMs = 30;

    UdpPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~UdpPeer() { ::close(m_fd); }
    UdpPeer(UdpPeer const&) = delete;
    UdpPeer& operator=(UdpPeer const&) = delete;

    Net::HostPort Port() const { return m_port; }

    // What has arrived, once nothing more has for a moment: a loaded
    // machine may hand loopback datagrams on a little after their send.
    std::vector<Datagram> Take()
    {
        std::vector<Datagram> got;
        for (int i = 0; i < 10000; ++i) {
            pollfd look{m_fd, POLLIN, 0};
            if (::poll(&look, 1, SettleMs) != 1)
                break;
            char bytes[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t const n =
                ::recvfrom(m_fd, bytes, sizeof bytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            Datagram d;
            d.size = static_cast<std::size_t>(n);
            d.from = ntohs(from.sin_port);
            std::string const packet(bytes, static_cast<std::size_t>(n));
            d.nested = packet.compare(0, 8, std::string("#bundle\0", 8)) == 0 && packet.size() >= 36 &&
                       packet.compare(20, 8, std::string("#bundle\0", 8)) == 0;
            oscpkt::PacketReader reader(bytes, d.size);
            while (oscpkt::Message const* m = reader.popMessage())
                d.messages.push_back(Text(*m));
            got.push_back(std::move(d));
        }
        return got;
    }

    // The messages that arrived, without the time of day.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> messages;
        for (Datagram const& d : Take())
            for (std::string const& m : d.messages)
                if (m.rfind("/zub/status/time ", 0) != 0)
                    messages.push_back(m);
        return messages;
    }

private:
    int m_fd = -1;
    Net::HostPort m_port = 0;
};

class OscCycleRig : public OscRig {
protected:
    static constexpr std::time_t Start = 1700000000;

    OscCycleRig()
    {
        ZubNet::Get()->GetAdapter().Initialize();
        pb::OscControllerLogContext();
        m_debug.emplace("PB.OscController", Os::Log::All);
        m_controller->SetCycleClock({[this](unsigned int ms) { m_stepper.Sleep(ms); },
                                     [this] {
                                         if (m_throwOnce.exchange(false))
                                             throw qor::exception(L"the clock stopped");
                                         return m_now.load();
                                     }});
    }
    ~OscCycleRig() override
    {
        m_stepper.Release();
        m_controller.reset();
    }

    void Input(bool on, unsigned int port)
    {
        ChangeConsole([&](Lumadex::ConsoleClient& c) {
            c.oscOptions.oscInEnabled = on;
            c.oscOptions.oscInPort = port;
        });
    }
    void Output(bool on, Net::HostIp ip, unsigned int port, int protocol = Lumadex::OscOptions::UDP)
    {
        ChangeConsole([&](Lumadex::ConsoleClient& c) {
            c.oscOptions.oscOutEnabled = on;
            c.oscOptions.oscOutAddress = ip;
            c.oscOptions.oscOutPort = port;
            c.oscOptions.oscOutProtocolType = protocol;
        });
    }
    // Started, with UDP output to the peer.
    void StartWithOutput()
    {
        ASSERT_TRUE(m_controller->Initialize());
        Output(true, Loopback, m_peer.Port());
    }
    bool Step(int n = 1) { return m_stepper.Step(n); }

    // The queued messages' texts, without the time of day.
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> texts;
        for (oscpkt::Message const& m : m_controller->Queued())
            if (m.address() != "/zub/status/time")
                texts.push_back(Text(m));
        return texts;
    }

    std::size_t LinesStartingWith(Os::Log::Severity severity, std::string const& prefix) const
    {
        std::size_t n = 0;
        for (std::string const& line : Lines(severity))
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    static std::string LocalTime(std::time_t t)
    {
        std::tm local{};
        localtime_r(&t, &local);
        char text[16] = {};
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
        return text;
    }

    Stepper m_stepper;
    std::atomic<std::time_t> m_now{Start};
    std::atomic<bool> m_throwOnce{false};
    UdpPeer m_peer;
    std::optional<testsupport::ScopedLogMask> m_debug;
};

} // namespace osctest
