#include "system/os/osplatform.h"

#include "system/os/linux/platformimpl.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

namespace Os {

Log::Context const& PlatformLogContext()
{
    static Log::Context context("Platform", OsLogContext(), Log::AllButDebug);
    return context;
}

PlatformImpl* Platform::M_pImpl = nullptr;

namespace {

bool In(QorProductType type, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), static_cast<int>(type)) != codes.end();
}

bool ScreenIs(int screen, unsigned int value)
{
    return static_cast<unsigned int>(screen) == value;
}

// Which networks the built-in adapter of each prefix row carries.
struct RowProtocols {
    bool zubNet;
    bool rigwire;
};

constexpr RowProtocols row_protocols[Platform::AdapterPrefixCount] = {
    {true, false}, {true, false}, {true, false},  {false, false}, {false, false}, {true, false}, {true, false},
    {false, true}, {true, false}, {false, true},  {true, false},  {false, true},  {true, false}, {false, true},
    {true, false}, {false, true}, {false, false}, {false, true},  {true, false},  {false, true}, {true, false},
    {false, true}, {true, false}, {false, true},  {true, false},  {false, true},
};

struct ProductName {
    QorProductType type;
    std::wstring name;
};

std::wstring const& NameOf(QorProductType type)
{
    static ProductName const names[] = {
        {ProductRx5200, L"RX 5200"},       {ProductZubPC, L"Zub 4PC"},         {ProductZub4, L"Zub 4"},
        {ProductBrannock4, L"Brannock 4"}, {ProductVelden4, L"Velden 4"},      {ProductQuenby4, L"Quenby 4"},
        {ProductCorvel4, L"Corvel 4"},     {ProductQuenby4N, L"Quenby 4N"},    {ProductQuenby4S, L"Quenby 4S"},
        {ProductQuenby4X, L"Quenby 4X"},   {ProductBrannock4B, L"Brannock 4"},
    };
    static std::wstring const none;
    for (ProductName const& row : names)
        if (row.type == type)
            return row.name;
    return none;
}

constexpr char const* LVDS = "LVDS";
constexpr char const* LVDS1 = "LVDS1";
constexpr char const* DFP1 = "DFP1";
constexpr char const* DFP2 = "DFP2";
constexpr char const* DFP3 = "DFP3";
constexpr char const* DFP4 = "DFP4";
constexpr char const* CRT1 = "CRT1";
constexpr char const* HDMI1 = "HDMI1";
constexpr char const* VGA1 = "VGA1";

std::vector<qor::string<char>> Names(std::initializer_list<char const*> names)
{
    return std::vector<qor::string<char>>(names.begin(), names.end());
}

} // namespace

std::array<std::uint8_t, 4> Platform::AdapterPrefix(unsigned int row)
{
    return {MakerIdentifier[0], MakerIdentifier[1], MakerIdentifier[2], static_cast<std::uint8_t>(row)};
}

int Platform::AdapterPrefixRow(NetworkAdapter::HardwareAddress const& address)
{
    for (unsigned int row = 0; row < AdapterPrefixCount; ++row) {
        std::array<std::uint8_t, 4> const prefix = AdapterPrefix(row);
        if (std::equal(prefix.begin(), prefix.end(), address.begin()))
            return static_cast<int>(row);
    }
    return -1;
}

Platform::Platform()
{
    static std::once_flag once;
    std::call_once(once, [] { M_pImpl = new PlatformImpl; });
}

Platform::Platform(Platform const&) : Platform() {}

