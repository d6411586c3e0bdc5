#pragma once

// The node's fixture network (the adapter that carries Art-Net and sACN) and
// its own logical-node record kept in step: the adapter's actual settings
// go into the record, and settings a console put into the record go onto
// the adapter.

#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/os/osnetworkadapter.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether an adapter may be given these settings: an address that is not 0,
// loopback, multicast or broadcast (limited, or its subnet's), a contiguous
// netmask other than 0, and a gateway of 0 or one inside the subnet other
// than the address itself.
bool IsValidFixtureNetwork(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway);
// The first of the three that IsValidFixtureNetwork refuses: the netmask
// first, since the address is judged by it.
enum class NetworkSettingFault {
    None,
    Address,
    Netmask,
    Gateway
};
NetworkSettingFault FindNetworkSettingFault(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway);

// The record changed where it differs from the adapter; one Debug line for
// each difference. False when nothing differed.
bool MergeAdapterIntoRecord(Os::NetworkAdapter const& adapter, Lumadex::OutputBox5200& record,
                            std::vector<std::string>& lines);

// What the record asks of the adapter: the adapter's new working settings
// and whether they are to be written, with the Debug lines of each change.
struct FixtureAdapterPlan {
    Os::NetworkAdapter adapter;
    bool write = false;
    std::vector<std::string> lines;
};
FixtureAdapterPlan PlanFixtureAdapterChanges(Lumadex::OutputBox5200 const& record, Os::NetworkAdapter const& adapter);

// Whether two adapters are one: names, hardware addresses and every setting.
bool IsSameAdapter(Os::NetworkAdapter const& a, Os::NetworkAdapter const& b);

// The adapter's settings into this node's logical-node record; false when
// the record or the adapter cannot be had, or the record was not stored.
// From the main thread and the adapter monitor's, one call at a time.
bool UpdateFixtureAdapterSettings();
// The record's settings onto the adapter, unless the LAN uses it too; a
// record whose static settings are invalid is refused with an Error and
// nothing is written.
void CheckFixtureAdapterChanges(Lumadex::OutputBox5200 const& record);
