#include "system/os/osplatform.h"

#include "system/os/linux/platformimpl.h"
#include "system/os/oslogmanager.h"
#include "system/os/oslogwriter.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

using Os::NetworkAdapter;
using Os::Platform;
using Os::PlatformImpl;
using Os::QorProductType;
using testsupport::TempDir;

namespace {

std::vector<int> const all_types{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<int> AllBut(std::initializer_list<int> excluded)
{
    std::vector<int> types;
    for (int type : all_types)
        if (std::find(excluded.begin(), excluded.end(), type) == excluded.end())
            types.push_back(type);
    return types;
}

std::string AddressText(unsigned int row, char const* rest)
{
    auto const maker = Platform::MakerIdentifier;
    char text[64];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%s\n", maker[0], maker[1], maker[2], row, rest);
    return text;
}

NetworkAdapter::HardwareAddress OsPlatformBuiltIn(std::uint8_t row)
{
    auto const maker = Platform::MakerIdentifier;
    return {maker[0], maker[1], maker[2], row, 0x20, 0x01};
}

void MakeDirs(TempDir const& dir, std::string const& path)
{
    std::string partial;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t const end = std::min(path.find('/', start), path.size());
        partial.append(partial.empty() ? "" : "/").append(path, start, end - start);
        ::mkdir((dir / partial).c_str(), 0755);
        start = end + 1;
    }
}

// The shared implementation stands in for each product type in turn; the
// machine's own type and the compact switch come back afterwards. Paths are
// taken under a temporary root.
class OsPlatformTest : public ::testing::Test {
protected:
    OsPlatformTest() : m_prefix(m_root.Path()), m_original(m_platform.GetQorProductType())
    {
        MakeDirs(m_root, "usr/lib/zub4-app");
    }
    ~OsPlatformTest() override
    {
        m_platform.SetCompactMode(false);
        Platform::M_pImpl->ResetProductType(m_original);
    }

    void As(int type) { Platform::M_pImpl->ResetProductType(static_cast<QorProductType>(type)); }

    // Runs the check on every product type; `expected` lists where it holds.
    void ForEachType(char const* what, std::vector<int> const& expected, std::function<bool()> const& check)
    {
        for (int type : all_types) {
            As(type);
            bool const want = std::find(expected.begin(), expected.end(), type) != expected.end();
            EXPECT_EQ(check(), want) << what << " on type " << type;
        }
    }

