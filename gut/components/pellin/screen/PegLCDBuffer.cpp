/*
 * Keeps the LCD's pixels in memory and passes finished frames to a sink and to the front-panel
 * device. Drawing calls change only mMemory, with values above 3 trapped, and MemoryToScreen later
 * compares the frame with earlier copies to decide whether it must go out. The device connection,
 * contrast and frame copies are static and guarded by one lock. Calls that need the device go
 * through FindDeviceFile, which opens or replaces the widget as required, while the removal
 * callback merely sets a flag for it.
 */
#include "pellin/screen/PegLCDBuffer.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The exact texts of the colour traps, which name the value each one tests.
#define PEG_COLOR_TRAP(condition, text)                                                                                \
    do {                                                                                                               \
        if (condition)                                                                                                 \
            _FatalError("Trap: '" text "' is TRUE", __LINE__, GUT_SOURCE_FILE);                                        \
    } while (0)

Os::CriticalSection PegLCDBuffer::s_deviceLock;
Hardware::Rx5Widget* PegLCDBuffer::s_widget = nullptr;
Hardware::WidgetMapData PegLCDBuffer::s_widgetNode;
std::atomic<std::uintptr_t> PegLCDBuffer::s_widgetGeneration{0};
std::atomic<bool> PegLCDBuffer::s_widgetRemoved{false};
bool PegLCDBuffer::s_devicePresent = false;
std::array<std::uint8_t, PegLCDBuffer::FrameBytes> PegLCDBuffer::s_lastFrame{};
unsigned char PegLCDBuffer::s_contrast = PegLCDBuffer::StartContrast;
PegLCDBuffer::FrameSink PegLCDBuffer::s_frameSink = nullptr;
std::array<std::uint8_t, PegLCDBuffer::FrameBytes> PegLCDBuffer::s_sinkFrame{};
bool PegLCDBuffer::s_sinkHasFrame = false;

void PegLCDBuffer::SetFrameSink(FrameSink sink)
{
    Os::Key const lock(s_deviceLock);
    s_frameSink = sink;
    // Makes the next MemoryToScreen deliver a frame to the new sink even if the picture has not
    // changed since the old one's last.
    s_sinkHasFrame = false;
}

Os::Log::Context const& PegLcdBufferLogContext()
{
    static Os::Log::Context context("PegLcdBuffer", Os::Log::AllButDebug);
    return context;
}

PegLCDBuffer::PegLCDBuffer(PegLCDMultiScreen*, bool devicePresent)
{
    // The inherited rectangle is empty, and until this is set every clip would be cut to nothing.
    mRect = PegRect(0, 0, Width - 1, Height - 1);
    mpMemory = mMemory.data();
    {
        Os::Key const lock(s_deviceLock);
        // Must be set before the call below, which reports no device while the flag is false.
        s_devicePresent = devicePresent;
        if (devicePresent && FindDeviceFile())
            s_widget->SetGreyscale(Hardware::_QVXRX5_GREYSCALE{{0, 5, 26, 31}});
    }
    // Row pointers step by 160 bytes, so row 1 starts at offset 160. PixelAddress and Pixel depend
    // on them.
    for (int row = 0; row < Height; ++row)
        mRows[static_cast<std::size_t>(row)] = mpMemory + row * Width;
    mpRows = mRows.data();
}

PegLCDBuffer::~PegLCDBuffer()
{
    // The widget is shared by the process, so this closes it for any other buffer too; that
    // buffer's next FindDeviceFile opens a new one.
    Os::Key const lock(s_deviceLock);
    DropWidget();
}

unsigned char PegLCDBuffer::Contrast()
{
    Os::Key const lock(s_deviceLock);
    return s_contrast;
}

void PegLCDBuffer::DropWidget()
{
    if (!s_widget)
        return;
    // The callback goes first, with the same context it was registered with. Clearing the flag
    // before that would let a callback still running set it again, and the next widget would be
    // dropped for the old one's removal.
    Hardware::WidgetManager::RemoveDeviceCallback(s_widgetNode, Hardware::WidgetRemoved, &DeviceRemoved,
                                                  reinterpret_cast<void*>(s_widgetGeneration.load()));
    delete s_widget;
    s_widget = nullptr;
    s_widgetRemoved = false;
}

