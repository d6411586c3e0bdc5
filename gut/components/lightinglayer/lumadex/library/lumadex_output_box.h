#pragma once

// The logical node of a DMX processor: what its output side needs of the
// show (refresh rate and line timing, emergency behaviour, the device-id map
// of its outputs and inputs, the DMX source channels, CITP and media-server
// integration) and the fixtures the patch puts on it. The models are
// network/'s (lumadex_show_nodes.h); this base sits with the patch, which
// counts its outputs and fills its fixtures, and keeps the DMX map's
// universes in step with the processors of the show.

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_device_id_map.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_source.h"
#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/static_vector.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// What a DMX processor does when its show source fails.
enum EmergencyAction : std::int32_t {
    EmergencyAction_None = 0,
    EmergencyAction_Blackout = 1,
    EmergencyAction_RunCue = 2,
};

// Up to ten stored cues of a processor's emergency settings.
using StoredCueList = qor::static_vector<CueId, 10>;

class OutputBox : public ProcessorBox {
public:
    static constexpr xtti::type_code TypeCode = 287;
    static constexpr unsigned int MinRefreshRate = 10;
    static constexpr unsigned int MaxRefreshRate = 42;
    static constexpr unsigned int MaxSpaceTime = 20;

    OutputBox() = default;
    explicit OutputBox(UserIdentifier const& id) : ProcessorBox(id) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || ProcessorBox::CompareTag(code); }
    // The outputs of the model of that device type; none for this base.
    virtual unsigned int GetOutputCount(VirtualDevice::Type) const { return 0; }

    // Appends one universe of the show's DMX map, owned by the new node and
    // numbered from 0, per DMX output of the model.
    void OnAdd(Comm::EditSession& session, unsigned int id) const override;
    // Removes every universe of the DMX map that the node owns.
    void OnRemove(Comm::EditSession& session, unsigned int id) const override;

    unsigned int GetRefreshRate() const { return dmxRefreshRate; }
    // Clamped to 10..42 refreshes per second.
    void SetRefreshRate(unsigned int rate);
    // The space time that USB DMX interfaces take as one byte.
    unsigned int GetSpaceTime() const { return m_space_time; }
    // At most 20.
    void SetSpaceTime(unsigned int time) { m_space_time = time > MaxSpaceTime ? MaxSpaceTime : time; }
    bool GetCITPEnabled() const { return m_citp_enabled; }
    void SetCITPEnabled(bool enabled) { m_citp_enabled = enabled; }
    bool GetKestrineEnabled() const { return m_kestrine_enabled; }
    void SetKestrineEnabled(bool enabled) { m_kestrine_enabled = enabled; }

    DeviceIdMap const& GetDeviceIdMap() const { return m_deviceIdMap; }
    DeviceIdMap& GetDeviceIdMap() { return m_deviceIdMap; }

    // Source 0, value 0 where the universe or channel has no entry; nothing
    // is created.
    DmxSourceChannel GetDmxSourceChannel(unsigned short universe, unsigned short channel) const;
    void SetDmxSourceChannel(unsigned short universe, unsigned short channel, DmxSourceChannel const& source);

    unsigned int dmxRefreshRate = 25;
    EmergencyAction action = EmergencyAction_None;
    Time timeout;
    CueId emergencyCueId;
    StoredCueList storedCues;
    // Filled by the patch when the show opens; never archived.
    qor::vector<unsigned short> patchedFixtures;
    DeviceIdMap m_deviceIdMap;
    DmxSourceMap m_dmxSourceMap;
    bool m_citp_enabled = true;
    bool m_kestrine_enabled = true;
    unsigned int m_space_time = MaxSpaceTime;
    unsigned int m_mab_time = 0;
    unsigned int m_mbb_time = 0;
    unsigned int m_break_time = 120;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::EmergencyAction);
XTTI_DECLARE(Lumadex::StoredCueList);
XTTI_DECLARE(Lumadex::OutputBox);
