#pragma once

// The node classes of the show's equipment above the base records of
// library/: the show server, the console, the I/O processor and the models
// of DMX processor with the visualiser output.

#include "hardware/hardware/timecode/timecode_types.h"
#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_logical_node.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_acn_output_priority_map.h"
#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"
#include "system/qorlib/string.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// The logical node of a show server, with the show it serves and its backup
// settings, which only the code that makes backups reads.
class Server : public LogicalNode {
public:
    static constexpr xtti::type_code TypeCode = 284;

    Server() = default;
    explicit Server(unsigned int netNumber) : LogicalNode(UserIdentifier(netNumber, L"Server")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || LogicalNode::CompareTag(code); }

    qor::gstring showDescription;
    qor::gstring showPath;
    bool autobackupOn = false;
    Time autobackupInterval{20 * 60 * 1000};
    qor::gstring backupPath;
    qor::gstring backupName;
    unsigned int backupRotation = 3;
    // An invalid identifier until the code that makes backups stamps one.
    ShowIdentifier archiveIdentifier;

    static xtti::member_map const member_list;
};

// A console: its MIDI, timecode (from MIDI), MIDI-map, OSC and remote
// settings.
class ConsoleClient : public LogicalNode {
public:
    static constexpr xtti::type_code TypeCode = 283;

    ConsoleClient() { timecodeOptions.type = Hardware::TimecodeTypeMidi; }
    explicit ConsoleClient(unsigned int netNumber) : LogicalNode(UserIdentifier(netNumber, L"Console"))
    {
        timecodeOptions.type = Hardware::TimecodeTypeMidi;
    }

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || LogicalNode::CompareTag(code); }

    MidiOptions midiOptions;
    TimecodeOptions timecodeOptions;
    MidiMapper midiMapper;
    OscOptions oscOptions;
    ZubRemoteOptions remoteOptions;

    static xtti::member_map const member_list;
};

// An I/O processor: MIDI and timecode, the LTC output gain and the VITC
// lines and burn-in window. The setters keep each value in its range; a
// loaded record is taken as stored.
class IOBox : public ProcessorBox {
public:
    static constexpr xtti::type_code TypeCode = 282;

    IOBox() = default;
    explicit IOBox(unsigned int netNumber) : ProcessorBox(UserIdentifier(netNumber, L"IO Processor")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || ProcessorBox::CompareTag(code); }

    int GetLtcOutputGain() const { return ltcOutputGainDb; }
    // Decibels, -24 to 9.
    void SetLtcOutputGain(int gain);
    unsigned int GetVitcReadLine1() const { return vitcReadLine1; }
    // 10 to 40.
    void SetVitcReadLine1(unsigned int line);
    unsigned int GetVitcWriteLine1() const { return vitcWriteLine1; }
    // 10 to 40.
    void SetVitcWriteLine1(unsigned int line);
    unsigned int GetVitcBurnInLine() const { return vitcBIWLine; }
    // 12 to 138.
    void SetVitcBurnInLine(unsigned int line);
    unsigned int GetVitcBurnInColumn() const { return vitcBIWCol; }
    // 37 to 107.
    void SetVitcBurnInColumn(unsigned int column);

    MidiOptions midiOptions;
    TimecodeOptions timecodeOptions;
    int ltcOutputGainDb = 0;
    Hardware::VideoFormat vitcVideoFormat = Hardware::VideoFormatPal;
    unsigned int vitcReadLine1 = 13;
    unsigned int vitcWriteLine1 = 13;
    unsigned int vitcBIWLine = 20;
    unsigned int vitcBIWCol = 40;
    bool vitcBIWVisible = false;

    static xtti::member_map const member_list;
};

// The one-universe model.
class OutputBox240 : public OutputBox {
public:
    static constexpr xtti::type_code TypeCode = 288;

    OutputBox240() = default;
    explicit OutputBox240(unsigned int netNumber) : OutputBox(UserIdentifier(netNumber, L"RX 240")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || OutputBox::CompareTag(code); }
    unsigned int GetOutputCount(VirtualDevice::Type type) const override { return type == VirtualDevice::DMX ? 1 : 0; }

    static xtti::member_map const member_list;
};

// The four-universe model.
class OutputBox1300 : public OutputBox {
public:
    static constexpr xtti::type_code TypeCode = 289;

