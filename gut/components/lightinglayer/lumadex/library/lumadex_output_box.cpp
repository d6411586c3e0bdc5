#include "lightinglayer/lumadex/library/lumadex_output_box.h"

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/containers.h"

namespace Lumadex {

namespace {

// The show's DMX map as the session sees it: object 0 of array 0.
constexpr unsigned int dmx_map_array = 0;
constexpr unsigned int dmx_map_object = 0;

Comm::ObjectRef<DmxMap> SessionDmxMap(Comm::EditSession& session)
{
    Comm::ObjectRef<DmxMap> map(session.GetObject(dmx_map_array, dmx_map_object, throw_off).GetObject());
    if (!map)
        OS_LOG(LogicalNodeLogContext(), Os::Log::Error, "DMX map object not found");
    return map;
}

// Records the session's copy, handing over the only reference to it, so
// that the session needs no copy of its own.
void RecordDmxMap(Comm::EditSession& session, Comm::ObjectRef<DmxMap>& map)
{
    Comm::ObjectRef<Comm::Object> const record(map.get());
    map = nullptr;
    session.UpdateObject(dmx_map_array, dmx_map_object, record, throw_off);
}

} // namespace

void OutputBox::OnAdd(Comm::EditSession& session, unsigned int id) const
{
    Comm::ObjectRef<DmxMap> map = SessionDmxMap(session);
    if (!map)
        return;
    unsigned int const count = GetOutputCount(VirtualDevice::DMX);
    if (count == 0) {
        OS_LOG(LogicalNodeLogContext(), Os::Log::Error, "No DMX output count found");
        return;
    }
    // The first write makes the session's copy private; the rest go to it.
    for (unsigned int n = 0; n < count; ++n)
        map->GetUniverses().push_back(new DmxMapUniverse(OBId(id), n));
    RecordDmxMap(session, map);
}

void OutputBox::OnRemove(Comm::EditSession& session, unsigned int id) const
{
    Comm::ObjectRef<DmxMap> map = SessionDmxMap(session);
    if (!map)
        return;
    DmxMapUniverses& universes = map->GetUniverses();
    for (auto universe = universes.begin(); universe != universes.end();)
        universe = universe->obId.id == id ? universes.erase(universe) : std::next(universe);
    RecordDmxMap(session, map);
}

void OutputBox::SetRefreshRate(unsigned int rate)
{
    dmxRefreshRate = rate < MinRefreshRate ? MinRefreshRate : rate > MaxRefreshRate ? MaxRefreshRate : rate;
}

DmxSourceChannel OutputBox::GetDmxSourceChannel(unsigned short universe, unsigned short channel) const
{
    auto const entry = m_dmxSourceMap.find(universe);
    if (entry == m_dmxSourceMap.end())
        return DmxSourceChannel();
    auto const found = entry->second.find(channel);
    return found == entry->second.end() ? DmxSourceChannel() : found->second;
}

void OutputBox::SetDmxSourceChannel(unsigned short universe, unsigned short channel, DmxSourceChannel const& source)
{
    m_dmxSourceMap[universe][channel] = source;
}

} // namespace Lumadex

using Lumadex::OutputBox;

xtti::member_map const OutputBox::member_list = XTTI_MEMBERS(
    OutputBox, XTTI_MEMBER_X(dmxRefreshRate, 22, 2002, xtti::member_no_field, 0), XTTI_MEMBER(action, 298, 249),
    XTTI_MEMBER(timeout, 338, 250), XTTI_MEMBER(emergencyCueId, 115, 251), XTTI_MEMBER(storedCues, 286, 252),
    XTTI_MEMBER_X(patchedFixtures, 487, 2290, xtti::member_no_field | xtti::member_not_archived, 0),
    XTTI_MEMBER(m_deviceIdMap, 1164, 2455), XTTI_MEMBER(m_dmxSourceMap, 1400, 2866),
    XTTI_MEMBER(m_citp_enabled, 18, 2877), XTTI_MEMBER(m_kestrine_enabled, 18, 2954),
    XTTI_MEMBER_X(m_space_time, 22, 3026, xtti::member_no_field, 0),
    XTTI_MEMBER_X(m_mab_time, 22, 3027, xtti::member_no_field, 0),
    XTTI_MEMBER_X(m_mbb_time, 22, 3028, xtti::member_no_field, 0),
    XTTI_MEMBER_X(m_break_time, 22, 3029, xtti::member_no_field, 0),
    XTTI_BASE(Lumadex::ProcessorBox, 281, 253, L"ProcessorBox"));

XTTI_ENUM(Lumadex_EmergencyAction, Lumadex::EmergencyAction, 298, "EmergencyAction", 0, 0, 0, L"None", L"Blackout",
          L"Run Cue");
XTTI_STATIC_VECTOR(qor_static_vectorTCueIdT, Lumadex::StoredCueList, 286, "qor::static_vector<CueId XCOMMA 10>", 115)
XTTI_CLASS(Lumadex_OutputBox, OutputBox, 287, "OutputBox", OutputBox::member_list, lifecycle);

xtti::data_label_reg OutputBox_action_label_reg(249, L"Emergency Action");
xtti::data_label_reg OutputBox_timeout_label_reg(250, L"Failure Timeout");
xtti::data_label_reg OutputBox_emergencyCueId_label_reg(251, L"Emergency Cue");
