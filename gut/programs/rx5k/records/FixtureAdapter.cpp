#include "programs/rx5k/records/FixtureAdapter.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "programs/rx5k/frontpanel/Rx5FrontPanel.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osplatform.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/framework/zubnet.h"

#include <sstream>

namespace {

using Origin = Os::NetworkAdapter::Origin;

constexpr unsigned int DhcpOrigin = 3;

// The main thread's stage 100 and the adapter monitor's reports.
qor::checked_mutex s_updateLock;
// Tries of the record's update that another change of it may overtake.
constexpr unsigned int UpdateAttempts = 5;

std::string Dotted(std::uint32_t address)
{
    std::ostringstream text;
    text << (address >> 24) << '.' << ((address >> 16) & 0xFF) << '.' << ((address >> 8) & 0xFF) << '.'
         << (address & 0xFF);
    return text.str();
}

void LogLines(std::vector<std::string> const& lines)
{
    for (std::string const& line : lines)
        OS_LOG(Rx5kLogContext(), Os::Log::Debug, line.c_str());
}

} // namespace

bool IsValidFixtureNetwork(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway)
{
    return FindNetworkSettingFault(address, netmask, gateway) == NetworkSettingFault::None;
}

NetworkSettingFault FindNetworkSettingFault(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway)
{
    // Contiguous: the inverted mask plus one is a power of two.
    std::uint32_t const hosts = ~netmask;
    if (netmask == 0 || (hosts & (hosts + 1)) != 0)
        return NetworkSettingFault::Netmask;
    bool const loopback = (address >> 24) == 127;
    bool const multicast = (address >> 28) >= 0xE;
    bool const broadcast = (address & hosts) == hosts;
    if (address == 0 || loopback || multicast || broadcast)
        return NetworkSettingFault::Address;
    bool const gatewayGood = gateway == 0 || ((gateway & netmask) == (address & netmask) && gateway != address &&
                                              (gateway & hosts) != hosts && (gateway & hosts) != 0);
    return gatewayGood ? NetworkSettingFault::None : NetworkSettingFault::Gateway;
}

bool MergeAdapterIntoRecord(Os::NetworkAdapter const& adapter, Lumadex::OutputBox5200& record,
                            std::vector<std::string>& lines)
{
    bool changed = false;
    auto address = [&](char const* what, std::uint32_t actual, Lumadex::HostIP& stored) {
        if (actual == stored.ip)
            return;
        lines.push_back(std::string(what) + Dotted(actual) + " != " + Dotted(stored.ip));
        stored.ip = actual;
        changed = true;
    };
    address("Address change: ", adapter.GetAddress(), record.m_adapterAddress);
    address("Netmask change: ", adapter.GetNetmask(), record.m_adapterNetmask);
    address("Gateway change: ", adapter.GetGateway(), record.m_adapterGateway);
    auto const origin = static_cast<unsigned int>(adapter.GetOrigin());
    if (origin != record.m_adapterAddressOrigin.m_origin) {
        lines.push_back("Origin change: " + std::to_string(origin) +
                        " != " + std::to_string(record.m_adapterAddressOrigin.m_origin));
        record.m_adapterAddressOrigin.m_origin = origin;
        changed = true;
    }
    return changed;
}

FixtureAdapterPlan PlanFixtureAdapterChanges(Lumadex::OutputBox5200 const& record, Os::NetworkAdapter const& adapter)
{
    FixtureAdapterPlan plan{adapter, false, {}};
    Os::NetworkAdapter& target = plan.adapter;
    unsigned int const wanted = record.GetFixtureAdapterAddressOrigin().m_origin;
    if (wanted == DhcpOrigin) {
        if (target.GetOrigin() != Origin::Dhcp) {
            plan.lines.emplace_back("Adapter address origin change - dhcp");
            target.SetOrigin(Origin::Dhcp);
            plan.write = true;
        }
        return plan;
    }
    auto take = [&](char const* line, std::uint32_t value, std::uint32_t actual,
                    void (Os::NetworkAdapter::*set)(std::uint32_t)) {
        if (value == 0 || value == actual)
            return;
        plan.lines.emplace_back(line);
        (target.*set)(value);
        plan.write = true;
    };
    take("Adapter address change", record.GetFixtureAdapterAddress().ip, target.GetAddress(),
         &Os::NetworkAdapter::SetAddress);
    take("Adapter netmask change", record.GetFixtureAdapterNetmask().ip, target.GetNetmask(),
         &Os::NetworkAdapter::SetNetmask);
    take("Adapter gateway change", record.GetFixtureAdapterGateway().ip, target.GetGateway(),
         &Os::NetworkAdapter::SetGateway);
    if (wanted != 0 && target.GetOrigin() == Origin::Dhcp) {
        plan.lines.emplace_back("Adapter address origin change - static");
        target.SetOrigin(Origin::Static);
        plan.write = true;
    }
    return plan;
}

