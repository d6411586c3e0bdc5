#pragma once

// A network namespace of the benchmark's own, living for the run, whose
// loopback stands for the fixture network; 127.0.0.2 on it is the rig.

#include "system/net/artnet/artnet_adapter.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace dmxbench {

inline constexpr Net::HostIp rig = 0x7F000002;

// "lo" as the fixture-network adapter in a namespace that lives for the run.
struct LoopbackRig {
    testsupport::TempDir root;
    std::unique_ptr<testsupport::ScopedRootPrefix> prefix;
    testsupport::PeerNamespace space;

    LoopbackRig()
    {
        ::mkdir((root / "etc").c_str(), 0755);
        ::mkdir((root / "etc/network").c_str(), 0755);
        root.WriteFile("etc/network/interfaces", "iface lo inet loopback\n");
        if (::symlink("/proc", (root / "proc").c_str()) == 0)
            prefix = std::make_unique<testsupport::ScopedRootPrefix>(root.Path());
    }
};

// Runs the body inside the namespace; false when it cannot be made (not root).
inline bool OnLoopback(std::function<void()> const& body)
{
    static LoopbackRig* const loopback = new LoopbackRig;
    if (!loopback->prefix || !loopback->space.Error().empty())
        return false;
    loopback->space.Run([&] {
        ArtNet::Adapter::Set(L"lo");
        body();
        return std::string();
    });
    return true;
}

} // namespace dmxbench
