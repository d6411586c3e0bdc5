// The fixture network's settings between the adapter and the node's record:
// what each side takes from the other, and which settings may be written.
#include "programs/rx5k/records/FixtureAdapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Origin = Os::NetworkAdapter::Origin;

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

Os::NetworkAdapter Adapter(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway, Origin origin)
{
    Os::NetworkAdapter::Config config;
    config.name = L"eth1";
    config.address = address;
    config.netmask = netmask;
    config.gateway = gateway;
    config.origin = origin;
    return Os::NetworkAdapter(config);
}

Lumadex::OutputBox5200 Record(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway, unsigned origin)
{
    Lumadex::OutputBox5200 record(1);
    record.SetFixtureAdapterAddress({address});
    record.SetFixtureAdapterNetmask({netmask});
    record.SetFixtureAdapterGateway({gateway});
    record.SetFixtureAdapterAddressOrigin({origin});
    return record;
}

struct NetworkCase {
    char const* what;
    std::uint32_t address;
    std::uint32_t netmask;
    std::uint32_t gateway;
    bool valid;
};

TEST(FixtureNetworkCheckTest, OnlyAUsableAddressMaskAndGatewayPass)
{
    std::uint32_t const mask = Ip(255, 255, 255, 0);
    NetworkCase const cases[] = {
        {"plain, no gateway", Ip(10, 0, 0, 5), mask, 0, true},
        {"gateway in the subnet", Ip(10, 0, 0, 5), mask, Ip(10, 0, 0, 1), true},
        {"a /30", Ip(2, 0, 0, 1), Ip(255, 255, 255, 252), Ip(2, 0, 0, 2), true},
        {"address 0", 0, mask, 0, false},
        {"loopback", Ip(127, 0, 0, 2), Ip(255, 0, 0, 0), 0, false},
        {"multicast", Ip(239, 1, 2, 3), mask, 0, false},
        {"limited broadcast", Ip(255, 255, 255, 255), mask, 0, false},
        {"the subnet's broadcast", Ip(10, 0, 0, 255), mask, 0, false},
        {"a mask with a hole", Ip(10, 0, 0, 5), Ip(255, 0, 255, 0), 0, false},
        {"mask 0", Ip(10, 0, 0, 5), 0, 0, false},
        {"gateway outside", Ip(10, 0, 0, 5), mask, Ip(10, 0, 1, 1), false},
        {"gateway is the address", Ip(10, 0, 0, 5), mask, Ip(10, 0, 0, 5), false},
        {"gateway is the broadcast", Ip(10, 0, 0, 5), mask, Ip(10, 0, 0, 255), false},
    };
    for (NetworkCase const& c : cases)
        EXPECT_EQ(IsValidFixtureNetwork(c.address, c.netmask, c.gateway), c.valid) << c.what;
}

TEST(FixtureAdapterPlanTest, ADhcpRecordSwitchesAStaticAdapterOnceAndThenLeavesIt)
{
    Lumadex::OutputBox5200 const record = Record(Ip(10, 0, 0, 9), Ip(255, 255, 255, 0), 0, 3);
    FixtureAdapterPlan const first =
        PlanFixtureAdapterChanges(record, Adapter(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), 0, Origin::Static));
    EXPECT_TRUE(first.write);
    EXPECT_EQ(first.adapter.GetOrigin(), Origin::Dhcp);
    EXPECT_EQ(first.adapter.GetAddress(), Ip(10, 0, 0, 5)) << "DHCP takes no address from the record";
    EXPECT_EQ(first.lines, std::vector<std::string>{"Adapter address origin change - dhcp"});
    FixtureAdapterPlan const again = PlanFixtureAdapterChanges(record, first.adapter);
    EXPECT_FALSE(again.write);
    EXPECT_TRUE(again.lines.empty());
}

TEST(FixtureAdapterPlanTest, ZeroValuesOfTheRecordLeaveTheAdapterAsItIs)
{
    Os::NetworkAdapter const adapter = Adapter(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), Ip(10, 0, 0, 1), Origin::Static);
    FixtureAdapterPlan const plan = PlanFixtureAdapterChanges(Record(0, 0, 0, 2), adapter);
    EXPECT_FALSE(plan.write);
    EXPECT_EQ(plan.adapter.GetConfig(), adapter.GetConfig());
}

TEST(FixtureAdapterPlanTest, StaticValuesAreTakenOneByOneAndADhcpAdapterTurnsStatic)
{
    FixtureAdapterPlan const plan =
        PlanFixtureAdapterChanges(Record(Ip(2, 0, 0, 7), 0, Ip(2, 0, 0, 1), 2),
                                  Adapter(Ip(2, 0, 0, 5), Ip(255, 0, 0, 0), Ip(2, 0, 0, 254), Origin::Dhcp));
    EXPECT_TRUE(plan.write);
    EXPECT_EQ(plan.adapter.GetAddress(), Ip(2, 0, 0, 7));
    EXPECT_EQ(plan.adapter.GetNetmask(), Ip(255, 0, 0, 0));
    EXPECT_EQ(plan.adapter.GetGateway(), Ip(2, 0, 0, 1));
    EXPECT_EQ(plan.adapter.GetOrigin(), Origin::Static);
    EXPECT_EQ(plan.lines, (std::vector<std::string>{"Adapter address change", "Adapter gateway change",
                                                    "Adapter address origin change - static"}));
}

TEST(FixtureAdapterRecordTest, TheAdaptersActualSettingsGoIntoTheRecordFieldByField)
{
    Lumadex::OutputBox5200 record = Record(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), 0, 2);
    std::vector<std::string> lines;
    EXPECT_FALSE(
        MergeAdapterIntoRecord(Adapter(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), 0, Origin::Static), record, lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(MergeAdapterIntoRecord(Adapter(Ip(10, 0, 0, 6), Ip(255, 255, 255, 0), Ip(10, 0, 0, 1), Origin::Dhcp),
                                       record, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Address change: 10.0.0.6 != 10.0.0.5",
                                               "Gateway change: 10.0.0.1 != 0.0.0.0", "Origin change: 3 != 2"}));
    EXPECT_EQ(record.GetFixtureAdapterAddress().ip, Ip(10, 0, 0, 6));
    EXPECT_EQ(record.GetFixtureAdapterGateway().ip, Ip(10, 0, 0, 1));
    EXPECT_EQ(record.GetFixtureAdapterAddressOrigin().m_origin, 3u);
}

TEST(FixtureAdapterRecordTest, AnAdapterSharedWithTheLanIsOneWithEqualSettingsOnly)
{
    Os::NetworkAdapter const lan = Adapter(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), 0, Origin::Static);
    EXPECT_TRUE(IsSameAdapter(lan, Adapter(Ip(10, 0, 0, 5), Ip(255, 255, 255, 0), 0, Origin::Static)));
    EXPECT_FALSE(IsSameAdapter(lan, Adapter(Ip(10, 0, 0, 6), Ip(255, 255, 255, 0), 0, Origin::Static)));
}

} // namespace