QorProductType Platform::GetQorProductType() const
{
    return M_pImpl->GetQorProductType();
}
std::uint32_t Platform::GetArtNetOemCode() const
{
    return M_pImpl->GetArtNetOemCode();
}
bool Platform::IsPhysicalZubNetFound() const
{
    return M_pImpl->IsPhysicalZubNetFound();
}
std::wstring const& Platform::GetHardwareRevision() const
{
    return M_pImpl->GetHardwareRevision();
}
std::wstring const& Platform::GetPhysicalMemorySizeAsString() const
{
    return M_pImpl->GetPhysicalMemorySizeAsString();
}
std::wstring const& Platform::GetProcessorType() const
{
    return M_pImpl->GetProcessorType();
}
std::wstring const& Platform::GetOsVersion() const
{
    return M_pImpl->GetOsVersion();
}
std::wstring const& Platform::GetPlatformBuildDate() const
{
    return M_pImpl->GetPlatformBuildDate();
}
std::wstring const& Platform::GetPlatformVersionString() const
{
    return M_pImpl->GetPlatformVersionString();
}
std::uint64_t Platform::GetPhysicalMemorySize() const
{
    return M_pImpl->GetPhysicalMemorySize();
}
std::uint32_t Platform::NumberOfSoftwareOutputBoxesSupported() const
{
    return M_pImpl->NumberOfSoftwareOutputBoxesSupported();
}

bool Platform::AreStatusLedsSupported() const
{
    return M_pImpl->AreStatusLedsSupported();
}
bool Platform::IsHardwareResetSupported() const
{
    return M_pImpl->IsHardwareResetSupported();
}
bool Platform::IsStandAloneArtNetCapable() const
{
    return M_pImpl->IsStandAloneArtNetCapable();
}
bool Platform::IsRigwireSupported() const
{
    return M_pImpl->IsRigwireSupported();
}
bool Platform::IsZubNetSupported() const
{
    return M_pImpl->IsZubNetSupported();
}
bool Platform::IsBacklightDimmingSupported() const
{
    return M_pImpl->IsBacklightDimmingSupported();
}
bool Platform::AreWorklightsSupported() const
{
    return M_pImpl->AreWorklightsSupported();
}
bool Platform::AreWhiteDesklightsSupported() const
{
    return M_pImpl->AreWhiteDesklightsSupported();
}
bool Platform::AreBlueDesklightsSupported() const
{
    return M_pImpl->AreBlueDesklightsSupported();
}
bool Platform::AreDiagnosticsSupported() const
{
    return M_pImpl->AreDiagnosticsSupported();
}
bool Platform::AreTouchscreensConfigurable() const
{
    return M_pImpl->AreTouchscreensConfigurable();
}
bool Platform::AreWingsSupported() const
{
    return M_pImpl->AreWingsSupported();
}
bool Platform::IsWidgetConfgurationSupported() const
{
    return M_pImpl->IsWidgetConfgurationSupported();
}
bool Platform::AreWidgetsSupported() const
{
    return M_pImpl->AreWidgetsSupported();
}
bool Platform::IsInternalDmxWidgetSupported() const
{
    return M_pImpl->IsInternalDmxWidgetSupported();
}
bool Platform::IsFileSystemAccessible() const
{
    return M_pImpl->IsFileSystemAccessible();
}
bool Platform::IsHardwareFrontPanelSupported() const
{
    return M_pImpl->IsHardwareFrontPanelSupported();
}
bool Platform::IsNetworkFileSystemSupported() const
{
    return M_pImpl->IsNetworkFileSystemSupported();
}
bool Platform::IsSoundConfigurationSupported() const
{
    return M_pImpl->IsSoundConfigurationSupported();
}
bool Platform::IsSoftwareUpdateSupported() const
{
    return M_pImpl->IsSoftwareUpdateSupported();
}
bool Platform::IsPrintingSupported() const
{
    return M_pImpl->IsPrintingSupported();
}
bool Platform::IsMidiIoConfigSupported() const
{
    return M_pImpl->IsMidiIoConfigSupported();
}
bool Platform::IsMidiSupported() const
{
    return M_pImpl->IsMidiSupported();
}
bool Platform::IsVisual() const
{
    return M_pImpl->IsVisual();
}
bool Platform::IsConsole() const
{
    return M_pImpl->IsConsole();
}

