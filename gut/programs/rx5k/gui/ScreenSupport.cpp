/*
 * Gives the panel's screens their shared pieces: small widgets, opening a window, platform facts,
 * alerts, input checks and address texts. The checks return the text to show, or null when the
 * value is accepted, so a caller can pass the result on to Alert.
 */
#include "programs/rx5k/gui/ScreenSupport.h"

#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyTextButton.h"
#include "programs/rx5k/records/FixtureAdapter.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "system/os/osfeedback.h"
#include "system/os/osplatform.h"
#include "system/qorlib/text.h"

#include <cstdio>

namespace screens {

namespace {

// While not null, PanelPlatform::Current returns this instead of asking Os::Platform.
PanelPlatform const* standIn = nullptr;

} // namespace

TinyTextButton* Button(std::uint16_t id, wchar_t const* text)
{
    return new TinyTextButton(id, 0, 0, text, false, false, false, &arial5);
}

TinyCheckBox* CheckBox(std::uint16_t id, std::int16_t x, std::int16_t y, bool checked)
{
    auto* box = new TinyCheckBox(id, x, y, nullptr, checked, false, &arial5);
    // One bit for each signal number. Both are needed, because the dialogs keep their flag by
    // handling checked and unchecked separately.
    box->SetSignals((1u << PegCheckBox::SignalChecked) | (1u << PegCheckBox::SignalUnchecked));
    return box;
}

void Open(PegThing* screen)
{
    if (PegThing::mpPresentation)
        PegThing::mpPresentation->Show(screen);
}

PanelPlatform PanelPlatform::Current()
{
    if (standIn)
        return *standIn;
    Os::Platform const platform;
    return {platform.GetQorProductType(), platform.GetHardwareRevision(), platform.IsStandAloneArtNetCapable(),
            platform.IsRigwireSupported()};
}

ScopedPanelPlatform::ScopedPanelPlatform(PanelPlatform const& platform) : m_previous(standIn), m_platform(platform)
{
    standIn = &m_platform;
}

ScopedPanelPlatform::~ScopedPanelPlatform()
{
    standIn = m_previous;
}

void Alert(wchar_t const* text)
{
    Os::Alert(text, nullptr, nullptr);
}

// The user has been told when this returns false, so callers may ignore the result.
bool SaveSettingsOrAlert()
{
    if (SaveNodeSettings())
        return true;
    OS_LOG(NodeGuiLogContext(), Os::Log::Error, "Settings not saved");
    Alert(L"Settings not saved");
    return false;
}

// Takes an unsigned int so that too large a number is still seen: 65535 passes, 65536 is refused.
wchar_t const* RefusedPort(unsigned int port)
{
    return port == 0 || port > 65535 ? L"Invalid port" : nullptr;
}

wchar_t const* RefusedAddressSettings(std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway)
{
    switch (FindNetworkSettingFault(address, netmask, gateway)) {
    case NetworkSettingFault::Address:
        return L"Invalid address";
    case NetworkSettingFault::Netmask:
        return L"Invalid netmask";
    case NetworkSettingFault::Gateway:
        return L"Invalid gateway";
    case NetworkSettingFault::None:
        break;
    }
    return nullptr;
}

std::wstring DottedAddress(std::uint32_t address)
{
    qor::text_base<wchar_t> text(16, 0);
    text.add_hostip(address);
    return text.c_str();
}

std::wstring HardwareAddressText(std::array<std::uint8_t, 6> const& bytes)
{
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    wchar_t text[18];
    std::swprintf(text, 18, L"%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return text;
}

} // namespace screens

Os::Log::Context const& NodeGuiLogContext()
{
    // Built on the first call and shared by all later ones.
    static Os::Log::Context const context("NodeGui", Os::Log::AllButDebug);
    return context;
}