    OutputBox1300() = default;
    explicit OutputBox1300(unsigned int netNumber) : OutputBox(UserIdentifier(netNumber, L"RX 1300")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || OutputBox::CompareTag(code); }
    unsigned int GetOutputCount(VirtualDevice::Type type) const override { return type == VirtualDevice::DMX ? 4 : 0; }

    static xtti::member_map const member_list;
};

// The largest model: sixteen universes and eight timecode inputs, its
// fixture-network adapter, the sACN priorities of its universes and the
// options of its timecode inputs, which only timecode ids key. An update
// drops the priorities and options of devices no longer mapped and makes
// options for newly mapped timecode devices.
class OutputBox5200 : public OutputBox {
public:
    static constexpr xtti::type_code TypeCode = 1133;

    OutputBox5200() = default;
    explicit OutputBox5200(unsigned int netNumber) : OutputBox(UserIdentifier(netNumber, L"RX 5200")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || OutputBox::CompareTag(code); }
    unsigned int GetOutputCount(VirtualDevice::Type type) const override;
    void OnUpdate(Comm::EditSession& session, unsigned int id) const override;

    HostIP const& GetFixtureAdapterAddress() const { return m_adapterAddress; }
    HostIP const& GetFixtureAdapterNetmask() const { return m_adapterNetmask; }
    HostIP const& GetFixtureAdapterGateway() const { return m_adapterGateway; }
    AddressOrigin GetFixtureAdapterAddressOrigin() const { return m_adapterAddressOrigin; }
    void SetFixtureAdapterAddress(HostIP const& address) { m_adapterAddress = address; }
    void SetFixtureAdapterNetmask(HostIP const& netmask) { m_adapterNetmask = netmask; }
    void SetFixtureAdapterGateway(HostIP const& gateway) { m_adapterGateway = gateway; }
    void SetFixtureAdapterAddressOrigin(AddressOrigin origin) { m_adapterAddressOrigin = origin; }

    AcnOutputPriorityMap const& GetAcnOutputPriorityMap() const { return m_acnOutputPriorityMap; }
    AcnOutputPriorityMap& GetAcnOutputPriorityMap() { return m_acnOutputPriorityMap; }
    void SetAcnOutputPriorityMap(AcnOutputPriorityMap const& map) { m_acnOutputPriorityMap = map; }

    TimecodeOptionsMap const& GetTimecodeOptions() const { return m_timecodeOptionsMap; }
    bool HasTimecodeOptions(VirtualDevice::Id const& id) const { return m_timecodeOptionsMap.count(id) != 0; }
    // Throws qor::invalid "Invalid timecode device ID" for an id without options.
    TimecodeOptions const& GetTimecodeOptions(VirtualDevice::Id const& id) const;
    // False, with an Error and nothing changed, for an id that is no
    // timecode id.
    bool SetTimecodeOptions(VirtualDevice::Id const& id, TimecodeOptions const& options);
    // The whole map, or nothing when one key is no timecode id.
    bool SetTimecodeOptions(TimecodeOptionsMap const& options);

    HostIP m_adapterAddress;
    HostIP m_adapterNetmask;
    HostIP m_adapterGateway;
    AddressOrigin m_adapterAddressOrigin;
    AcnOutputPriorityMap m_acnOutputPriorityMap;
    TimecodeOptionsMap m_timecodeOptionsMap;

    static xtti::member_map const member_list;
};

// The node that feeds a visualiser, of sixty-four universes, for the
// console it serves.
class VisualizerNode : public OutputBox {
public:
    static constexpr xtti::type_code TypeCode = 974;

    VisualizerNode() = default;
    explicit VisualizerNode(unsigned int netNumber) : OutputBox(UserIdentifier(netNumber, L"Visualizer")) {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    bool CompareTag(xtti::type_code code) const override { return code == TypeCode || OutputBox::CompareTag(code); }
    unsigned int GetOutputCount(VirtualDevice::Type type) const override { return type == VirtualDevice::DMX ? 64 : 0; }

    LogicalNodeId consoleNumber;

    static xtti::member_map const member_list;
};

// Keeps the unit of the node classes and its registrations linked, with the
// hardware library's timecode and video-format types that they hold.
void ShowNodesLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Server);
XTTI_DECLARE(Lumadex::ConsoleClient);
XTTI_DECLARE(Lumadex::IOBox);
XTTI_DECLARE(Lumadex::OutputBox240);
XTTI_DECLARE(Lumadex::OutputBox1300);
XTTI_DECLARE(Lumadex::OutputBox5200);
XTTI_DECLARE(Lumadex::VisualizerNode);