bool Platform::IsCompactMode() const
{
    return M_pImpl->IsCompactMode();
}
bool Platform::SetCompactMode(bool on)
{
    return M_pImpl->SetCompactMode(on);
}

bool Platform::AreDesklightsSupported() const
{
    return AreBlueDesklightsSupported() || AreWhiteDesklightsSupported();
}

qor::string<char> Platform::GetDeviceLabel(qor::string<char> const& label) const
{
    return M_pImpl ? M_pImpl->GetDeviceLabel(label) : label;
}

bool Platform::IsIlluminatedKeyboardDrawerSupported() const
{
    return In(GetQorProductType(), {7});
}
bool Platform::IsVentLightSupported() const
{
    return In(GetQorProductType(), {7, 8, 9, 15});
}
bool Platform::HasUserKeyDisplays() const
{
    return In(GetQorProductType(), {7, 8, 15});
}
bool Platform::AreFadersMotorized() const
{
    return In(GetQorProductType(), {6, 7, 8, 11, 15});
}
bool Platform::AreExternalDisplaysSupported() const
{
    return !In(GetQorProductType(), {10, 11, 12});
}
bool Platform::IsPrimaryScreenConfigurable() const
{
    return In(GetQorProductType(), {11});
}
bool Platform::ArePrimaryAndSecondaryScreensCombined() const
{
    return In(GetQorProductType(), {9});
}
bool Platform::IsMainPlaybackBarMovable() const
{
    return In(GetQorProductType(), {6, 10, 12, 13, 14});
}
bool Platform::IsMainPlaybackBarHidable() const
{
    return true;
}
bool Platform::IsTopBoxSupported() const
{
    return In(GetQorProductType(), {7});
}
bool Platform::IsTrackballRingSendingNegativeDeltasWhenRotatedClockwise() const
{
    return In(GetQorProductType(), {7, 8, 15});
}
bool Platform::IsTrackballRingSupported() const
{
    return In(GetQorProductType(), {6, 7, 8, 11, 15});
}
bool Platform::IsRateWheelSupported() const
{
    return In(GetQorProductType(), {6, 7, 11});
}
bool Platform::IsIntensityWheelSupported() const
{
    return In(GetQorProductType(), {6, 7, 11});
}
bool Platform::IsIntensityBumpSupported() const
{
    return !In(GetQorProductType(), {9});
}
bool Platform::IsCdBurningSupported() const
{
    return !In(GetQorProductType(), {8, 9, 10, 11, 12, 13, 14, 15});
}
bool Platform::Are3rdPartyFaderAndEncoderInputsSupported() const
{
    return !In(GetQorProductType(), {6});
}
bool Platform::AreScreenButtonsSupported(int, Edge) const
{
    return false;
}

bool Platform::AllowGMOnFirstFader() const
{
    QorProductType const type = GetQorProductType();
    return In(type, {9, 10, 11, 12, 13, 14}) || (type == ProductZubPC && IsCompactMode());
}

bool Platform::HasDedicatedGM() const
{
    QorProductType const type = GetQorProductType();
    return In(type, {7, 8, 15}) || (type == ProductZubPC && !IsCompactMode());
}

int Platform::GetAutoPaletteAlignmentSpacing() const
{
    QorProductType const type = GetQorProductType();
    if (In(type, {6, 7, 8, 11, 15}))
        return 10;
    if (type == ProductVelden4)
        return 14;
    if (In(type, {10, 12, 13, 14}))
        return 7;
    return 6;
}

int Platform::KeyCount(std::wstring const& name) const
{
    QorProductType const type = GetQorProductType();
    return name == L"user" && type >= ProductZubPC && type <= ProductBrannock4B ? 12 : 0;
}

int Platform::EncoderCount(std::wstring const& name) const
{
    QorProductType const type = GetQorProductType();
    if (name == L"primary")
        return In(type, {7, 8, 15}) || (type == ProductZubPC && !IsCompactMode()) ? 5 : 4;
    if (name == L"trackball") {
        if (In(type, {7, 8, 15}))
            return 3;
        return type == ProductVelden4 ? 0 : 2;
    }
    if (name == L"center")
        return type == ProductZub4 ? 1 : 0;
    return 0;
}

