#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <cstdint>

namespace Hardware {

namespace DmxRequest {
// From the device, the 9-byte port-mode record.
inline constexpr std::uint32_t ReadPortModes = PanelRequestCode(0x88B4, 1, 0xB04, 0);
// To the device, the same record.
inline constexpr std::uint32_t WritePortModes = PanelRequestCode(0x88B4, 2, 0xB05, 0);
// To the device, one code per LED, 0xFF leaving it as it is.
inline constexpr std::uint32_t SetLeds = PanelRequestCode(0x88B4, 2, 0xB07, 0);
// To the device, the four timing bytes.
inline constexpr std::uint32_t SetTiming = PanelRequestCode(0x88B4, 2, 0xB0B, 0);
// To the device, an RDM header and its data.
inline constexpr std::uint32_t RdmWrite = PanelRequestCode(0x88B4, 3, 0xB07, 0);
// To the device, the RDM read header.
inline constexpr std::uint32_t RdmRead = PanelRequestCode(0x88B4, 3, 0xB08, 0);

static_assert(ReadPortModes == 0x88B46C10 && WritePortModes == 0x88B4AC14 && SetLeds == 0x88B4AC1C &&
              SetTiming == 0x88B4AC2C && RdmWrite == 0x88B4EC1C && RdmRead == 0x88B4EC20);

inline constexpr std::size_t PortModeRecordSize = 9;
inline constexpr std::size_t LedRecordSize = 4;
inline constexpr std::size_t TimingSize = 4;
inline constexpr std::size_t RdmHeaderSize = 16;
inline constexpr std::size_t RdmRecordSize = 512;
inline constexpr std::size_t RdmMaxData = RdmRecordSize - RdmHeaderSize;
// The word the driver expects in the second field of an RDM write.
inline constexpr std::uint32_t RdmWriteTag = 25;
} // namespace DmxRequest

// A USB DMX interface of one, four or eight ports. Each object keeps one
// 512-slot buffer per port and sends every port in a single write when its
// trigger port is written, so a frame costs one system call.
class DmxWidget : public Dravik {
public:
    enum Mode : std::int32_t {
        ModeOff = 0,
        ModeDmx = 1, // the port transmits; only such a port takes data
    };
    enum Led : std::int32_t {
        Led0 = 0,
        Led1,
        Led2,
        Led3
    };
    enum LedState : std::int32_t {
        LedOff = 0,
        LedState1,
        LedState2,
        LedState3
    };
    // Passed to the interface as they stand.
    struct DMXTiming {
        std::uint8_t m_bytes[DmxRequest::TimingSize] = {};
    };

    // The event of a received DMX report: two zero words and the 512 slots,
    // valid during its delivery.
    class DmxRxEvent : public Dravik::Event {
    public:
        std::int32_t m_first = 0;
        std::int32_t m_second = 0;
        unsigned char const* m_data = nullptr;
    };

    static constexpr unsigned int MaxPorts = 8;
    static constexpr unsigned int SlotsPerPort = 512;

    DmxWidget();
    explicit DmxWidget(WidgetMapData const& node);

    std::uint16_t GetNumberPorts();
    // The port's mode as the interface reports it; the cached one when the
    // read fails, off for a port outside the interface.
    Mode GetMode(unsigned short port);
    // True only if the interface took the changed port-mode record.
    bool SetMode(unsigned short port, Mode mode);
    bool SetTiming(DMXTiming& timing);
    // Stores the slots of a port in mode 1; writing the trigger port sends
    // the frame. False for a port outside the interface, more than 512
    // slots, or a frame the node did not take whole.
    bool WritePort(unsigned short port, unsigned char* data, unsigned long length);
    bool SetTriggerPort(unsigned short port);
    unsigned short GetTriggerPort() const { return m_triggerPort; }
    void SetLed(Led led, LedState state);
    // Turns every port of every open DMX interface off.
    static void StopDmx();
    // Sends the RDM read header; the driver's count, or -1.
    int ReadRdm(unsigned short port, unsigned long value, unsigned char* buffer, unsigned long length);
    // Sends at most 496 data bytes after the header.
    bool WriteRdm(unsigned short port, unsigned long value, unsigned char* data, unsigned long length);

    static void DmxReader(WidgetMapData const& node, void* context, void* data, unsigned long size);
    WidgetReaderFunction GetCallbackFunc() override;

    // The byte the interface takes for a LED state.
    static std::uint8_t LedCode(LedState state);
    // The port count of a product id; 0 for one that is no DMX interface.
    static std::uint16_t PortsOfProduct(std::uint16_t productId);

private:
    bool IsPort(unsigned short port);
    bool ReadModes(std::uint8_t (&record)[DmxRequest::PortModeRecordSize]);

    Mode m_portModes[MaxPorts] = {};
    unsigned char m_frame[MaxPorts * SlotsPerPort] = {};
    unsigned short m_triggerPort = 0;
};

} // namespace Hardware
