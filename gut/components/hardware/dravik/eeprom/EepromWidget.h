#pragma once

#include "dravik/device/Dravik.h"
#include "dravik/device/PanelDriver.h"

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
} // namespace EepromRequest

// The EEPROM programming interface. It reads and burns whatever length its
// caller gives and keeps the first 16 bytes read with the default buffer.
class EepromWidget : public Dravik {
public:
    static constexpr std::size_t ContentsSize = 16;

    EepromWidget();
    explicit EepromWidget(WidgetMapData const& node);

    bool Renumerate();
    // Into the caller's `length` bytes; a null buffer or a length of 0 reads
    // the 16 bytes kept for VerifyEeprom.
    bool ReadContents(unsigned int length, unsigned char* buffer);
    bool BurnContents(unsigned int length, unsigned char* data);
    // On success, whether the test passed; the flag is untouched on failure.
    bool GetMemoryTestResult(bool* passed);
    // The first min(length, 16) bytes equal the kept contents.
    bool VerifyEeprom(unsigned int length, unsigned char* data) const;

private:
    unsigned char m_contents[ContentsSize] = {};
};

} // namespace Hardware