    Os::Log::Writer::Guard m_quiet{"SysLog"};
    TempDir m_root;
    testsupport::ScopedRootPrefix m_prefix;
    Platform m_platform;
    QorProductType const m_original;
};

TEST_F(OsPlatformTest, CapabilitiesOfEachProductType)
{
    Platform& p = m_platform;
    ForEachType("IsConsole", AllBut({5, 6}), [&] { return p.IsConsole(); });
    ForEachType("IsVisual", AllBut({5}), [&] { return p.IsVisual(); });
    ForEachType("IsMidiSupported", AllBut({5}), [&] { return p.IsMidiSupported(); });
    ForEachType("IsMidiIoConfigSupported", AllBut({5}), [&] { return p.IsMidiIoConfigSupported(); });
    ForEachType("IsPrintingSupported", AllBut({5}), [&] { return p.IsPrintingSupported(); });
    ForEachType("IsSoftwareUpdateSupported", AllBut({5, 6}), [&] { return p.IsSoftwareUpdateSupported(); });
    ForEachType("IsSoundConfigurationSupported", {}, [&] { return p.IsSoundConfigurationSupported(); });
    ForEachType("IsNetworkFileSystemSupported", AllBut({10}), [&] { return p.IsNetworkFileSystemSupported(); });
    ForEachType("IsHardwareFrontPanelSupported", AllBut({5, 6, 11}), [&] { return p.IsHardwareFrontPanelSupported(); });
    ForEachType("IsFileSystemAccessible", {}, [&] { return p.IsFileSystemAccessible(); });
    ForEachType("IsInternalDmxWidgetSupported", AllBut({6}), [&] { return p.IsInternalDmxWidgetSupported(); });
    ForEachType("AreWidgetsSupported", AllBut({6}), [&] { return p.AreWidgetsSupported(); });
    ForEachType("IsWidgetConfgurationSupported", AllBut({5, 6}), [&] { return p.IsWidgetConfgurationSupported(); });
    ForEachType("AreWingsSupported", AllBut({5}), [&] { return p.AreWingsSupported(); });
    ForEachType("AreTouchscreensConfigurable", AllBut({5, 6, 11}), [&] { return p.AreTouchscreensConfigurable(); });
    ForEachType("AreDiagnosticsSupported", AllBut({5, 6}), [&] { return p.AreDiagnosticsSupported(); });
    ForEachType("AreBlueDesklightsSupported", AllBut({5}), [&] { return p.AreBlueDesklightsSupported(); });
    ForEachType("AreWhiteDesklightsSupported", AllBut({5}), [&] { return p.AreWhiteDesklightsSupported(); });
    ForEachType("AreDesklightsSupported", AllBut({5}), [&] { return p.AreDesklightsSupported(); });
    ForEachType("AreWorklightsSupported", {7, 8, 9, 11, 15}, [&] { return p.AreWorklightsSupported(); });
    ForEachType("IsBacklightDimmingSupported", AllBut({9}), [&] { return p.IsBacklightDimmingSupported(); });
    ForEachType("IsZubNetSupported", AllBut({10, 13}), [&] { return p.IsZubNetSupported(); });
    ForEachType("IsRigwireSupported", all_types, [&] { return p.IsRigwireSupported(); });
    ForEachType("IsStandAloneArtNetCapable", {}, [&] { return p.IsStandAloneArtNetCapable(); });
    ForEachType("IsHardwareResetSupported", {5}, [&] { return p.IsHardwareResetSupported(); });
    ForEachType("AreStatusLedsSupported", {5}, [&] { return p.AreStatusLedsSupported(); });

    As(5);
    EXPECT_EQ(p.NumberOfSoftwareOutputBoxesSupported(), 0u);
    EXPECT_EQ(p.GetArtNetOemCode(), PlatformImpl::NodeArtNetOemCode);
    EXPECT_EQ(p.GetHardwareRevision(), L"2");
    EXPECT_EQ(Platform::M_pImpl->GetPlatformDescriptionString(), L"RX5200");
    MakeDirs(m_root, "sys/devices/platform/w83627ehf.2560");
    As(5);
    EXPECT_EQ(p.GetHardwareRevision(), L"1");
    for (int type : AllBut({5})) {
        As(type);
        EXPECT_EQ(p.NumberOfSoftwareOutputBoxesSupported(), 1u) << type;
        EXPECT_EQ(p.GetArtNetOemCode(), PlatformImpl::ConsoleArtNetOemCode) << type;
    }
    As(15);
    EXPECT_EQ(Platform::M_pImpl->GetPlatformDescriptionString(), L"Brannock 4");
    As(6);
    EXPECT_EQ(Platform::M_pImpl->GetPlatformDescriptionString(), L"Zub PC");
}

TEST_F(OsPlatformTest, FeaturesAnsweredFromTheProductType)
{
    Platform& p = m_platform;
    ForEachType("IsIlluminatedKeyboardDrawerSupported", {7}, [&] { return p.IsIlluminatedKeyboardDrawerSupported(); });
    ForEachType("IsVentLightSupported", {7, 8, 9, 15}, [&] { return p.IsVentLightSupported(); });
    ForEachType("HasUserKeyDisplays", {7, 8, 15}, [&] { return p.HasUserKeyDisplays(); });
    ForEachType("AreFadersMotorized", {6, 7, 8, 11, 15}, [&] { return p.AreFadersMotorized(); });
    ForEachType("AreExternalDisplaysSupported", AllBut({10, 11, 12}), [&] { return p.AreExternalDisplaysSupported(); });
    ForEachType("IsPrimaryScreenConfigurable", {11}, [&] { return p.IsPrimaryScreenConfigurable(); });
    ForEachType("ArePrimaryAndSecondaryScreensCombined", {9},
                [&] { return p.ArePrimaryAndSecondaryScreensCombined(); });
    ForEachType("IsMainPlaybackBarMovable", {6, 10, 12, 13, 14}, [&] { return p.IsMainPlaybackBarMovable(); });
    ForEachType("IsMainPlaybackBarHidable", all_types, [&] { return p.IsMainPlaybackBarHidable(); });
    ForEachType("IsTopBoxSupported", {7}, [&] { return p.IsTopBoxSupported(); });
    ForEachType("IsTrackballRingSendingNegativeDeltasWhenRotatedClockwise", {7, 8, 15},
                [&] { return p.IsTrackballRingSendingNegativeDeltasWhenRotatedClockwise(); });
    ForEachType("IsTrackballRingSupported", {6, 7, 8, 11, 15}, [&] { return p.IsTrackballRingSupported(); });
    ForEachType("IsRateWheelSupported", {6, 7, 11}, [&] { return p.IsRateWheelSupported(); });
    ForEachType("IsIntensityWheelSupported", {6, 7, 11}, [&] { return p.IsIntensityWheelSupported(); });
    ForEachType("IsIntensityBumpSupported", AllBut({9}), [&] { return p.IsIntensityBumpSupported(); });
    ForEachType("IsCdBurningSupported", {5, 6, 7}, [&] { return p.IsCdBurningSupported(); });
    ForEachType("Are3rdPartyFaderAndEncoderInputsSupported", AllBut({6}),
                [&] { return p.Are3rdPartyFaderAndEncoderInputsSupported(); });
    ForEachType("AreScreenButtonsSupported", {}, [&] { return p.AreScreenButtonsSupported(0, 1); });
    ForEachType("AllowGMOnFirstFader", {9, 10, 11, 12, 13, 14}, [&] { return p.AllowGMOnFirstFader(); });
    ForEachType("HasDedicatedGM", {6, 7, 8, 15}, [&] { return p.HasDedicatedGM(); });

    struct Counts {
        int spacing, user, primary, trackball, center, ring, panTilt, intensity;
    };
    // Per type 5 to 15; the deltas for an input of 3.
    Counts const counts[] = {
        {6, 0, 4, 2, 0, 3, 12, 3},     {10, 12, 5, 2, 0, 3, 3, 3},    {10, 12, 5, 3, 1, 102, 12, 15},
        {10, 12, 5, 3, 0, 102, 12, 3}, {14, 12, 4, 0, 0, 102, 12, 3}, {7, 12, 4, 2, 0, 102, 12, 3},
        {10, 12, 4, 2, 0, 102, 12, 3}, {7, 12, 4, 2, 0, 102, 12, 3},  {7, 12, 4, 2, 0, 102, 12, 3},
        {7, 12, 4, 2, 0, 102, 12, 3},  {10, 12, 5, 3, 0, 102, 12, 3},
    };
    for (int type : all_types) {
        As(type);
        Counts const& c = counts[type - 5];
        EXPECT_EQ(p.GetAutoPaletteAlignmentSpacing(), c.spacing) << type;
        EXPECT_EQ(p.KeyCount(L"user"), c.user) << type;
        EXPECT_EQ(p.KeyCount(L"other"), 0) << type;
        EXPECT_EQ(p.EncoderCount(L"primary"), c.primary) << type;
        EXPECT_EQ(p.EncoderCount(L"trackball"), c.trackball) << type;
        EXPECT_EQ(p.EncoderCount(L"center"), c.center) << type;
        EXPECT_EQ(p.EncoderCount(L"other"), 0) << type;
        EXPECT_EQ(p.GetModifiedTrackRingDelta(3), c.ring) << type;
        EXPECT_EQ(p.GetModifiedPanTiltDelta(3), c.panTilt) << type;
        EXPECT_EQ(p.GetModifiedIntensityWheelDelta(3), c.intensity) << type;
        EXPECT_EQ(p.GetModifiedRateWheelDelta(-3), -3) << type;
    }
}

TEST_F(OsPlatformTest, ProductNames)
{
    wchar_t const* const names[] = {L"RX 5200",  L"Zub 4PC",   L"Zub 4",     L"Brannock 4", L"Velden 4",  L"Quenby 4",
                                    L"Corvel 4", L"Quenby 4N", L"Quenby 4S", L"Quenby 4X",  L"Brannock 4"};
    for (int type : all_types) {
        As(type);
        EXPECT_EQ(m_platform.GetProductName(), names[type - 5]) << type;
    }
}

TEST_F(OsPlatformTest, ScreensAndConnections)
{
    using Names = std::vector<qor::string<char>>;
    struct Row {
        int type;
        std::set<int> screens;
        Names connections;
    };
    Row const rows[] = {
        {5, {}, {}},
        {6, {0, 1, 2, 3}, {}},
        {7, {0, 1, 2, 3, 4, 5}, {"LVDS", "DFP1", "CRT1"}},
        {8, {0, 1, 2, 3}, {"DFP1", "DFP2", "DFP3", "DFP4"}},
        {9, {0, 2}, {"LVDS1", "VGA1", "HDMI1", "DFP1"}},
        {10, {0}, {"LVDS1"}},
        {11, {0}, {"VGA1", "HDMI1", "DFP1"}},
        {12, {0}, {"LVDS1"}},
        {13, {0, 2}, {"LVDS1", "HDMI1", "VGA1"}},
        {14, {0, 2}, {"LVDS1", "HDMI1", "VGA1"}},
        {15, {0, 1, 2, 3}, {"DFP1", "DFP2", "DFP3", "DFP4"}},
    };
    for (Row const& row : rows) {
        As(row.type);
        EXPECT_EQ(m_platform.GetAvailableScreens(), row.screens) << row.type;
        EXPECT_EQ(m_platform.GetConnectionNames(), row.connections) << row.type;
        for (int screen = -1; screen < 7; ++screen)
            EXPECT_EQ(m_platform.IsAvailableScreen(screen), row.screens.count(screen) != 0) << row.type;
    }

    struct ScreenRow {
        int type;
        int screen;
        Names connections;
    };
    ScreenRow const screens[] = {
        {7, 0, {"LVDS"}},
        {7, 1, {"LVDS"}},
        {7, 4, {"LVDS"}},
        {7, 2, {"DFP1", "CRT1"}},
        {7, 5, {"DFP1", "CRT1"}},
        {7, 6, {}},
        {8, 0, {"DFP1"}},
        {8, 3, {"DFP4"}},
        {8, 4, {}},
        {9, 0, {"LVDS1"}},
        {9, 1, {}},
        {13, 2, {"VGA1", "HDMI1", "DFP1"}},
        {10, 0, {"LVDS1"}},
        {12, 1, {}},
        {11, 0, {"VGA1", "HDMI1", "DFP1"}},
        {15, 0, {}},
        {6, 0, {}},
        {5, 0, {}},
    };
    for (ScreenRow const& row : screens) {
        As(row.type);
        EXPECT_EQ(m_platform.GetConnectionNamesForScreen(row.screen), row.connections)
            << row.type << " screen " << row.screen;
    }
}

TEST_F(OsPlatformTest, ScreenButtonSpansAndAlignment)
{
    struct Span {
        int type, screen, edge, span;
    };
    Span const spans[] = {
        {9, 0, 0, 12},  {9, 1, 1, 12},  {9, 1, 2, 16}, {9, 4, 0, 4},   {6, 1, 3, 16},  {7, 0, 0, 16},
        {11, 1, 0, 16}, {7, 4, 1, 4},   {8, 0, 1, 15}, {15, 1, 1, 15}, {8, 2, 1, 16},  {10, 0, 1, 12},
        {14, 0, 5, 12}, {12, 1, 1, 16}, {5, 0, 0, 16}, {6, -1, 0, 16}, {9, -1, 0, 16},
    };
    for (Span const& s : spans) {
        As(s.type);
        EXPECT_EQ(m_platform.ScreenButtonsSpan(s.screen, s.edge), s.span)
            << s.type << " screen " << s.screen << " edge " << s.edge;
    }

    struct Alignment {
        int type;
        wchar_t const* name;
        int screen, edge;
        bool known;
        float first, second;
    };
    Alignment const alignments[] = {
        {8, L"gm", 1, 1, true, 0, 13.78f},
        {7, L"gm", 0, 1, false, 0, 0},
        {7, L"gm", 1, 1, true, 0, 14.9f},
        {6, L"gm", 1, 1, true, 0, 14.9f},
        {7, L"gm", 1, 0, false, 0, 0},
        {9, L"gm", 1, 1, false, 0, 0},
        {7, L"masters", 1, 1, true, 1.85f, 3.12f},
        {15, L"masters", 1, 1, true, 1.85f, 2.04f},
        {10, L"masters", 1, 1, true, 0, 0},
        {8, L"chosen", 1, 1, true, 13.28f, 0},
        {9, L"chosen", 1, 1, false, 0, 0},
        {6, L"primary", 0, 1, true, 1, 0},
        {5, L"primary", 0, 1, true, 0, 0},
        {7, L"center", 4, 1, true, 1, 1},
        {8, L"center", 4, 1, false, 0, 0},
        {7, L"other", 1, 1, false, 0, 0},
    };
    for (Alignment const& a : alignments) {
        As(a.type);
        float first = -1;
        float second = -1;
        EXPECT_EQ(m_platform.ScreenAlignment(a.screen, a.edge, a.name, first, second), a.known)
            << a.type << " " << a.name;
        EXPECT_FLOAT_EQ(first, a.first) << a.type << " " << a.name;
        EXPECT_FLOAT_EQ(second, a.second) << a.type << " " << a.name;
    }
}

TEST_F(OsPlatformTest, CompactModeShapesThePcEdition)
{
    std::string const marker = m_root / "usr/lib/zub4-app/.is_compact";
    As(6);
    ASSERT_TRUE(m_platform.SetCompactMode(true));
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    EXPECT_TRUE(m_platform.IsCompactMode());
    EXPECT_EQ(m_platform.GetAvailableScreens(), (std::set<int>{0, 2, 3}));
    EXPECT_EQ(m_platform.EncoderCount(L"primary"), 4);
    EXPECT_TRUE(m_platform.AllowGMOnFirstFader());
    EXPECT_FALSE(m_platform.HasDedicatedGM());
    float first = -1;
    float second = -1;
    EXPECT_TRUE(m_platform.ScreenAlignment(1, 1, L"masters", first, second));
    EXPECT_FLOAT_EQ(first, 0);
    EXPECT_FALSE(m_platform.ScreenAlignment(1, 1, L"gm", first, second));
    EXPECT_TRUE(m_platform.ScreenAlignment(0, 1, L"primary", first, second));
    EXPECT_FLOAT_EQ(first, 0);

    // Only the PC edition has a compact mode.
    for (int type : AllBut({6})) {
        As(type);
        EXPECT_FALSE(m_platform.IsCompactMode()) << type;
    }

    // The same switch again touches no file.
    As(6);
    ASSERT_EQ(::unlink(marker.c_str()), 0);
    EXPECT_TRUE(m_platform.SetCompactMode(true));
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);