bool IsSameAdapter(Os::NetworkAdapter const& a, Os::NetworkAdapter const& b)
{
    return a.GetConfig() == b.GetConfig();
}

bool UpdateFixtureAdapterSettings()
{
    qor::checked_lock const hold(s_updateLock);
    if (!Os::Platform().IsRigwireSupported())
        return true;
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (!array) {
        OS_LOG(Rx5kLogContext(), Os::Log::Warning, "LogicalNode array not found");
        return true;
    }
    Comm::ConstObjectRef<Lumadex::OutputBox5200> const own(array->GetMyNode());
    if (!own) {
        OS_LOG(Rx5kLogContext(), Os::Log::Warning, "LogicalNode not found");
        return false;
    }
    Os::NetworkAdapter const adapter = ArtNet::Adapter::Get();
    if (adapter.GetName().empty()) {
        OS_LOG(Rx5kLogContext(), Os::Log::Error, "Fixture adapter read failure");
        return false;
    }
    if (adapter.GetAddress() == 0) {
        OS_LOG(Rx5kLogContext(), Os::Log::Debug, "Adapter is not configured, ignoring");
        return true;
    }
    // Another thread may store the record between the read and the update
    // (the main thread a change a console made): the update then meets a
    // newer version, and the merge is made again on the record as the array
    // holds it now, which the monitor's copy may not show yet.
    for (unsigned int attempt = 1;; ++attempt) {
        Comm::ObjectRef<Lumadex::OutputBox5200> record(array->GetObject(array->GetMyNodeId(), throw_off).get());
        if (!record) {
            OS_LOG(Rx5kLogContext(), Os::Log::Warning, "LogicalNode not found");
            return false;
        }
        std::vector<std::string> lines;
        record.clone();
        if (!MergeAdapterIntoRecord(adapter, *record, lines))
            return true;
        LogLines(lines);
        if (array->UpdateMyNode(Comm::ObjectRef<Lumadex::LogicalNode>(record.get())))
            return true;
        if (attempt == UpdateAttempts) {
            OS_LOG(Rx5kLogContext(), Os::Log::Error, "LogicalNode update failure");
            return false;
        }
    }
}

void CheckFixtureAdapterChanges(Lumadex::OutputBox5200 const& record)
{
    Os::NetworkAdapter const adapter = ArtNet::Adapter::Get();
    if (adapter.GetName().empty()) {
        OS_LOG(Rx5kLogContext(), Os::Log::Error, "No valid fixture adapter found");
        return;
    }
    if (ZubNet::Get()->IsInitialized() && IsSameAdapter(adapter, ZubNet::Get()->GetAdapter().GetCurrentAdapter())) {
        OS_LOG(Rx5kLogContext(), Os::Log::Information,
               "ZubNet and Rigwire share the same adapter, Rigwire adapter settings will not take effect");
        return;
    }
    FixtureAdapterPlan plan = PlanFixtureAdapterChanges(record, adapter);
    LogLines(plan.lines);
    if (!plan.write)
        return;
    Os::NetworkAdapter& target = plan.adapter;
    if (target.GetOrigin() != Origin::Dhcp &&
        !IsValidFixtureNetwork(target.GetAddress(), target.GetNetmask(), target.GetGateway())) {
        OS_LOG(Rx5kLogContext(), Os::Log::Error,
               "Invalid fixture adapter settings: address " << Dotted(target.GetAddress()).c_str() << " netmask "
                                                            << Dotted(target.GetNetmask()).c_str() << " gateway "
                                                            << Dotted(target.GetGateway()).c_str());
        return;
    }
    if (!target.WriteSettings(false))
        OS_LOG(Rx5kLogContext(), Os::Log::Error, "Fixture adapter settings not written");
}
