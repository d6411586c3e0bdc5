#pragma once

#include "system/os/osplatform.h"
#include "system/qorlib/string.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Os {

// The machine the process runs on: its product type, found once from the
// hardware addresses of the first two Ethernet adapters, the fixed
// capabilities of that type, the system's version texts and memory size, and
// the PC edition's compact mode, kept across restarts by a marker file.
// Every field holds its final value when the constructor returns; only the
// compact-mode switch changes later. Paths are taken under the root prefix.
class PlatformImpl {
public:
    // Art-Net OEM codes of the node and of the consoles.
    static constexpr std::uint16_t NodeArtNetOemCode = 0x2F50;
    static constexpr std::uint16_t ConsoleArtNetOemCode = 0x2F51;

    static constexpr char const* CompactModeMarker = "/usr/lib/zub4-app/.is_compact";

    PlatformImpl();
    PlatformImpl(PlatformImpl const&) = delete;
    PlatformImpl& operator=(PlatformImpl const&) = delete;

    void Initialize();
    void InitSystem();
    void InitQorProductType();
    // Applies a type's capabilities; a type outside 5 to 15 is fatal. Tests
    // use it to stand in for another machine.
    void ResetProductType(QorProductType type);

    bool IsConsole() const { return m_isConsole; }
    bool IsVisual() const { return m_isVisual; }
    bool IsMidiSupported() const { return m_isMidiSupported; }
    bool IsMidiIoConfigSupported() const { return m_isMidiIoConfigSupported; }
    bool IsPrintingSupported() const { return m_isPrintingSupported; }
    bool IsSoftwareUpdateSupported() const { return m_isSoftwareUpdateSupported; }
    bool IsSoundConfigurationSupported() const { return m_isSoundConfigurationSupported; }
    bool IsNetworkFileSystemSupported() const { return m_isNetworkFileSystemSupported; }
    bool IsHardwareFrontPanelSupported() const { return m_isHardwareFrontPanelSupported; }
    bool IsFileSystemAccessible() const { return m_isFileSystemAccessible; }
    bool IsInternalDmxWidgetSupported() const { return m_isInternalDmxWidgetSupported; }
    bool AreWidgetsSupported() const { return m_areWidgetsSupported; }
    bool IsWidgetConfgurationSupported() const { return m_isWidgetConfgurationSupported; }
    bool AreWingsSupported() const { return m_areWingsSupported; }
    bool AreTouchscreensConfigurable() const { return m_areTouchscreensConfigurable; }
    bool AreDiagnosticsSupported() const { return m_areDiagnosticsSupported; }
    bool AreBlueDesklightsSupported() const { return m_areBlueDesklightsSupported; }
    bool AreWhiteDesklightsSupported() const { return m_areWhiteDesklightsSupported; }
    bool AreWorklightsSupported() const { return m_areWorklightsSupported; }
    bool IsBacklightDimmingSupported() const { return m_isBacklightDimmingSupported; }
    bool IsZubNetSupported() const { return m_isZubNetSupported; }
    bool IsRigwireSupported() const { return m_isRigwireSupported; }
    bool IsStandAloneArtNetCapable() const { return m_isStandAloneArtNetCapable; }
    bool IsHardwareResetSupported() const { return m_isHardwareResetSupported; }
    bool AreStatusLedsSupported() const { return m_areStatusLedsSupported; }

    std::uint32_t NumberOfSoftwareOutputBoxesSupported() const { return m_softwareOutputBoxes; }

    std::wstring const& GetPlatformVersionString() const { return m_platformVersion; }
    std::wstring const& GetPlatformDescriptionString() const { return m_platformDescription; }
    std::wstring const& GetOsVersion() const { return m_osVersion; }
    std::wstring const& GetProcessorType() const { return m_processorType; }
    std::wstring const& GetPlatformBuildDate() const { return m_platformBuildDate; }
    std::wstring const& GetPhysicalMemorySizeAsString() const { return m_physicalMemorySizeText; }
    std::wstring const& GetHardwareRevision() const { return m_hardwareRevision; }
    std::uint64_t GetPhysicalMemorySize() const { return m_physicalMemorySize; }

    QorProductType GetQorProductType() const { return m_productType; }
    std::uint16_t GetArtNetOemCode() const { return m_artNetOemCode; }
    bool IsPhysicalZubNetFound() const { return m_physicalZubNetFound; }

    // True only on the PC type with the switch on.
    bool IsCompactMode() const;
    // Creates or removes the marker; false, with the switch unchanged, when
    // the marker could not be changed.
    bool SetCompactMode(bool on);

    // The node's display names of its sensor labels; the label itself elsewhere.
    qor::string<char> GetDeviceLabel(qor::string<char> const& label) const;

    // The whole mebibytes of a byte count as "<n> MB".
    static std::wstring MemorySizeText(std::uint64_t bytes);

private:
    QorProductType m_productType = ProductNone;

    bool m_isConsole = false;
    bool m_isVisual = false;
    bool m_isMidiSupported = false;
    bool m_isMidiIoConfigSupported = false;
    bool m_isPrintingSupported = false;
    bool m_isSoftwareUpdateSupported = false;
    bool m_isSoundConfigurationSupported = false;
    bool m_isNetworkFileSystemSupported = false;
    bool m_isHardwareFrontPanelSupported = false;
    bool m_isFileSystemAccessible = false;
    bool m_isInternalDmxWidgetSupported = false;
    bool m_areWidgetsSupported = false;
    bool m_isWidgetConfgurationSupported = false;
    bool m_areWingsSupported = false;
    bool m_areTouchscreensConfigurable = false;
    bool m_areDiagnosticsSupported = false;
    bool m_areBlueDesklightsSupported = false;
    bool m_areWhiteDesklightsSupported = false;
    bool m_areWorklightsSupported = false;
    bool m_isBacklightDimmingSupported = false;
    bool m_isZubNetSupported = false;
    bool m_isRigwireSupported = false;
    bool m_isStandAloneArtNetCapable = false;
    bool m_isHardwareResetSupported = false;
    bool m_areStatusLedsSupported = false;

    // Changed by SetCompactMode while other threads may read it.
    std::atomic<bool> m_compactMode{false};

    std::wstring m_platformVersion;
    std::wstring m_platformDescription;
    std::wstring m_osVersion;
    std::wstring m_processorType;
    std::wstring m_platformBuildDate;

    std::uint64_t m_physicalMemorySize = 0;
    std::wstring m_physicalMemorySizeText;
    std::uint32_t m_softwareOutputBoxes = 0;
    std::uint16_t m_artNetOemCode = 0xFFFF;
    std::wstring m_hardwareRevision;
    bool m_physicalZubNetFound = true;
};

} // namespace Os
