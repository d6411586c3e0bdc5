/*
 * Turns a panel's raw reports into typed events, and turns calls made by the console into device
 * requests. Input runs through the static WingReader, which cuts a buffer into three-byte messages
 * and hands each decoded event to the callback held in the reader context. Output runs from calls
 * addressed by key or index, through the model's tables, to small byte records passed to
 * WidgetIoControl. The methods ending in At send hardware numbers as given, so translation has to
 * happen before them. The virtual defaults here cover the simplest panel, and models override what
 * they do differently.
 */
#include "hardware/dravik/wing/UmWing.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/wing/UmZubNextWing.h"

namespace Hardware {

namespace {

Os::Log::Context const& WingLogContext()
{
    // A function-local static is built on the first call, so logging works even when another
    // file's static initialisation gets here first.
    static Os::Log::Context context("Wing", DravikLogContext(), Os::Log::AllButDebug);
    return context;
}

// Builds the event on the stack and calls back synchronously, so the pointer is valid only during
// the callback; a receiver that needs the event later must copy it. The caller must already have
// checked m_readback.
template <class Event>
void Deliver(ReaderContext const& reader, WidgetMapData const& node, std::int32_t first, std::int32_t second)
{
    Event event(first, second);
    reader.m_readback(node, reader.m_target, &event);
}

std::int32_t Signed(std::uint8_t byte)
{
    // Going through int8_t makes the top bit a sign: 0xFE becomes -2, where a plain widening would
    // give 254.
    return static_cast<std::int8_t>(byte);
}

} // namespace

// The position is the hardware encoder number: encoder 4 has code 9 and encoder 5 has code 0. The
// ninth row must stay last, because GetEncoderMapDef sends every number from 8 up to it.
EncoderMapDef const UmWing::s_encoderMapTable[9] = {
    {4, 0}, {5, 1}, {6, 2}, {7, 3}, {9, 4}, {0, 5}, {1, 6}, {2, 7}, {0xFFFF, 0xFFFF},
};

UmWing::UmWing(WidgetMapData const& node) : Dravik(node) {}

WidgetReaderFunction UmWing::GetCallbackFunc()
{
    return &WingReader;
}

bool UmWing::BeaconSection(WingSections)
{
    return false;
}

bool UmWing::IsFrontPanel() const
{
    return false;
}

// Reverses DimmerIndexOf for hardware dimmers 0 to 3 on classes other than the newer programmer:
// index 5 sets dimmer 3, and a report from dimmer 3 comes back as index 5. A change to one mapping
// needs the same change in the other.
bool UmWing::SetDimmer(DimmerIndex dimmer, unsigned char level)
{
    switch (dimmer) {
    case 1:
        return SetDimmerAt(0, level);
    case 2:
        return SetDimmerAt(1, level);
    case 3:
        return SetDimmerAt(2, level);
    case 5:
        return SetDimmerAt(3, level);
    default:
        return false; // no such light on the panel
    }
}

EncoderMapDef const& UmWing::GetEncoderMapDef(unsigned short encoder)
{
    return s_encoderMapTable[encoder < 8 ? encoder : 8];
}

int UmWing::GetWingMetric(WingMetric metric)
{
    return metric == MastersPerSection ? 10 : -1;
}

bool UmWing::SetAllLed(LedState state)
{
    // The state passes through MapLedState here, but SetLedAt sends its byte unchanged, so a
    // model's SetLed has to do its own mapping.
    unsigned char record[1] = {MapLedState(state)};
    return WidgetIoControl(WingRequest::SetAllLeds, record, sizeof record, nullptr, 0, nullptr);
}

std::optional<unsigned char> UmWing::GetButtonState(unsigned short code, unsigned short index)
{
    int const key = GetButtonIndex(code, index);
    if (key < 0)
        return std::nullopt;
    return GetStateOf(WingRequest::ButtonKind, static_cast<unsigned char>(key));
}

std::optional<unsigned char> UmWing::GetLedState(unsigned short code, unsigned short index)
{
    int const led = GetLedIndex(code, index);
    // Two different misses end here without a request: no row holds the key (-1), or its row
    // carries no LED (255).
    if (led < 0 || led == NoLed)
        return std::nullopt;
    return GetStateOf(WingRequest::LedKind, static_cast<unsigned char>(led));
}

// The base answers 0 for every fader without asking the panel.
std::optional<unsigned char> UmWing::GetFaderState(unsigned short)
{
    return 0;
}

bool UmWing::SetLedAt(unsigned char led, unsigned char state)
{
    unsigned char record[2] = {led, state};
    return WidgetIoControl(WingRequest::SetLed, record, sizeof record, nullptr, 0, nullptr);
}

bool UmWing::SetDimmerAt(unsigned char dimmer, unsigned char level)
{
    unsigned char record[2] = {dimmer, level};
    return WidgetIoControl(WingRequest::SetDimmer, record, sizeof record, nullptr, 0, nullptr);
}

bool UmWing::SetSleep(bool sleep)
{
    unsigned char record[1] = {static_cast<unsigned char>(sleep ? 1 : 0)};
    return WidgetIoControl(WingRequest::Sleep, record, sizeof record, nullptr, 0, nullptr);
}

bool UmWing::SetTrackballMode(TrackballMode mode)
{
    unsigned char record[1] = {mode};
    return WidgetIoControl(WingRequest::SetTrackballMode, record, sizeof record, nullptr, 0, nullptr);
}

bool UmWing::SetTrackballButtonMode(TrackballButtons buttons, TrackballButtonMode mode)
{
    // Both arguments are recoded for the device: buttons 1, 2 and 3 go out as 4, 1 and 3, any
    // other value as 2; modes 0 and 1 go out as 1 and 2, any other as 3.
    unsigned char const button = buttons == 1 ? 4 : buttons == 2 ? 1 : buttons == 3 ? 3 : 2;
    unsigned char const code = mode == 0 ? 1 : mode == 1 ? 2 : 3;
    unsigned char record[2] = {button, code};
    return WidgetIoControl(WingRequest::SetTrackballButtonMode, record, sizeof record, nullptr, 0, nullptr);
}

bool UmWing::RefreshState()
{
    return WidgetIoControl(WingRequest::RefreshState, nullptr, 0, nullptr, 0, nullptr);
}

std::optional<unsigned char> UmWing::GetStateOf(unsigned char kind, unsigned char number)
{
    // One buffer serves as query and answer, so the call overwrites the 0xFF in byte 2 with the
    // state.
    unsigned char record[WingRequest::StateQuerySize] = {kind, number, 0xFF};
    if (!WidgetIoControl(WingRequest::StateQuery, record, sizeof record, record, sizeof record, nullptr))
        return std::nullopt;
    return record[2];
}

// The same dimmer number means different lights by device class: dimmer 1 is index 6 on the newer
// programmer and 2 elsewhere, dimmer 6 is 8 or 9. Numbers above 6 pass through unchanged.
std::int32_t UmWing::DimmerIndexOf(void const* classKey, std::uint8_t dimmer)
{
    bool const newerProgrammer = classKey == &GUID_DEVINTERFACE_QVXUMZNEXTPROGRAMWING;
    switch (dimmer) {
    case 0:
        return 1;
    case 1:
        return newerProgrammer ? 6 : 2;
    case 2:
        return 3;
    case 3:
        return 5;
    case 4:
        return 4;
    case 5:
        return 7;
    case 6:
        return newerProgrammer ? 8 : 9;
    default:
        return dimmer;
    }
}

void UmWing::WingReader(WidgetMapData const& node, void* context, void* data, unsigned long size)
{
    auto const* reader = static_cast<ReaderContext const*>(context);
    if (size == 0 || !data || !reader || !reader->m_readback) {
        OS_LOG(WingLogContext(), Os::Log::Warning,
               "Unexpected reader data, bufferSize " << static_cast<unsigned int>(size));
        return;
    }
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    unsigned long at = 0;
    // The position never passes size, since a step of 3 is taken only when three bytes remain; the
    // unsigned subtraction therefore cannot wrap.
    while (size - at >= 3) {
        std::uint8_t const type = bytes[at];
        std::uint8_t const b1 = bytes[at + 1];
        std::uint8_t const b2 = bytes[at + 2];
        switch (type) {
        case 'B':
            // The top bit of the first byte is the pressed flag and the other 15 bits are the key:
            // 0x81 0x02 is key 258 pressed.
            Deliver<ButtonEvent>(*reader, node, ((b1 & 0x7F) << 8) | b2, (b1 & 0x80) ? 1 : 0);
            break;
        case 'C':
            Deliver<ConfigurationEvent>(*reader, node, b1, b2);
            break;
        case 'D':
            Deliver<DimmerEvent>(*reader, node, DimmerIndexOf(node.GetClassKey(), b1), b2);
            break;
        case 'E':
            Deliver<EncoderEvent>(*reader, node, b1, Signed(b2));
            break;
        case 'F':
            Deliver<FaderEvent>(*reader, node, b1, b2);
            break;
        case 'K':
            Deliver<UmZubNextWing::KeyboardDrawerEvent>(*reader, node, b1, b2);
            break;
        case 'L':
            OS_LOG(WingLogContext(), Os::Log::Debug,
                   "Hardware::UmWing::WingReader : Sending Led Event indx= " << static_cast<char>(b1)
                                                                             << ",val=" << static_cast<char>(b2));
            Deliver<LedEvent>(*reader, node, b1, b2);
            break;
        case 'M':
            Deliver<UmZubNextWing::MotorizedFaderEvent>(*reader, node, b1, b2);
            break;
        case 'R':
            Deliver<UmZubNextWing::LcdColorEvent>(*reader, node, b1, b2);
            break;
        case 'T':
            Deliver<TrackballEvent>(*reader, node, Signed(b1), Signed(b2));
            break;
        case 'U':
            Deliver<FaderUnlockEvent>(*reader, node, b1, b2);
            break;
        case 'b':
            Deliver<UmZubNextWing::LcdBrightnessEvent>(*reader, node, b1, b2);
            break;
        default:
            // An unknown type byte costs one byte, not three, so that reading can pick up at the
            // next known type. In 00 45 03 FE 44 01 the 00 is skipped, 45 03 FE gives encoder 3
            // with -2 steps, and the last two bytes are reported as left over.
            OS_LOG(WingLogContext(), Os::Log::Warning, "Unexpected data in buffer  " << static_cast<char>(type));
            at += 1;
            continue;
        }
        at += 3;
    }
    if (at != size)
        OS_LOG(WingLogContext(), Os::Log::Warning, "buffer not empty  " << static_cast<unsigned int>(size - at));
}

} // namespace Hardware
