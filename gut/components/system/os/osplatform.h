#pragma once

#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Os {

class PlatformImpl;

// The product the software runs on. 0 stands only until detection ends.
enum QorProductType : std::int32_t {
    ProductNone = 0,
    ProductRx5200 = 5, // the rack DMX-processor node
    ProductZubPC = 6,  // a PC, and any machine that is not recognised
    ProductZub4 = 7,
    ProductBrannock4 = 8,
    ProductVelden4 = 9,
    ProductQuenby4 = 10,
    ProductCorvel4 = 11,
    ProductQuenby4N = 12,
    ProductQuenby4S = 13,
    ProductQuenby4X = 14,
    ProductBrannock4B = 15, // a second hardware identity of the Brannock 4
};

using NetworkAdapterList = std::vector<NetworkAdapter>;

// What machine the program runs on: product type and name, hardware
// features, input scaling, screens and their connections, and which network
// adapters suit the console LAN or the fixture network. Objects are light
// facades over one process-wide PlatformImpl, made by the first of them.
class Platform {
public:
    enum Protocol : std::int32_t {
        ZubNetProtocol = 0,
        RigwireProtocol = 1
    };

    // An edge of a screen.
    using Edge = int;

    // The built-in adapters' hardware addresses start with the maker's
    // organisation identifier and a row number; detection of the product and
    // the choice of adapters both judge by these four bytes.
    static constexpr std::array<std::uint8_t, 3> MakerIdentifier{0x02, 0x5A, 0x42};
    static constexpr unsigned int AdapterPrefixCount = 26;
    static std::array<std::uint8_t, 4> AdapterPrefix(unsigned int row);
    // The row whose prefix begins the address, or -1.
    static int AdapterPrefixRow(NetworkAdapter::HardwareAddress const& address);

    // The shared implementation, made once, the first time a Platform is
    // constructed (safely from any thread), and never destroyed.
    static PlatformImpl* M_pImpl;

    Platform();
    Platform(Platform const&);
    Platform& operator=(Platform const&) = default;
    virtual ~Platform() = default;

    QorProductType GetQorProductType() const;
    std::uint32_t GetArtNetOemCode() const;
    bool IsPhysicalZubNetFound() const;
    std::wstring const& GetHardwareRevision() const;
    std::wstring const& GetPhysicalMemorySizeAsString() const;
    std::wstring const& GetProcessorType() const;
    std::wstring const& GetOsVersion() const;
    std::wstring const& GetPlatformBuildDate() const;
    std::wstring const& GetPlatformVersionString() const;
    std::uint64_t GetPhysicalMemorySize() const;
    std::uint32_t NumberOfSoftwareOutputBoxesSupported() const;

    bool AreStatusLedsSupported() const;
    bool IsHardwareResetSupported() const;
    bool IsStandAloneArtNetCapable() const;
    bool IsRigwireSupported() const;
    bool IsZubNetSupported() const;
    bool IsBacklightDimmingSupported() const;
    bool AreWorklightsSupported() const;
    bool AreWhiteDesklightsSupported() const;
    bool AreBlueDesklightsSupported() const;
    bool AreDiagnosticsSupported() const;
    bool AreTouchscreensConfigurable() const;
    bool AreWingsSupported() const;
    bool IsWidgetConfgurationSupported() const;
    bool AreWidgetsSupported() const;
    bool IsInternalDmxWidgetSupported() const;
    bool IsFileSystemAccessible() const;
    bool IsHardwareFrontPanelSupported() const;
    bool IsNetworkFileSystemSupported() const;
    bool IsSoundConfigurationSupported() const;
    bool IsSoftwareUpdateSupported() const;
    bool IsPrintingSupported() const;
    bool IsMidiIoConfigSupported() const;
    bool IsMidiSupported() const;
    bool IsVisual() const;
    bool IsConsole() const;

    // Only ever true on the PC type.
    bool IsCompactMode() const;
    // False when the switch could not be persisted.
    bool SetCompactMode(bool on);
    bool AreDesklightsSupported() const;
    qor::string<char> GetDeviceLabel(qor::string<char> const& label) const;

    bool IsIlluminatedKeyboardDrawerSupported() const;
    bool IsVentLightSupported() const;
    bool HasUserKeyDisplays() const;
    bool AreFadersMotorized() const;
    bool AreExternalDisplaysSupported() const;
    bool IsPrimaryScreenConfigurable() const;
    bool ArePrimaryAndSecondaryScreensCombined() const;
    bool IsMainPlaybackBarMovable() const;
    bool IsMainPlaybackBarHidable() const;
    bool IsTopBoxSupported() const;
    bool IsTrackballRingSendingNegativeDeltasWhenRotatedClockwise() const;
    bool IsTrackballRingSupported() const;
    bool IsRateWheelSupported() const;
    bool IsIntensityWheelSupported() const;
    bool IsIntensityBumpSupported() const;
    bool IsCdBurningSupported() const;
    bool Are3rdPartyFaderAndEncoderInputsSupported() const;
    bool AreScreenButtonsSupported(int screen, Edge edge) const;
    bool AllowGMOnFirstFader() const;
    bool HasDedicatedGM() const;

    int GetAutoPaletteAlignmentSpacing() const;
    int KeyCount(std::wstring const& name) const;
    int EncoderCount(std::wstring const& name) const;

    int GetModifiedTrackRingDelta(int delta) const;
    int GetModifiedPanTiltDelta(int delta) const;
    int GetModifiedRateWheelDelta(int delta) const;
    int GetModifiedIntensityWheelDelta(int delta) const;

    int ScreenButtonsSpan(int screen, Edge edge) const;
    // Both outputs 0 and false when no alignment is known for the control.
    bool ScreenAlignment(int screen, Edge edge, std::wstring const& name, float& first, float& second) const;

    // The product's display name; empty for a type without one.
    std::wstring const& GetProductName() const;

    std::set<int> GetAvailableScreens() const;
    bool IsAvailableScreen(int screen) const;
    std::vector<qor::string<char>> GetConnectionNames() const;
    std::vector<qor::string<char>> GetConnectionNamesForScreen(int screen) const;

    // The adapters that may carry the protocol, in the system's order; the
    // loopback adapter alone when no other suits.
    NetworkAdapterList GetAdapterList(Protocol protocol) const;
    std::vector<Protocol> GetProtocolList(NetworkAdapter const& adapter) const;
};

// "Platform" under the layer's context.
Log::Context const& PlatformLogContext();

} // namespace Os
