#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "pellin/screen/PegBuffer.h"
#include "system/os/oscriticalsection.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace Hardware {
class Rx5Widget;
}
namespace Os::Log {
class Context;
}
class PegLCDMultiScreen;

// The front panel's LCD: 160 x 40 pixels in memory, one grey level 0 to 3 a
// byte, drawn by the panel's screen and sent whole to the front-panel
// device at the end of a drawing pass that changed it. The connection to
// the device is the process's: one front panel per process.
class PegLCDBuffer : public PegBuffer {
public:
    static constexpr int Width = 160;
    static constexpr int Height = 40;
    static constexpr std::size_t FrameBytes = Width * Height;
    static constexpr unsigned char StartContrast = 15;

    PegLCDBuffer(PegLCDMultiScreen* owner, bool devicePresent);
    ~PegLCDBuffer() override;

    // Makes sure the panel device is open; true when it is.
    static bool FindDeviceFile();
    // Sends the frame when it differs from the one the device holds; the
    // whole frame, whatever the rectangle.
    virtual void MemoryToScreen(PegRect& rect);
    void SetBacklight(bool on);
    // One step up or down, within 0 to 31; sent at every call.
    void ChangeContrast(bool up);

    void PaletteChanged(int start, int count, std::uint8_t const* data) override;
    void CaptureRect(PegCapture& capture, PegRect const& rect) override;
    void DrawGlyphs(PegPoint where, wchar_t const* text, PegColor const& color, PegFont const* font, int count,
                    PegRect const& clip) override;
    void DrawBitmap(PegPoint where, PegBitmap const* bitmap, PegRect const& clip) override;
    void MoveRect(PegRect const& rect, int dx, int dy) override;
    void FillRows(int x1, int x2, int y, std::uint8_t value, int rowCount) override;
    void FillColumns(int y1, int y2, int x, std::uint8_t value, int width) override;
    void XorDottedRow(int x1, int x2, int y) override;
    void XorDottedColumn(int y1, int y2, int x) override;

    std::uint8_t const* Memory() const { return mpMemory; }

    // Also receives every changed frame, device or not, on the run thread:
    // a program that renders the panel in software. Null for none.
    using FrameSink = void (*)(std::uint8_t const* frame);
    static void SetFrameSink(FrameSink sink);
    static unsigned char Contrast();

private:
    // Sets the part of the rectangle on the pane; a value above 3 traps.
    void FillArea(PegRect const& rect, std::uint8_t value);
    // Forgets the panel widget; the next FindDeviceFile opens it again.
    // Called with the device lock held.
    static void DropWidget() GUT_REQUIRES(s_deviceLock);
    static void DeviceRemoved(Hardware::WidgetMapData const& node, Hardware::WidgetEvent event, void* context);

    std::array<std::uint8_t, FrameBytes> mMemory{};
    std::array<std::uint8_t*, Height> mRows{};

    // The device-watch thread drops the widget when the panel goes; the run
    // thread holds the lock from finding the device to the end of its call.
    // Recursive, since the calls that hold it find the device, which takes
    // it too; taken before the widget manager's locks.
    static Os::CriticalSection s_deviceLock;
    static Hardware::Rx5Widget* s_widget GUT_GUARDED_BY(s_deviceLock);
    static Hardware::WidgetMapData s_widgetNode GUT_GUARDED_BY(s_deviceLock);
    // The removal callback's context names the widget it watches; the
    // callback marks that widget gone and the run thread drops it.
    static std::atomic<std::uintptr_t> s_widgetGeneration;
    static std::atomic<bool> s_widgetRemoved;
    static bool s_devicePresent GUT_GUARDED_BY(s_deviceLock);
    static std::array<std::uint8_t, FrameBytes> s_lastFrame GUT_GUARDED_BY(s_deviceLock);
    static unsigned char s_contrast GUT_GUARDED_BY(s_deviceLock);
    static FrameSink s_frameSink GUT_GUARDED_BY(s_deviceLock);
    static std::array<std::uint8_t, FrameBytes> s_sinkFrame GUT_GUARDED_BY(s_deviceLock);
    static bool s_sinkHasFrame GUT_GUARDED_BY(s_deviceLock);
};

Os::Log::Context const& PegLcdBufferLogContext();