// The context is the generation number given at registration. A late call for widget 3 while
// widget 4 is current does not match and is ignored.
void PegLCDBuffer::DeviceRemoved(Hardware::WidgetMapData const&, Hardware::WidgetEvent, void* context)
{
    // Only marks the widget: the run thread may hold the device lock while it
    // removes this very callback, which waits for this call to end.
    if (reinterpret_cast<std::uintptr_t>(context) == s_widgetGeneration.load())
        s_widgetRemoved = true;
}

bool PegLCDBuffer::FindDeviceFile()
{
    Os::Key const lock(s_deviceLock);
    if (!s_devicePresent)
        return false;
    // Acts on the mark left by DeviceRemoved, here on the caller's thread and under the lock,
    // before the widget is used again.
    if (s_widgetRemoved)
        DropWidget();
    if (s_widget && Hardware::WidgetManager::IsOpen(s_widget->GetMapData()))
        return true;
    std::set<Hardware::WidgetMapData> const nodes =
        Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD);
    if (nodes.empty()) {
        OS_LOG(PegLcdBufferLogContext(), Os::Log::Error, "Unable to find LCD device");
        return false;
    }
    // A widget left from a node that went is bound to the new one, its
    // removal watched on the new node.
    DropWidget();
    // With several panels listed, the first in the set's order is taken.
    s_widgetNode = *nodes.begin();
    s_widget = new Hardware::Rx5Widget(s_widgetNode);
    // The number is raised before it is passed on, so the callback carries the new widget's
    // generation and DropWidget can later name the same registration by reading the counter.
    Hardware::WidgetManager::RegisterDeviceCallback(s_widgetNode, Hardware::WidgetRemoved, &DeviceRemoved,
                                                    reinterpret_cast<void*>(++s_widgetGeneration));
    return true;
}

void PegLCDBuffer::MemoryToScreen(PegRect&)
{
    Os::Key const lock(s_deviceLock);
    // Comes before the device check, so a sink works without a panel. It has its own copy of the
    // last frame because the device's copy advances only on a successful write. The sink runs with
    // the lock held and gets the live pixel memory, so it must copy what it wants to keep beyond
    // the call.
    if (s_frameSink && (!s_sinkHasFrame || std::memcmp(mpMemory, s_sinkFrame.data(), FrameBytes) != 0)) {
        std::memcpy(s_sinkFrame.data(), mpMemory, FrameBytes);
        s_sinkHasFrame = true;
        s_frameSink(mpMemory);
    }
    if (!FindDeviceFile())
        return;
    if (std::memcmp(mpMemory, s_lastFrame.data(), FrameBytes) == 0)
        return;
    // The copy is updated only after a successful write. A failed frame therefore still differs,
    // and the next call tries it again on a newly opened widget.
    if (s_widget->Write(mpMemory, FrameBytes)) {
        std::memcpy(s_lastFrame.data(), mpMemory, FrameBytes);
        return;
    }
    OS_LOG(PegLcdBufferLogContext(), Os::Log::Error, "Screen write failure");
    DropWidget();
}

void PegLCDBuffer::SetBacklight(bool on)
{
    Os::Key const lock(s_deviceLock);
    // Without a device the request is dropped, not kept for later.
    if (FindDeviceFile())
        s_widget->SetBacklight(on);
}

void PegLCDBuffer::ChangeContrast(bool up)
{
    Os::Key const lock(s_deviceLock);
    // Without a device the stored level stays too, so it moves only together with a send.
    if (!FindDeviceFile())
        return;
    // The level starts at 15, so a first step up sends 16. At either end of the range it stays put
    // and the same value is sent again.
    if (up && s_contrast <= Hardware::Rx5Request::MaxContrast - 1)
        ++s_contrast;
    else if (!up && s_contrast > 0)
        --s_contrast;
    s_widget->SetContrast(s_contrast);
}

// Pixels are grey levels, not palette indexes, so there is nothing to convert.
void PegLCDBuffer::PaletteChanged(int, int, std::uint8_t const*) {}