    ASSERT_TRUE(m_platform.SetCompactMode(false));
    EXPECT_FALSE(m_platform.IsCompactMode());

    // A marker that cannot be made is reported, and the switch stays off.
    ASSERT_EQ(::rmdir((m_root / "usr/lib/zub4-app").c_str()), 0);
    EXPECT_FALSE(m_platform.SetCompactMode(true));
    EXPECT_FALSE(m_platform.IsCompactMode());
}

TEST_F(OsPlatformTest, DeviceLabelsOfTheNode)
{
    As(5);
    std::pair<char const*, char const*> const labels[] = {
        {"CPU 0", "CPU 1"},
        {"CPU 1", "CPU 2"},
        {"Peripheral 1", "CPU Exhaust (Middle)"},
        {"Peripheral 2", "ZubNet Adapter"},
        {"Peripheral 3", "CPU Exhaust (Front)"},
        {"Fan 1", "CPU Fan (Middle)"},
        {"Fan 2", "Power Supply Fan"},
        {"Fan 3", "CPU Fan (Front)"},
        {"Voltage 1", "12 Volt Line"},
        {"Voltage 2", "3.3 Volt Line"},
        {"Voltage 3", "Voltage 3"},
        {"Voltage 4", "5 Volt Line"},
        {"Voltage 5", "2.5 Volt Line"},
        {"Voltage 6", "1.2 Volt Line"},
        {"cpu 0", "cpu 0"},
    };
    for (auto const& [label, display] : labels)
        EXPECT_EQ(m_platform.GetDeviceLabel(label), display) << label;
    As(7);
    EXPECT_EQ(m_platform.GetDeviceLabel("CPU 0"), "CPU 0");
}

