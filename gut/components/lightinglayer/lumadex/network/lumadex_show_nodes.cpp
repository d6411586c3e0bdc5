/*
 * Gives the show's node records their range-limited setters, their timecode options and the member
 * tables through which xtti knows each class. The I/O processor's setters pull a value into range
 * instead of refusing it. OutputBox5200 holds sACN priorities and timecode options that must
 * follow its device id map: its setters admit only timecode ids as option keys, and OnUpdate later
 * compares both maps with the current mapping and brings them into line. The registrations at the
 * end tie each class to its type code and its table.
 */
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"

#include "hardware/hardware/midi/midi_device.h"
#include "lightinglayer/lumadex/network/lumadex_device_id_views.h"
#include "system/qorlib/exception.h"

#include <algorithm>

namespace Lumadex {

namespace {

// Both bounds are inclusive. T is deduced from all three arguments, so they must have one type,
// which is why the unsigned callers write 10u and not 10.
template <class T>
T Clamp(T value, T low, T high)
{
    return value < low ? low : value > high ? high : value;
}

} // namespace

// A call from another unit makes the linker keep this one, and with it the static registration
// objects at the end.
void ShowNodesLinkControl()
{
    Hardware_LinkControl();
}

// A value out of range is replaced by the nearer bound without any report: 12 is stored as 9 and
// -30 as -24. A caller that needs the result reads it back.
void IOBox::SetLtcOutputGain(int gain)
{
    ltcOutputGainDb = Clamp(gain, -24, 9);
}
void IOBox::SetVitcReadLine1(unsigned int line)
{
    vitcReadLine1 = Clamp(line, 10u, 40u);
}
void IOBox::SetVitcWriteLine1(unsigned int line)
{
    vitcWriteLine1 = Clamp(line, 10u, 40u);
}
// The range starts above zero, so 0 is stored as 12.
void IOBox::SetVitcBurnInLine(unsigned int line)
{
    vitcBIWLine = Clamp(line, 12u, 138u);
}
void IOBox::SetVitcBurnInColumn(unsigned int column)
{
    vitcBIWCol = Clamp(column, 37u, 107u);
}

// A type this model does not output gives 0, not an error. Unlike the other models declared beside
// it, it also counts timecode devices.
unsigned int OutputBox5200::GetOutputCount(VirtualDevice::Type type) const
{
    switch (type) {
    case VirtualDevice::DMX:
        return 16;
    case VirtualDevice::Timecode:
        return 8;
    default:
        return 0;
    }
}

// The reference points into the map, so it is good only until that entry is erased or the map
// replaced, which OnUpdate may do. Callers that are unsure of the id ask HasTimecodeOptions first,
// as TimecodeOptions::Get does.
TimecodeOptions const& OutputBox5200::GetTimecodeOptions(VirtualDevice::Id const& id) const
{
    auto const found = m_timecodeOptionsMap.find(id);
    if (found == m_timecodeOptionsMap.end())
        throw qor::invalid(L"Invalid timecode device ID");
    return found->second;
}

bool OutputBox5200::SetTimecodeOptions(VirtualDevice::Id const& id, TimecodeOptions const& options)
{
    if (id.GetType() != VirtualDevice::Timecode) {
        OS_LOG(LogicalNodeLogContext(), Os::Log::Error, "ID " << id << " is not a valid timecode ID");
        return false;
    }
    // Adds the entry or overwrites the one there. Options for an id with no physical device last
    // only until the next OnUpdate.
    m_timecodeOptionsMap[id] = options;
    return true;
}

bool OutputBox5200::SetTimecodeOptions(TimecodeOptionsMap const& options)
{
    // All keys are checked before anything is copied, so one bad key leaves the old map whole. An
    // empty map passes and clears the options.
    for (auto const& [id, unused] : options)
        if (id.GetType() != VirtualDevice::Timecode) {
            OS_LOG(LogicalNodeLogContext(), Os::Log::Error, "ID " << id << " is not a valid timecode ID");
            return false;
        }
    // GetTimecodeOptions() hands out this very map, so a caller may pass it back; then there is
    // nothing to copy.
    if (&options != &m_timecodeOptionsMap)
        m_timecodeOptionsMap = options;
    return true;
}

// The session hands the hook a record no one else holds (it clones a shared
// one first), so the record is brought into line in place.
void OutputBox5200::OnUpdate(Comm::EditSession&, unsigned int) const
{
    auto& self = const_cast<OutputBox5200&>(*this);
    Os::Log::Context const& log = LogicalNodeLogContext();

    // With priorities for universes 1, 2 and 3 and devices mapped to 1 and 3, the loop removes the
    // priority of 2. It creates none for a newly mapped universe.
    DeviceIdMap::IdMap const acn = m_deviceIdMap.GetMap(PhysicalDevice::DmxAcn);
    for (Acn::UniverseAddress const& universe : m_acnOutputPriorityMap.GetUniverseList()) {
        bool mapped = false;
        for (auto const& [virtualId, physical] : acn)
            for (PhysicalDevice::Id const& id : physical)
                mapped = mapped || PhysicalDevice::DmxAcnId(id).GetUniverseAddress() == universe;
        if (!mapped) {
            OS_LOG(log, Os::Log::Debug, "Removing ACN priority map for unmapped universe " << universe.GetUniverseId());
            self.m_acnOutputPriorityMap.Destroy(universe);
        }
    }

    // A local map from virtual id to its physical devices, so the loops below can change the
    // options without disturbing what they compare against.
    DeviceIdMap::IdMap const timecode = m_deviceIdMap.GetMap(VirtualDevice::Timecode);
    for (auto const& [virtualId, physical] : timecode)
        if (!physical.empty() && !HasTimecodeOptions(virtualId)) {
            // The first physical device decides the source type; everything else keeps its
            // default, such as enabled and 30 regenerated frames. Options already present are left
            // alone, their type included.
            TimecodeOptions options;
            options.SetType(physical.front().GetType());
            self.m_timecodeOptionsMap.emplace(virtualId, options);
        }
    // An id that is mapped to an empty list counts as unmapped, just like one that is absent.
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
    // advances by itself only past entries it keeps.
    for (auto entry = self.m_timecodeOptionsMap.begin(); entry != self.m_timecodeOptionsMap.end();) {
        auto const mapped = timecode.find(entry->first);
        if (mapped != timecode.end() && !mapped->second.empty()) {
            ++entry;
            continue;
        }
        OS_LOG(log, Os::Log::Debug, "Removing timecode options for unmapped ID " << entry->first);
        entry = self.m_timecodeOptionsMap.erase(entry);
    }
}

} // namespace Lumadex