void PegLCDBuffer::CaptureRect(PegCapture& capture, PegRect const& rect)
{
    // Only the part on the pane is captured, and capture.mRect records that part. A rectangle from
    // (-10, -5) to (19, 9) becomes (0, 0) to (19, 9): 20 x 10 pixels, 200 bytes, with rows packed
    // without gaps. Off the pane the capture is invalid, with size 0 and no pixels.
    PegRect const area = rect.Sorted() & mRect;
    capture.mRect = area;
    capture.mValid = !area.IsEmpty();
    capture.wWidth = static_cast<std::int16_t>(capture.mValid ? area.Width() : 0);
    capture.wHeight = static_cast<std::int16_t>(capture.mValid ? area.Height() : 0);
    capture.mPixels.resize(static_cast<std::size_t>(capture.wWidth) * static_cast<std::size_t>(capture.wHeight));
    for (int y = 0; y < capture.wHeight; ++y)
        std::memcpy(capture.mPixels.data() + y * capture.wWidth, PixelAddress(area.wLeft, area.wTop + y),
                    static_cast<std::size_t>(capture.wWidth));
}

namespace {

// Each of 8 pixel bits, the first pixel in the high bit, as a mask of 8
// pixel bytes in memory order.
constexpr std::array<std::uint64_t, 256> PixelMasks = [] {
    std::array<std::uint64_t, 256> masks{};
    for (unsigned int bits = 0; bits < 256; ++bits)
        for (unsigned int pixel = 0; pixel < 8; ++pixel)
            if (bits & (0x80u >> pixel)) {
                // For bits 0xC0 the first two bytes in memory are 0xFF on either byte order; on a
                // little-endian machine that is the number 0xFFFF.
                unsigned int const byte = std::endian::native == std::endian::little ? pixel : 7 - pixel;
                masks[bits] |= std::uint64_t{0xFF} << (8 * byte);
            }
    return masks;
}();

// 8 glyph bits of a font row from `column` on; bits past the row are 0.
unsigned int GlyphBits(std::uint8_t const* row, int bytesPerLine, int column)
{
    int const byte = column >> 3;
    int const shift = column & 7;
    // For column 13, byte is 1 and shift is 5: the low three bits of row[1] are followed by the
    // top five of row[2]. The second byte is read only if the row has it.
    unsigned int word = static_cast<unsigned int>(row[byte]) << 8;
    if (shift && byte + 1 < bytesPerLine)
        word |= row[byte + 1];
    return (word >> (8 - shift)) & 0xFFu;
}

// The bits of pixels `from` to `to` (0 to 7) of 8, the first in the high bit.
unsigned int PixelRange(int from, int to)
{
    // From 1 to 2 gives 0x7F & 0xE0 = 0x60, the second and third pixel.
    return (0xFFu >> from) & (0xFF00u >> (to + 1)) & 0xFFu;
}

} // namespace