TEST_F(OsPlatformTest, UnknownProductTypeIsFatal)
{
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            As(4);
        },
        "Trap: '\"Unknown product type\"' is TRUE");
}

// Detection on a machine described by files under a temporary root.
TEST(OsPlatformImplTest, DetectsTheProductFromTheFirstTwoAdapters)
{
    struct Case {
        char const* what;
        std::string eth0;
        std::string eth1;
        int type;
        bool zubNetFound;
    };
    Case const cases[] = {
        {"no adapter files", "", "", 6, true},
        {"a second-row match on eth1", "0e:12:34:56:78:9a\n", AddressText(11, "ab:cd"), 7, false},
        {"a row without a product", AddressText(3, "00:01"), "", 6, true},
        {"any last two bytes", AddressText(6, "ff:ee"), "", 5, true},
        {"upper-case text", "02:5A:42:06:00:01\n", "", 6, true},
        {"the last row", AddressText(25, "00:00"), "", 15, false},
        {"eth0 before eth1", AddressText(12, "00:00"), AddressText(10, "00:00"), 8, true},
        {"past a row without a product", AddressText(8, "00:00"), AddressText(22, "00:00"), 14, true},
    };
    Os::Log::Writer::Guard quiet("SysLog");
    // Earlier tests logged the same line often enough for flood control to hold it back.
    Os::Log::Manager* manager = Os::Log::Manager::Get();
    unsigned int const floodCount = manager->GetMaxFloodCount();
    manager->SetMaxFloodCount(1000000);
    for (Case const& c : cases) {
        TempDir root;
        testsupport::ScopedRootPrefix prefix(root.Path());
        MakeDirs(root, "sys/class/net/eth0");
        MakeDirs(root, "sys/class/net/eth1");
        if (!c.eth0.empty())
            root.WriteFile("sys/class/net/eth0/address", c.eth0);
        if (!c.eth1.empty())
            root.WriteFile("sys/class/net/eth1/address", c.eth1);
        testsupport::ScopedLogRecorder log;
        PlatformImpl const impl;
        EXPECT_EQ(impl.GetQorProductType(), c.type) << c.what;
        EXPECT_EQ(impl.IsPhysicalZubNetFound(), c.zubNetFound) << c.what;
        if (c.type == 6) {
            std::vector<std::string> const texts = log->Texts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Platform set to ZubPC"), texts.end()) << c.what;
        }
    }
    manager->SetMaxFloodCount(floodCount);
}

