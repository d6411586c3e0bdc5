#pragma once

#include "hardware/dravik/device/Dravik.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <cstdint>

namespace Hardware {

namespace EepromRequest {
// From the device, into the caller's buffer.
inline constexpr std::uint32_t ReadContents = PanelRequestCode(0x88B7, 1, 0xAFD, 0);
// To the device, the bytes to burn.
inline constexpr std::uint32_t BurnContents = PanelRequestCode(0x88B7, 2, 0xAFC, 0);
// From the device, 4 bytes: 0 when the memory test passed.
inline constexpr std::uint32_t MemoryTestResult = PanelRequestCode(0x88B7, 1, 0xAFB, 0);
// No data: the interface enumerates again.
inline constexpr std::uint32_t Renumerate = PanelRequestCode(0x88B7, 1, 0xAFE, 0);
static_assert(ReadContents == 0x88B76BF4 && BurnContents == 0x88B7ABF0 && MemoryTestResult == 0x88B76BEC &&
              Renumerate == 0x88B76BF8);
inline constexpr std::size_t MemoryTestResultSize = 4;
// The contents record that a read fills and a burn sends: the request carries
// no length, so the driver always moves this many bytes.
inline constexpr std::size_t ContentsRecordSize = 16;
} // namespace EepromRequest

// The EEPROM programming interface. It reads and burns up to one contents
// record, whatever length its caller gives within it, and keeps the record
// last read with the default buffer.
class EepromWidget : public Dravik {
public:
    static constexpr std::size_t ContentsSize = EepromRequest::ContentsRecordSize;

    EepromWidget();
    explicit EepromWidget(WidgetMapData const& node);

    bool Renumerate();
    // The first `length` bytes of the record into the caller's buffer; a null
    // buffer or a length of 0 reads the record kept for VerifyEeprom. False
    // for a length beyond the record, which the driver cannot fill.
    bool ReadContents(unsigned int length, unsigned char* buffer);
    // Burns the first `length` bytes of the record; the bytes after them are
    // read from the device first and burnt back unchanged. False for a
    // length beyond the record.
    bool BurnContents(unsigned int length, unsigned char* data);
    // On success, whether the test passed; the flag is untouched on failure.
    bool GetMemoryTestResult(bool* passed);
    // The first min(length, 16) bytes equal the kept contents.
    bool VerifyEeprom(unsigned int length, unsigned char* data) const;

private:
    bool ReadRecord(unsigned char (&record)[ContentsSize]);

    unsigned char m_contents[ContentsSize] = {};
};

} // namespace Hardware