void PegLCDBuffer::DrawGlyphs(PegPoint where, wchar_t const* text, PegColor const& color, PegFont const* font,
                              int count, PegRect const& clip)
{
    // Tested ahead of the early return, so a bad colour traps even when nothing would be drawn.
    PEG_COLOR_TRAP(color.uForeground > 3, "(UCHAR) Color.uForeground>3");
    PEG_COLOR_TRAP(color.uBackground > 3, "(UCHAR) Color.uBackground>3");
    PegRect const limit = Limit(clip);
    if (!text || !font || limit.IsEmpty())
        return;
    // A glyph's rows 8 pixels at a time, selected by mask, since glyph bits
    // are as good as random to a branch predictor; the pixels of the word
    // past the glyph are written back as they were.
    bool const fills = color.Fills();
    // Repeats the colour in all eight bytes: 2 becomes 0x0202020202020202.
    std::uint64_t const foreground = 0x0101010101010101u * color.uForeground;
    std::uint64_t const background = 0x0101010101010101u * color.uBackground;
    std::uint8_t const* const glyphData = font->pData;
    int const bytesPerLine = font->wBytesPerLine;
    int const top = std::max<int>(where.y, limit.wTop);
    int const bottom = std::min<int>(where.y + font->uHeight - 1, limit.wBottom);
    int pen = where.x;
    // A negative count draws up to the terminating zero; otherwise the text ends at whichever
    // comes first. Past the right limit no later character can show.
    for (int i = 0; text[i] && (count < 0 || i < count) && pen <= limit.wRight; ++i) {
        int const drawn = font->DrawnChar(static_cast<unsigned int>(text[i]) & 0xFFFF);
        // A character without a glyph takes no space either.
        if (drawn < 0)
            continue;
        unsigned int const index = static_cast<unsigned int>(drawn) - font->wFirstChar;
        // Neighbouring offsets bound a glyph's columns in the shared font rows: 20 and 26 mean six
        // pixels from column 20. The table therefore needs one entry beyond the last character.
        int const first = font->pOffsets[index];
        int const width = font->pOffsets[index + 1] - first;
        int const left = std::max<int>(pen, limit.wLeft);
        int const right = std::min<int>(pen + width - 1, limit.wRight);
        // Advanced before the visibility test, so that a glyph left of the clip still moves the
        // following ones.
        pen += width;
        if (left > right)
            continue;
        for (int x = left; x <= right; x += 8) {
            // pen is already past this glyph, so adding width back gives its left edge. With a
            // glyph starting at 10 and x = 12, the column is first + 2.
            int const column = first + (x - pen + width);
            // A glyph ten pixels wide takes two passes, with last 7 and then 1.
            int const last = std::min(7, right - x);
            std::uint64_t const mine = PixelMasks[PixelRange(0, last)];
            for (int y = top; y <= bottom; ++y) {
                std::uint8_t* const out = PixelAddress(x, y);
                std::uint64_t const on =
                    PixelMasks[GlyphBits(glyphData + (y - where.y) * bytesPerLine, bytesPerLine, column)] & mine;
                std::uint64_t old = 0;
                // Only the row's own pixels at its right end.
                bool const whole = x + 7 < Width;
                if (whole)
                    std::memcpy(&old, out, 8);
                else
                    std::memcpy(&old, out, static_cast<std::size_t>(last + 1));
                // Without a background fill the unset pixels keep what was there; with it, only
                // those inside the glyph's range change.
                std::uint64_t const off = fills ? (background & mine) | (old & ~mine) : old;
                // Selects without a branch: where on is 0xFF the two off terms cancel and
                // foreground remains, and where it is 0 off remains.
                std::uint64_t const result = off ^ ((foreground ^ off) & on);
                if (whole)
                    std::memcpy(out, &result, 8);
                else
                    std::memcpy(out, &result, static_cast<std::size_t>(last + 1));
            }
        }
    }
}

void PegLCDBuffer::DrawBitmap(PegPoint where, PegBitmap const* bitmap, PegRect const& clip)
{
    PegRect const limit = Limit(clip);
    if (!bitmap || !bitmap->pStart || limit.IsEmpty())
        return;
    auto store = [&](int x, int y, std::uint8_t value) {
        // Transparent and clipped pixels leave before the trap, so only values that would be
        // stored must be 0 to 3.
        if (value == TransparentPixel || !limit.Contains(x, y))
            return;
        PEG_COLOR_TRAP(value > 3, "uVal>3");
        *PixelAddress(x, y) = value;
    };
    std::uint8_t const* data = bitmap->pStart;
    for (int row = 0; row < bitmap->wHeight; ++row) {
        int const y = where.y + row;
        if (y > limit.wBottom)
            break;
        if (!(bitmap->uFlags & PegBitmap::Compressed)) {
            if (y >= limit.wTop)
                for (int column = 0; column < bitmap->wWidth; ++column)
                    store(where.x + column, y, data[column]);
            data += bitmap->wWidth;
            continue;
        }
        // Runs of one repeated value (control below 128) or of literals; a
        // row above the clip is walked to find the next one.
        for (int column = 0; column < bitmap->wWidth;) {
            // Control 5 repeats the next byte six times; control 130 is followed by three literal
            // pixels.
            std::uint8_t const control = *data++;
            bool const repeat = control < 128;
            int const length = repeat ? control + 1 : control - 127;
            for (int i = 0; i < length; ++i, ++column) {
                std::uint8_t const value = repeat ? data[0] : data[i];
                // Pixels of a run beyond the bitmap's width are dropped, and the next row begins
                // with a new control byte.
                if (y >= limit.wTop && column < bitmap->wWidth)
                    store(where.x + column, y, value);
            }
            data += repeat ? 1 : length;
        }
    }
}

