#pragma once

// Header-only: include from tests that link libsystem.

#include "system/net/artnet/artnet_adapter.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>

namespace testsupport {

// A fixture network for the DMX-over-IP tests: the test's body runs in a
// network namespace of its own whose interface "fix0" (10.60.0.1/24) is the
// chosen Art-Net and sACN adapter, wired by a veth pair to "fix1"
// (10.60.0.2/24) in a peer namespace that stands for the rig. sACN groups
// (239.255.0.0/16) leave by fix0. The adapters read their files from a
// temporary root that links the kernel's tables.
class FixtureNetwork {
public:
    static constexpr char const* Ours = "fix0";
    static constexpr char const* Theirs = "fix1";
    static constexpr std::uint32_t OurIp = 0x0A3C0001;   // 10.60.0.1
    static constexpr std::uint32_t TheirIp = 0x0A3C0002; // 10.60.0.2
    static constexpr std::uint32_t Broadcast = 0x0A3C00FF;
    static constexpr std::array<std::uint8_t, 6> HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};

    FixtureNetwork() : m_prefix(m_root.Path())
    {
        ::mkdir((m_root / "etc").c_str(), 0755);
        ::mkdir((m_root / "etc/network").c_str(), 0755);
        m_root.WriteFile("etc/network/interfaces", "iface fix0 inet static\n"
                                                   "  address 10.60.0.1\n"
                                                   "  netmask 255.255.255.0\n");
        EXPECT_EQ(::symlink("/proc", (m_root / "proc").c_str()), 0);
    }

    // Runs the body with the peer namespace; skips the test, saying why,
    // where no namespace can be made. Once per process: the adapter monitor's
    // thread and the shared sACN socket stay in the namespace of their first
    // use, which ends with its test.
    void Run(std::function<void(PeerNamespace& peer)> const& body)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to create network namespaces and veth interfaces";
        static bool used = false;
        if (used)
            GTEST_SKIP() << "one fixture network per process: run each test on its own, as ctest does";
        used = true;
        std::string setup;
        std::string const error = RunInNetNamespace([&] {
            PeerNamespace peer;
            setup = peer.Error();
            if (setup.empty())
                setup = Wire(peer);
            if (setup.empty()) {
                ArtNet::Adapter::Set(L"fix0");
                body(peer);
                ArtNet::Adapter::Set(L"");
            }
        });
        if (!error.empty())
            GTEST_SKIP() << "no network namespace: " << error;
        ASSERT_EQ(setup, "");
    }

    TempDir const& Root() const { return m_root; }

private:
    static std::string Wire(PeerNamespace& peer)
    {
        std::string error;
        auto step = [&](std::string const& result) {
            if (error.empty())
                error = result;
        };
        step(AddVethPair(Ours, Theirs));
        step(MoveToNamespace(Theirs, peer.ThreadId()));
        step(SetHardwareAddress(Ours, HardwareAddress));
        step(SetInterfaceAddress(Ours, "10.60.0.1", "255.255.255.0"));
        step(SetInterfaceUp(Ours, true));
        if (error.empty())
            step(peer.Run([] {
                std::string e = SetInterfaceAddress(Theirs, "10.60.0.2", "255.255.255.0");
                if (e.empty())
                    e = SetInterfaceUp(Theirs, true);
                if (e.empty())
                    e = AwaitRunning(Theirs);
                if (e.empty())
                    e = AddInterfaceRoute(Theirs, "239.255.0.0", 16);
                return e;
            }));
        step(AwaitRunning(Ours));
        step(AddInterfaceRoute(Ours, "239.255.0.0", 16));
        return error;
    }

    TempDir m_root;
    ScopedRootPrefix m_prefix;
};

} // namespace testsupport