int Platform::GetModifiedTrackRingDelta(int delta) const
{
    QorProductType const type = GetQorProductType();
    return type >= ProductZub4 && type <= ProductBrannock4B ? delta * 34 : delta;
}

int Platform::GetModifiedPanTiltDelta(int delta) const
{
    return GetQorProductType() == ProductZubPC ? delta : delta * 4;
}

int Platform::GetModifiedRateWheelDelta(int delta) const
{
    return delta;
}

int Platform::GetModifiedIntensityWheelDelta(int delta) const
{
    return GetQorProductType() == ProductZub4 ? delta * 5 : delta;
}

int Platform::ScreenButtonsSpan(int screen, Edge edge) const
{
    QorProductType const type = GetQorProductType();
    bool const firstTwo = ScreenIs(screen, 0) || ScreenIs(screen, 1);
    bool const edgeFirstTwo = ScreenIs(edge, 0) || ScreenIs(edge, 1);
    if (ArePrimaryAndSecondaryScreensCombined() && firstTwo && edgeFirstTwo)
        return 12;
    if (In(type, {6, 7, 11}) && firstTwo)
        return 16;
    if (ScreenIs(screen, 4))
        return 4;
    if (In(type, {8, 15}) && firstTwo)
        return 15;
    if (In(type, {10, 12, 13, 14}) && ScreenIs(screen, 0))
        return 12;
    return 16;
}

bool Platform::ScreenAlignment(int screen, Edge edge, std::wstring const& name, float& first, float& second) const
{
    first = 0;
    second = 0;
    if (edge != 1)
        return false;
    QorProductType const type = GetQorProductType();
    bool const full = type == ProductZub4 || (type == ProductZubPC && !IsCompactMode());
    bool const brannock = In(type, {8, 15});
    auto set = [&](float a, float b) {
        first = a;
        second = b;
        return true;
    };
    if (name == L"gm" && screen == 1) {
        if (full)
            return set(0, 14.9f);
        if (brannock)
            return set(0, 13.78f);
    } else if (name == L"masters" && screen == 1) {
        if (full)
            return set(1.85f, 3.12f);
        if (brannock)
            return set(1.85f, 2.04f);
        return set(0, 0);
    } else if (name == L"chosen" && screen == 1) {
        if (full || brannock)
            return set(13.28f, 0);
    } else if (name == L"primary" && screen == 0) {
        if (full)
            return set(1, 0);
        return set(0, 0);
    } else if (name == L"center" && screen == 4) {
        if (type == ProductZub4)
            return set(1, 1);
    }
    return false;
}

std::wstring const& Platform::GetProductName() const
{
    return NameOf(GetQorProductType());
}

std::set<int> Platform::GetAvailableScreens() const
{
    switch (GetQorProductType()) {
    case ProductZubPC:
        return IsCompactMode() ? std::set<int>{0, 2, 3} : std::set<int>{0, 1, 2, 3};
    case ProductZub4:
        return {0, 1, 2, 3, 4, 5};
    case ProductBrannock4:
    case ProductBrannock4B:
        return {0, 1, 2, 3};
    case ProductVelden4:
    case ProductQuenby4S:
    case ProductQuenby4X:
        return {0, 2};
    case ProductQuenby4:
    case ProductCorvel4:
    case ProductQuenby4N:
        return {0};
    default:
        return {};
    }
}

bool Platform::IsAvailableScreen(int screen) const
{
    return GetAvailableScreens().count(screen) != 0;
}

