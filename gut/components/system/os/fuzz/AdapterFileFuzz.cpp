// The files an adapter's settings and counters come from, given under the
// root prefix and read for the loopback adapter: the input holds the route
// table, the device table, /etc/resolv.conf and /etc/network/interfaces,
// separated by zero bytes.

#include "system/os/osnetworkadapter.h"
#include "testsupport/fuzz/FuzzInput.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <filesystem>

using testsupport::fuzz::JoinParts;

namespace {

struct FakeRoot {
    testsupport::TempDir root;
    testsupport::ScopedRootPrefix prefix{root.Path()};

    FakeRoot()
    {
        std::filesystem::create_directories(root / "proc/thread-self/net");
        std::filesystem::create_directories(root / "etc/network");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static FakeRoot fake;
    testsupport::fuzz::FuzzInput input(data, size);
    for (char const* name :
         {"proc/thread-self/net/route", "proc/thread-self/net/dev", "etc/resolv.conf", "etc/network/interfaces"})
        fake.root.WriteFile(name, std::string(input.Part()));
    Os::NetworkAdapter adapter;
    if (adapter.ReadSettings(L"lo"))
        adapter.GetStatistics();
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // As the kernel and the system's own configuration write them.
    seeds.Add("loopback",
              JoinParts({"Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                         "lo\t00000000\t0100007F\t0003\t0\t0\t300\t00000000\t0\t0\t0\n"
                         "lo\t0000000A\t0200007F\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n",
                         "Inter-|   Receive                            |  Transmit\n"
                         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
                         "drop fifo colls carrier compressed\n"
                         "    lo: 6000000000 5000000001 3 4 0 0 0 0 7000000000 5000000002 5 6 0 0 0 0\n",
                         "search example.test\nnameserver fe80::1\nnameserver 10.77.0.53\n",
                         "auto lo\niface lo inet loopback\n"
                         "  up route add -net 224.0.0.0 netmask 240.0.0.0 dev lo\n"}));
}