using Lumadex::ConsoleClient;
using Lumadex::IOBox;
using Lumadex::OutputBox1300;
using Lumadex::OutputBox240;
using Lumadex::OutputBox5200;
using Lumadex::VisualizerNode;

// The first number after a field is the type code of its value, as 348 is that of ShowIdentifier;
// the second identifies the member within the tables and is what a label registration refers to.
xtti::member_map const Lumadex::Server::member_list = XTTI_MEMBERS(
    Lumadex::Server, XTTI_MEMBER(showDescription, 27, 1022), XTTI_MEMBER(showPath, 27, 1023),
    XTTI_MEMBER(autobackupOn, 18, 1024), XTTI_MEMBER(autobackupInterval, 338, 1025), XTTI_MEMBER(backupPath, 27, 1026),
    XTTI_MEMBER(backupName, 27, 1027), XTTI_MEMBER(backupRotation, 22, 1028), XTTI_MEMBER(archiveIdentifier, 348, 1646),
    XTTI_BASE(Lumadex::LogicalNode, 6, 248, L"LogicalNode"));
xtti::member_map const ConsoleClient::member_list =
    XTTI_MEMBERS(ConsoleClient, XTTI_MEMBER(midiOptions, 862, 1582), XTTI_MEMBER(timecodeOptions, 863, 1601),
                 XTTI_MEMBER(midiMapper, 1248, 2685), XTTI_MEMBER(oscOptions, 1336, 2788),
                 XTTI_MEMBER(remoteOptions, 1383, 2845), XTTI_BASE(Lumadex::LogicalNode, 6, 247, L"LogicalNode"));