TEST(OsPlatformImplTest, SystemTextsMemoryAndTheCompactMarker)
{
    EXPECT_EQ(PlatformImpl::MemorySizeText(4ull << 30), L"4096 MB");
    EXPECT_EQ(PlatformImpl::MemorySizeText((1ull << 20) - 1), L"0 MB");

    Os::Log::Writer::Guard quiet("SysLog");
    TempDir root;
    testsupport::ScopedRootPrefix prefix(root.Path());
    MakeDirs(root, "usr/lib/zub4-app");
    root.WriteFile("usr/lib/zub4-app/.is_compact", "");
    PlatformImpl impl;
    EXPECT_EQ(impl.GetOsVersion().rfind(L"Linux ", 0), 0u);
    EXPECT_EQ(impl.GetOsVersion(), L"Linux " + impl.GetPlatformVersionString());
    EXPECT_FALSE(impl.GetProcessorType().empty());
    EXPECT_FALSE(impl.GetPlatformBuildDate().empty());
    EXPECT_GT(impl.GetPhysicalMemorySize(), 0u);
    EXPECT_EQ(impl.GetPhysicalMemorySizeAsString(), PlatformImpl::MemorySizeText(impl.GetPhysicalMemorySize()));
    EXPECT_TRUE(impl.GetHardwareRevision().empty());

    // The marker found at construction switches compact mode on, for the PC only.
    EXPECT_TRUE(impl.IsCompactMode());
    impl.ResetProductType(Os::ProductRx5200);
    EXPECT_FALSE(impl.IsCompactMode());
    impl.ResetProductType(Os::ProductZubPC);
    EXPECT_TRUE(impl.SetCompactMode(false));
    EXPECT_NE(::access((root / "usr/lib/zub4-app/.is_compact").c_str(), F_OK), 0);
}

