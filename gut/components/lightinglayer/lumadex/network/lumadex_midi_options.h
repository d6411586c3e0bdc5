#pragma once

// The external-control settings a node keeps in its logical-node record:
// MIDI Show Control and notes, OSC in and out, and the web remote switch.
// Plain values, stored member by member.

#include "hardware/hardware/midi/msc_com_format.h"
#include "system/net/address.h"
#include "system/xtti/glue.h"

namespace Lumadex {

class MidiOptions {
public:
    static constexpr xtti::type_code TypeCode = 862;
    static constexpr unsigned int MaxDeviceId = 111;
    static constexpr unsigned int MinDeviceGroupId = 112;
    static constexpr unsigned int MaxDeviceGroupId = 126;

    unsigned int GetDeviceId() const { return realtimeDeviceId; }
    // 112 and above are group ids: stored as 111.
    void SetDeviceId(unsigned int id) { realtimeDeviceId = id > MaxDeviceId ? MaxDeviceId : id; }
    unsigned int GetDeviceGroupId() const { return realtimeDeviceGroupId; }
    // Kept within 112-126.
    void SetDeviceGroupId(unsigned int id);

    // All eight members; the playback's MIDI controller reconfigures on a change.
    bool operator==(MidiOptions const&) const = default;

    static xtti::member_map const member_list;

    // Stored as read: a record from a file keeps its ids unclamped.
    unsigned int realtimeDeviceId = 1;
    unsigned int realtimeDeviceGroupId = MinDeviceGroupId;
    Hardware::MscComFormat mscComFormat = Hardware::MscComFormatGeneralLighting;
    bool mscInEnabled = false;
    bool mscOutEnabled = true;
    unsigned int notesTxChannel = 1;
    unsigned int notesRxChannel = 0;
    bool notesInEnabled = false;
};

class OscOptions {
public:
    static constexpr xtti::type_code TypeCode = 1336;
    static constexpr unsigned int DefaultPort = 7001;

    enum OSC_OUT_PROTOCOL : int {
        UDP = 0,
        TCP_SLIP = 1, // TCP with SLIP framing
        TCP_HDR = 2,  // TCP with a length header
    };

    // "UDP", "TCP/SLIP", "TCP/HDR"; "?" for any other value.
    static char const* getProtocolString(OSC_OUT_PROTOCOL protocol);

    bool operator==(OscOptions const&) const = default;

    static xtti::member_map const member_list;

    // The ports are stored as read; their users check them (1-65535).
    bool oscInEnabled = false;
    unsigned int oscInPort = DefaultPort;
    bool oscOutEnabled = false;
    int oscOutProtocolType = UDP;
    unsigned int oscOutPort = DefaultPort;
    Net::HostIp oscOutAddress = 0;
};

class ZubRemoteOptions {
public:
    static constexpr xtti::type_code TypeCode = 1383;

    bool operator==(ZubRemoteOptions const&) const = default;

    static xtti::member_map const member_list;

    bool enabled = false;
};

} // namespace Lumadex

// Keeps the unit that registers the options linked.
void MidiOptionsLinkControl();

XTTI_DECLARE(Lumadex::MidiOptions);
XTTI_DECLARE(Lumadex::OscOptions);
XTTI_DECLARE(Lumadex::ZubRemoteOptions);
