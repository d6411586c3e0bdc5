#pragma once

#include "hardware/dravik/device/PanelDriver.h"
#include "hardware/dravik/device/WidgetMapData.h"

#include <cstdint>

namespace Hardware {

// A family's reader: called on the node's reader thread once for every
// successful read, with the bytes read (1 to 2,048) and the context given at
// registration. The buffer and the node are valid only during the call.
using WidgetReaderFunction = void (*)(WidgetMapData const& node, void* context, void* buffer, unsigned long length);

// The base of every device object: a view on a node that the widget manager
// has opened. It writes to the node, sends it requests and reads its identity
// from the driver; it never opens or closes the node itself.
class Dravik {
public:
    // The base of the events the families decode from device reports;
    // consumers recognise them with dynamic_cast.
    class Event {
    public:
        virtual ~Event() = default;
    };

    explicit Dravik(WidgetMapData const& node);
    virtual ~Dravik() = default;

    // Binds the object to a node. Binding to another node, or to another
    // opening of the same one, drops the cached records: they belong to the
    // device that was there.
    void BindMapData(WidgetMapData const& node);
    WidgetMapData const& GetMapData() const { return m_mapData; }
    // Same class key and path as the bound node.
    bool IsMapDataEqual(WidgetMapData const& node) const;

    virtual std::uint16_t GetVendorId() const;
    // From the device information record, read once while reads succeed;
    // 0 when it cannot be read.
    virtual std::uint16_t GetProductId();
    std::uint32_t SerialNumber();
    // The 10-byte version record, read once while reads succeed; all zero
    // when it cannot be read.
    unsigned char* VersionInfo();
    // Flashes the device's beacon.
    bool Beacon();
    // The family's reader; the base has none.
    virtual WidgetReaderFunction GetCallbackFunc();

    // One write(2) of the whole buffer: true only if every byte was taken.
    bool Write(unsigned char const* data, unsigned long length);
    // One driver request. The driver gets the input buffer when there is
    // one, else the output buffer; it knows each request's sizes, and the
    // lengths never reach it, so each buffer holds the request's whole
    // record. The result is stored through `returned` when given.
    bool WidgetIoControl(unsigned long code, void* in, unsigned long inLength, void* out, unsigned long outLength,
                         unsigned long* returned);

protected:
    WidgetMapData m_mapData;
    bool m_infoValid = false;
    std::uint8_t m_info[DeviceInfoSize] = {};
    bool m_versionValid = false;
    std::uint8_t m_version[VersionSize] = {};

private:
    bool ReadInfo();
};

// The record a reader receives as its context: the target, handed back
// unchanged, and the function each decoded event goes to.
struct ReaderContext {
    void* m_target = nullptr;
    void (*m_readback)(WidgetMapData const& node, void* target, Dravik::Event* event) = nullptr;
};

} // namespace Hardware
