#pragma once

// What the node's screens share: the texts' styles, opening a screen over
// the others, the platform facts that shape them, saving the settings with
// the panel told of a failure, and the checks a network value passes before
// it is stored.

#include "system/os/oslog.h"

#include <array>
#include <cstdint>
#include <string>

class PegThing;
class TinyCheckBox;
class TinyTextButton;

namespace screens {

// Transparent text, left- and right-justified.
inline constexpr std::uint16_t TextLeft = 0x4041;
inline constexpr std::uint16_t TextRight = 0x4022;

// The product type of the stand-alone Art-Net node.
inline constexpr int ArtNetProductType = 2;

// This node's logical-node id while it is in no show.
inline constexpr unsigned int NotInShow = 0xFFFFFFFF;

// The stage that brings the LAN adapter up again.
inline constexpr unsigned int LanAdapterStage = 30;

// A plain button in `arial5`, for a screen's toolbar.
TinyTextButton* Button(std::uint16_t id, wchar_t const* text);

// A check box without text that tells its parent when it turns on and off.
TinyCheckBox* CheckBox(std::uint16_t id, std::int16_t x, std::int16_t y, bool checked);

// Puts the screen over the others; it takes the focus.
void Open(PegThing* screen);

// The facts of the machine that decide a screen's titles and buttons.
struct PanelPlatform {
    int productType = 0;
    std::wstring hardwareRevision;
    bool standAloneArtNet = false;
    bool rigwire = false;

    // The machine's, unless a test stands another in (ScopedPanelPlatform).
    static PanelPlatform Current();
};

// Stands a platform in for the machine's while it lives.
class ScopedPanelPlatform {
public:
    explicit ScopedPanelPlatform(PanelPlatform const& platform);
    ~ScopedPanelPlatform();
    ScopedPanelPlatform(ScopedPanelPlatform const&) = delete;
    ScopedPanelPlatform& operator=(ScopedPanelPlatform const&) = delete;

private:
    PanelPlatform const* m_previous;
    PanelPlatform m_platform;
};

// SaveNodeSettings, with "Settings not saved" shown through Os::Alert and
// logged when it failed; its result.
bool SaveSettingsOrAlert();

// Shows `text` through Os::Alert.
void Alert(wchar_t const* text);

// Why a session port may not be stored: 0 would move the LAN to the group
// 239.0.0.0. Null for a good port.
wchar_t const* RefusedPort(unsigned int port);
// Why an adapter may not be given these static settings, naming the first
// value refused; null when they are good (see IsValidFixtureNetwork).
wchar_t const* RefusedAddressSettings(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway);

// Dotted decimal, as the panel shows an address.
std::wstring DottedAddress(std::uint32_t address);
// Six bytes as two lower-case hexadecimal digits each, joined by ':'.
std::wstring HardwareAddressText(std::array<std::uint8_t, 6> const& bytes);

} // namespace screens

// "NodeGui": every severity but Debug.
Os::Log::Context const& NodeGuiLogContext();