// Choosing adapters, with interfaces of every kind in a namespace of their own.
class OsPlatformAdapterTest : public OsPlatformTest {
protected:
    OsPlatformAdapterTest()
    {
        MakeDirs(m_root, "etc/network");
        m_root.WriteFile("etc/network/interfaces", "iface lo inet loopback\n");
        EXPECT_EQ(::symlink("/proc", (m_root / "proc").c_str()), 0);
    }

    static std::string MakeInterfaces(bool withVeth)
    {
        using namespace testsupport;
        std::string error;
        auto step = [&](std::string const& result) {
            if (error.empty())
                error = result;
        };
        if (!withVeth)
            return error;
        step(AddVethPair("vtest0", "vtest1"));
        step(AddVethPair("vtest2", "vtest3"));
        step(AddVethPair("vtest4", "vtest5"));
        step(AddVethPair("vtest6", "vtest7"));
        step(SetHardwareAddress("vtest0", OsPlatformBuiltIn(7)));
        step(SetHardwareAddress("vtest1", OsPlatformBuiltIn(3)));
        step(SetHardwareAddress("vtest2", OsPlatformBuiltIn(6)));
        step(SetHardwareAddress("vtest3", OsPlatformBuiltIn(16)));
        step(SetHardwareAddress("vtest4", {0x0e, 0, 0, 0, 0, 4}));
        step(SetHardwareAddress("vtest5", {0x0e, 0, 0, 0, 0, 5}));
        step(SetHardwareAddress("vtest6", {0x0e, 0, 0, 0, 0, 6}));
        step(SetHardwareAddress("vtest7", {0x0e, 0, 0, 0, 0, 7}));
        for (char const* up : {"vtest0", "vtest1", "vtest2", "vtest3", "vtest4", "vtest5"})
            step(SetInterfaceUp(up, true));
        step(AwaitRunning("vtest4"));
        step(AwaitRunning("vtest5"));
        return error;
    }