std::vector<qor::string<char>> Platform::GetConnectionNames() const
{
    switch (GetQorProductType()) {
    case ProductZub4:
        return Names({LVDS, DFP1, CRT1});
    case ProductBrannock4:
    case ProductBrannock4B:
        return Names({DFP1, DFP2, DFP3, DFP4});
    case ProductVelden4:
        return Names({LVDS1, VGA1, HDMI1, DFP1});
    case ProductCorvel4:
        return Names({VGA1, HDMI1, DFP1});
    case ProductQuenby4:
    case ProductQuenby4N:
        return Names({LVDS1});
    case ProductQuenby4S:
    case ProductQuenby4X:
        return Names({LVDS1, HDMI1, VGA1});
    default:
        return {};
    }
}

std::vector<qor::string<char>> Platform::GetConnectionNamesForScreen(int screen) const
{
    switch (GetQorProductType()) {
    case ProductZub4:
        if (screen == 0 || screen == 1 || screen == 4)
            return Names({LVDS});
        if (screen == 2 || screen == 3 || screen == 5)
            return Names({DFP1, CRT1});
        return {};
    case ProductBrannock4:
        switch (screen) {
        case 0:
            return Names({DFP1});
        case 1:
            return Names({DFP2});
        case 2:
            return Names({DFP3});
        case 3:
            return Names({DFP4});
        default:
            return {};
        }
    case ProductVelden4:
    case ProductQuenby4S:
    case ProductQuenby4X:
        if (screen == 0)
            return Names({LVDS1});
        if (screen == 2)
            return Names({VGA1, HDMI1, DFP1});
        return {};
    case ProductQuenby4:
    case ProductQuenby4N:
        return screen == 0 ? Names({LVDS1}) : std::vector<qor::string<char>>{};
    case ProductCorvel4:
        return screen == 0 ? Names({VGA1, HDMI1, DFP1}) : std::vector<qor::string<char>>{};
    default:
        return {};
    }
}

namespace {

// A built-in adapter of the prefix row may carry the protocol; the consoles
// without a ZubNet port of their own never give one to the console LAN.
bool RowCarries(int row, Platform::Protocol protocol, QorProductType type)
{
    if (protocol == Platform::ZubNetProtocol)
        return row_protocols[row].zubNet && type != ProductQuenby4 && type != ProductQuenby4S;
    return row_protocols[row].rigwire;
}

} // namespace

NetworkAdapterList Platform::GetAdapterList(Protocol protocol) const
{
    QorProductType const type = GetQorProductType();
    std::vector<qor::string<wchar_t>> const names = NetworkAdapter::GetNameList();
    NetworkAdapterList list;
    for (qor::string<wchar_t> const& name : names) {
        NetworkAdapter adapter;
        adapter.ReadSettings(name);
        if (adapter.GetName().empty()) {
            OS_LOG(PlatformLogContext(), Log::Error, "Adapter " << name.c_str() << " read error");
            continue;
        }
        int const row = AdapterPrefixRow(adapter.GetHardwareAddress());
        if (row >= 0) {
            if (RowCarries(row, protocol, type))
                list.push_back(adapter);
        } else if (adapter.GetState() == NetworkAdapter::State::Active &&
                   adapter.GetType() != NetworkAdapter::Type::Loopback) {
            list.push_back(adapter);
        }
    }
    if (list.empty()) {
        for (qor::string<wchar_t> const& name : names) {
            NetworkAdapter adapter;
            if (adapter.ReadSettings(name) && adapter.GetType() == NetworkAdapter::Type::Loopback) {
                list.push_back(adapter);
                break;
            }
        }
    }
    return list;
}

std::vector<Platform::Protocol> Platform::GetProtocolList(NetworkAdapter const& adapter) const
{
    QorProductType const type = GetQorProductType();
    int const row = AdapterPrefixRow(adapter.GetHardwareAddress());
    std::vector<Protocol> protocols;
    for (Protocol protocol : {ZubNetProtocol, RigwireProtocol})
        if (row < 0 || RowCarries(row, protocol, type))
            protocols.push_back(protocol);
    return protocols;
}

} // namespace Os
