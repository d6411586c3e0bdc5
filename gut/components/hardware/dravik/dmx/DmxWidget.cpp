/*
 * Drives a DMX interface through device requests and node writes. Levels gather in one in-memory
 * frame, and a write to the trigger port sends the frame for all the interface's ports at once.
 * Modes travel as one shared record, so a mode change reads it, alters a byte and writes it back.
 * WritePort goes by the cached modes, which start as off, so SetMode or GetMode must first have
 * put a port in mode 1 there. Received reports take a separate, static path through DmxReader to
 * the callback in the reader context.
 */
#include "hardware/dravik/dmx/DmxWidget.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/manager/WidgetManager.h"

#include <algorithm>
#include <cstring>

namespace Hardware {

namespace {

Os::Log::Context const& DmxLogContext()
{
    // Built on the first call, so the parent context is asked for only then and not during static
    // initialisation.
    static Os::Log::Context context("Dmx", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

#define DMX_LOG(message) OS_LOG(DmxLogContext(), Os::Log::Warning, message)

void PutLe32(std::uint8_t* at, std::uint32_t value)
{
    // Shifting gives the same bytes on any host: 0x01020304 is stored as 4, 3, 2, 1.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLe16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace

DmxWidget::DmxWidget() : DmxWidget(WidgetMapData()) {}

DmxWidget::DmxWidget(WidgetMapData const& node) : Dravik(node)
{
    // The last port triggers by default, so writing the ports in ascending order sends once, after
    // the last. With no ports, 0 - 1 becomes 65535, which IsPort refuses.
    m_triggerPort = static_cast<unsigned short>(GetNumberPorts() - 1);
}

std::uint16_t DmxWidget::PortsOfProduct(std::uint16_t productId)
{
    switch (productId) {
    case 2:
    case 42:
    case 44:
    case 131:
        return 1;
    case 17:
    case 23:
        return 4;
    case 26:
    case 29:
    case 40:
        return 8;
    default:
        return 0;
    }
}

std::uint8_t DmxWidget::LedCode(LedState state)
{
    switch (state) {
    case 1:
        return 3;
    case 2:
        return 1;
    case 3:
        return 2;
    // A value outside the enumeration gets the same byte as LedOff: state 7 sends 0.
    default:
        return 0;
    }
}

std::uint16_t DmxWidget::GetNumberPorts()
{
    // The handle test keeps an unbound object from logging on every call.
    return m_mapData.GetHandle() == -1 ? 0 : PortsOfProduct(GetProductId());
}

bool DmxWidget::IsPort(unsigned short port)
{
    // The MaxPorts test alone keeps the index inside m_portModes and m_frame, whatever the product
    // table says.
    return port < MaxPorts && port < GetNumberPorts();
}

bool DmxWidget::ReadModes(std::uint8_t (&record)[DmxRequest::PortModeRecordSize])
{
    // Callers pass an uninitialised array. Clearing it makes bytes the request does not fill zero,
    // also in the record SetMode sends back.
    std::memset(record, 0, sizeof record);
    return WidgetIoControl(DmxRequest::ReadPortModes, nullptr, 0, record, sizeof record, nullptr);
}

DmxWidget::Mode DmxWidget::GetMode(unsigned short port)
{
    if (port >= MaxPorts)
        return ModeOff;
    std::uint8_t record[DmxRequest::PortModeRecordSize];
    if (ReadModes(record)) {
        // The count is the device's word: never more modes than the record holds.
        unsigned int const count = std::min<unsigned int>(record[0], MaxPorts);
        // Ports past the count keep their cached mode: a count of 2 refreshes ports 0 and 1 only.
        for (unsigned int i = 0; i < count; ++i)
            m_portModes[i] = static_cast<Mode>(record[1 + i]);
    }
    return m_portModes[port];
}

bool DmxWidget::SetMode(unsigned short port, Mode mode)
{
    if (!IsPort(port)) {
        DMX_LOG("Invalid port: " << port);
        return false;
    }
    std::uint8_t record[DmxRequest::PortModeRecordSize];
    // The other ports' modes come from the device and not from the cache, so this write does not
    // put stale ones back.
    if (!ReadModes(record))
        return false;
    record[1 + port] = static_cast<std::uint8_t>(mode);
    if (!WidgetIoControl(DmxRequest::WritePortModes, record, sizeof record, nullptr, 0, nullptr))
        return false;
    // Cached only once the write has succeeded, because WritePort decides by this entry whether to
    // store data.
    m_portModes[port] = mode;
    return true;
}

bool DmxWidget::SetTiming(DMXTiming& timing)
{
    return WidgetIoControl(DmxRequest::SetTiming, timing.m_bytes, sizeof timing.m_bytes, nullptr, 0, nullptr);
}

bool DmxWidget::WritePort(unsigned short port, unsigned char* data, unsigned long length)
{
    // Null data is accepted with length 0, which blanks a transmitting port.
    if (!IsPort(port) || length > SlotsPerPort || (!data && length != 0)) {
        DMX_LOG("Invalid port write: port " << port << " length " << static_cast<unsigned int>(length));
        return false;
    }
    // In any other mode the stored slots stay as they were, yet the call goes on and can still
    // trigger the frame.
    if (m_portModes[port] == ModeDmx) {
        unsigned char* slot = m_frame + port * SlotsPerPort;
        if (length)
            std::memcpy(slot, data, length);
        // Levels of a longer earlier write must not linger: after 100 slots, the other 412 become
        // zero.
        std::memset(slot + length, 0, SlotsPerPort - length);
    }
    if (port != m_triggerPort)
        return true;
    // Ports lie back to back from the start of m_frame, so four ports send its first 2048 bytes.
    return Write(m_frame, static_cast<unsigned long>(GetNumberPorts()) * SlotsPerPort);
}

bool DmxWidget::SetTriggerPort(unsigned short port)
{
    if (port >= GetNumberPorts()) {
        DMX_LOG("Invalid trigger port setting: " << port);
        return false;
    }
    m_triggerPort = port;
    return true;
}

void DmxWidget::SetLed(Led led, LedState state)
{
    // The value indexes the four-byte record below, so a cast one outside 0 to 3 has to stop here.
    if (led < Led0 || led > Led3) {
        DMX_LOG("Unexpected enumeration for class DmxWidget::Rx5Led");
        return;
    }
    std::uint8_t record[DmxRequest::LedRecordSize] = {0xFF, 0xFF, 0xFF, 0xFF};
    record[led] = LedCode(state);
    if (!WidgetIoControl(DmxRequest::SetLeds, record, sizeof record, nullptr, 0, nullptr))
        DMX_LOG("RX5k set LED failure");
}

void DmxWidget::StopDmx()
{
    for (WidgetMapData const& node : WidgetManager::GetClassMapData(&GUID_DEVINTERFACE_QVXUMDMXD)) {
        DmxWidget widget(node);
        // Each SetMode reads the record again, so four ports cost four reads and four writes, and
        // a failure on one port does not keep the next from being tried.
        for (unsigned short port = 0; port < widget.GetNumberPorts(); ++port)
            widget.SetMode(port, ModeOff);
    }
}

int DmxWidget::ReadRdm(unsigned short port, unsigned long value, unsigned char* /*buffer*/, unsigned long length)
{
    if (!IsPort(port))
        return -1;
    std::uint8_t record[DmxRequest::RdmHeaderSize] = {};
    PutLe32(record, static_cast<std::uint32_t>(length));
    // The value sits at offset 4 here but at offset 8 in a write, where the tag takes this place.
    PutLe32(record + 4, static_cast<std::uint32_t>(value));
    PutLe16(record + 12, port);
    unsigned long count = 0;
    if (!WidgetIoControl(DmxRequest::RdmRead, record, sizeof record, nullptr, 0, &count))
        return -1;
    return static_cast<int>(count);
}

bool DmxWidget::WriteRdm(unsigned short port, unsigned long value, unsigned char* data, unsigned long length)
{
    if (!IsPort(port) || (!data && length != 0))
        return false;
    // The length field tells the driver how many data bytes follow, so it is
    // never more than the record carries.
    std::size_t const sent = std::min<std::size_t>(length, DmxRequest::RdmMaxData);
    std::uint8_t record[DmxRequest::RdmRecordSize] = {};
    PutLe32(record, static_cast<std::uint32_t>(sent));
    PutLe32(record + 4, DmxRequest::RdmWriteTag);
    PutLe32(record + 8, static_cast<std::uint32_t>(value));
    PutLe16(record + 12, port);
    // With no data the pointer may be null, which memcpy must not be given.
    if (sent)
        std::memcpy(record + DmxRequest::RdmHeaderSize, data, sent);
    return WidgetIoControl(DmxRequest::RdmWrite, record, DmxRequest::RdmHeaderSize + sent, nullptr, 0, nullptr);
}

void DmxWidget::DmxReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    // The context is tested before its callback is read through it.
    if (size == 0 || !data || !reader || !reader->m_readback) {
        DMX_LOG("Unexpected reader data, bufferSize " << static_cast<unsigned int>(size));
        return;
    }
    if (size != SlotsPerPort) {
        DMX_LOG("Unexpected reader data size, bufferSize " << static_cast<unsigned int>(size));
        return;
    }
    // The event lives on this stack frame and points into the report, so a callback that needs the
    // slots later has to copy them before it returns.
    DmxRxEvent event;
    event.m_data = static_cast<unsigned char const*>(data);
    reader->m_readback(node, reader->m_target, &event);
}

WidgetReaderFunction DmxWidget::GetCallbackFunc()
{
    return &DmxReader;
}

} // namespace Hardware