void PegLCDBuffer::MoveRect(PegRect const& rect, int dx, int dy)
{
    PegRect target = rect.Sorted();
    target.Shift(dx, dy);
    // Clips at both ends. Moving the whole pane up by 10 cuts the target to rows 0 to 29, which
    // makes the source rows 10 to 39; the target is then derived from the source again, so both
    // have the same size. Rows uncovered by the move keep their old pixels.
    target &= mRect;
    PegRect source = target;
    source.Shift(-dx, -dy);
    source &= mRect;
    if (source.IsEmpty())
        return;
    target = source;
    target.Shift(dx, dy);
    std::size_t const width = static_cast<std::size_t>(source.Width());
    // Bottom-up when the target lies after the source in memory, so that an
    // overlapping move reads every row before it is overwritten.
    if (dy > 0) {
        for (int y = source.wBottom; y >= source.wTop; --y)
            std::memmove(PixelAddress(target.wLeft, y + dy), PixelAddress(source.wLeft, y), width);
    } else {
        // Also serves dy = 0, where source and target share a row and memmove copes with the
        // sideways overlap.
        for (int y = source.wTop; y <= source.wBottom; ++y)
            std::memmove(PixelAddress(target.wLeft, y + dy), PixelAddress(source.wLeft, y), width);
    }
}

void PegLCDBuffer::FillArea(PegRect const& rect, std::uint8_t value)
{
    PEG_COLOR_TRAP(value > 3, "(UCHAR) Color > 3");
    PegRect const area = rect & mRect;
    if (area.IsEmpty())
        return;
    for (int row = area.wTop; row <= area.wBottom; ++row)
        std::memset(PixelAddress(area.wLeft, row), value, static_cast<std::size_t>(area.Width()));
}

void PegLCDBuffer::FillRows(int x1, int x2, int y, std::uint8_t value, int rowCount)
{
    // The bottom row is inclusive: y = 3 with two rows covers 3 and 4.
    FillArea(PegRect(x1, y, x2, y + rowCount - 1), value);
}

void PegLCDBuffer::FillColumns(int y1, int y2, int x, std::uint8_t value, int width)
{
    FillArea(PegRect(x, y1, x + width - 1, y2), value);
}

void PegLCDBuffer::XorDottedRow(int x1, int x2, int y)
{
    if (y < mRect.wTop || y > mRect.wBottom)
        return;
    // Pixels off the pane are skipped one by one instead of moving x1, which keeps the dots in
    // phase: from -3 they fall on 1, 3, 5. The XOR swaps 0 with 3 and 1 with 2, so drawing the
    // same row again restores it.
    for (int x = x1; x <= x2; x += 2) {
        if (x < mRect.wLeft || x > mRect.wRight)
            continue;
        std::uint8_t* Put = PixelAddress(x, y);
        PEG_COLOR_TRAP(*Put > 3, "*Put>3");
        *Put ^= 3;
    }
}

void PegLCDBuffer::XorDottedColumn(int y1, int y2, int x)
{
    if (x < mRect.wLeft || x > mRect.wRight)
        return;
    // Dots count from y1 even if that lies above the pane, so a clipped column keeps its pattern,
    // and a second call with the same arguments erases it.
    for (int y = y1; y <= y2; y += 2) {
        if (y < mRect.wTop || y > mRect.wBottom)
            continue;
        std::uint8_t* pixel = PixelAddress(x, y);
        std::uint8_t const uVal = *pixel;
        PEG_COLOR_TRAP(uVal > 3, "uVal>3");
        *pixel = uVal ^ 3;
    }
}