// The member_no_field entries are the five values that have a clamping setter. Timecode options
// have number 1602 here and 1601 in the console, so the number belongs to the member and not to
// its type.
xtti::member_map const IOBox::member_list = XTTI_MEMBERS(
    IOBox, XTTI_MEMBER(midiOptions, 862, 1592), XTTI_MEMBER(timecodeOptions, 863, 1602),
    XTTI_MEMBER_X(ltcOutputGainDb, 21, 1533, xtti::member_no_field, 0), XTTI_MEMBER(vitcVideoFormat, 851, 1534),
    XTTI_MEMBER_X(vitcReadLine1, 22, 1535, xtti::member_no_field, 0),
    XTTI_MEMBER_X(vitcWriteLine1, 22, 1536, xtti::member_no_field, 0),
    XTTI_MEMBER_X(vitcBIWLine, 22, 1537, xtti::member_no_field, 0),
    XTTI_MEMBER_X(vitcBIWCol, 22, 1538, xtti::member_no_field, 0), XTTI_MEMBER(vitcBIWVisible, 18, 1539),
    XTTI_BASE(Lumadex::ProcessorBox, 281, 1265, L"ProcessorBox"));
xtti::member_map const OutputBox240::member_list =
    XTTI_MEMBERS(OutputBox240, XTTI_BASE(Lumadex::OutputBox, 287, 254, L"OutputBox"));
xtti::member_map const OutputBox1300::member_list =
    XTTI_MEMBERS(OutputBox1300, XTTI_BASE(Lumadex::OutputBox, 287, 255, L"OutputBox"));
xtti::member_map const OutputBox5200::member_list =
    XTTI_MEMBERS(OutputBox5200, XTTI_MEMBER(m_adapterAddress, 165, 2407), XTTI_MEMBER(m_adapterNetmask, 165, 2408),
                 XTTI_MEMBER(m_adapterGateway, 165, 2409), XTTI_MEMBER(m_adapterAddressOrigin, 1139, 2410),
                 XTTI_MEMBER(m_acnOutputPriorityMap, 1274, 2693), XTTI_MEMBER(m_timecodeOptionsMap, 1330, 2763),
                 XTTI_BASE(Lumadex::OutputBox, 287, 2396, L"OutputBox"));
xtti::member_map const VisualizerNode::member_list = XTTI_MEMBERS(
    VisualizerNode, XTTI_MEMBER(consoleNumber, 294, 1918), XTTI_BASE(Lumadex::OutputBox, 287, 1919, L"OutputBox"));

// The code in each registration must equal the TypeCode of its class, which GetTypeCode_private
// returns.
XTTI_CLASS(Lumadex_Server, Lumadex::Server, 284, "Server", Lumadex::Server::member_list, lifecycle);
XTTI_CLASS(Lumadex_ConsoleClient, ConsoleClient, 283, "ConsoleClient", ConsoleClient::member_list, lifecycle);
XTTI_CLASS(Lumadex_IOBox, IOBox, 282, "IOBox", IOBox::member_list, lifecycle);
XTTI_CLASS(Lumadex_OutputBox240, OutputBox240, 288, "OutputBox240", OutputBox240::member_list, lifecycle);
XTTI_CLASS(Lumadex_OutputBox1300, OutputBox1300, 289, "OutputBox1300", OutputBox1300::member_list, lifecycle);
XTTI_CLASS(Lumadex_OutputBox5200, OutputBox5200, 1133, "OutputBox5200", OutputBox5200::member_list, lifecycle);
XTTI_CLASS(Lumadex_VisualizerNode, VisualizerNode, 974, "VisualizerNode", VisualizerNode::member_list, lifecycle);

// Labels find their member by number: 1534 and 1539 are vitcVideoFormat and vitcBIWVisible in the
// IOBox table.
xtti::data_label_reg IOBox_vitcVideoFormat_label_reg(1534, L"Video format");
xtti::data_label_reg IOBox_vitcBIWVisible_label_reg(1539, L"Visible");