    void InNamespace(bool withVeth, std::function<void()> const& body)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create a network namespace and veth interfaces";
        std::string setup;
        std::string const error = testsupport::RunInNetNamespace([&] {
            setup = MakeInterfaces(withVeth);
            if (setup.empty())
                body();
        });
        if (!error.empty())
            GTEST_SKIP() << "no network namespace: " << error;
        ASSERT_EQ(setup, "");
    }

    static std::set<std::wstring> Names(Os::NetworkAdapterList const& list)
    {
        std::set<std::wstring> names;
        for (NetworkAdapter const& adapter : list)
            names.insert(adapter.GetName());
        return names;
    }
};

TEST_F(OsPlatformAdapterTest, AdaptersForEachNetwork)
{
    InNamespace(true, [&] {
        using Set = std::set<std::wstring>;
        As(7);
        EXPECT_EQ(Names(m_platform.GetAdapterList(Platform::ZubNetProtocol)), (Set{L"vtest2", L"vtest4", L"vtest5"}));
        EXPECT_EQ(Names(m_platform.GetAdapterList(Platform::RigwireProtocol)), (Set{L"vtest0", L"vtest4", L"vtest5"}));
        // These consoles never give a built-in adapter to the console LAN.
        for (int type : {10, 13}) {
            As(type);
            EXPECT_EQ(Names(m_platform.GetAdapterList(Platform::ZubNetProtocol)), (Set{L"vtest4", L"vtest5"})) << type;
            EXPECT_EQ(Names(m_platform.GetAdapterList(Platform::RigwireProtocol)),
                      (Set{L"vtest0", L"vtest4", L"vtest5"}))
                << type;
        }

        using List = std::vector<Platform::Protocol>;
        auto protocols = [&](NetworkAdapter::HardwareAddress const& address) {
            NetworkAdapter::Config config;
            config.hardwareAddress = address;
            return m_platform.GetProtocolList(NetworkAdapter(config));
        };
        As(7);
        EXPECT_EQ(protocols(OsPlatformBuiltIn(6)), (List{Platform::ZubNetProtocol}));
        EXPECT_EQ(protocols(OsPlatformBuiltIn(7)), (List{Platform::RigwireProtocol}));
        EXPECT_EQ(protocols(OsPlatformBuiltIn(16)), List{});
        EXPECT_EQ(protocols({0x0e, 1, 2, 3, 4, 5}), (List{Platform::ZubNetProtocol, Platform::RigwireProtocol}));
        As(13);
        EXPECT_EQ(protocols(OsPlatformBuiltIn(6)), List{});
        EXPECT_EQ(protocols(OsPlatformBuiltIn(25)), (List{Platform::RigwireProtocol}));
    });
}

TEST_F(OsPlatformAdapterTest, LoopbackOnlyWhenNothingElseSuits)
{
    InNamespace(false, [&] {
        for (Platform::Protocol protocol : {Platform::ZubNetProtocol, Platform::RigwireProtocol}) {
            Os::NetworkAdapterList const list = m_platform.GetAdapterList(protocol);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].GetName(), L"lo");
            EXPECT_EQ(list[0].GetType(), NetworkAdapter::Type::Loopback);
        }
    });
}

} // namespace
