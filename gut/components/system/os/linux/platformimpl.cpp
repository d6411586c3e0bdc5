#include "system/os/linux/platformimpl.h"

#include "system/os/osrootprefix.h"
#include "system/qorlib/crt_compat.h"
#include "system/qorlib/globals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Os {

namespace {

constexpr char const* address_file = "/sys/class/net/eth%d/address";
// Present on the first hardware revision of the node only.
constexpr char const* revision_one_device = "/sys/devices/platform/w83627ehf.2560";

// One product's fixed description. The three capability groups are written
// as 'y'/'n' in the order of the getters: console, visual, MIDI, MIDI I/O
// configuration, printing, software update, network file systems; hardware
// front panel, internal DMX widget, widgets, widget configuration, wings,
// configurable touchscreens, diagnostics; blue desk lights, white desk
// lights, work lights, backlight dimming, ZubNet, hardware reset, status LEDs.
struct ProductRow {
    QorProductType type;
    char const* logText;
    wchar_t const* description;
    char const* group1;
    char const* group2;
    char const* group3;
};

constexpr ProductRow products[] = {
    {ProductRx5200, "Platform set to RX5K", L"RX5200", "nnnnnny", "nyynnnn", "nnnyyyy"},
    {ProductZubPC, "Platform set to ZubPC", L"Zub PC", "nyyyyny", "nnnnynn", "yynyynn"},
    {ProductZub4, "Platform set to Zub 4", L"Zub 4", "yyyyyyy", "yyyyyyy", "yyyyynn"},
    {ProductBrannock4, "Platform set to Brannock 4", L"Brannock 4", "yyyyyyy", "yyyyyyy", "yyyyynn"},
    {ProductVelden4, "Platform set to Velden 4", L"Velden 4", "yyyyyyy", "yyyyyyy", "yyynynn"},
    {ProductQuenby4, "Platform set to Quenby 4", L"Quenby 4", "yyyyyyn", "yyyyyyy", "yynynnn"},
    {ProductCorvel4, "Platform set to Corvel 4", L"Corvel 4", "yyyyyyy", "nyyyyny", "yyyyynn"},
    {ProductQuenby4N, "Platform set to Quenby 4N", L"Quenby 4N", "yyyyyyy", "yyyyyyy", "yynyynn"},
    {ProductQuenby4S, "Platform set to Quenby 4S", L"Quenby 4S", "yyyyyyy", "yyyyyyy", "yynynnn"},
    {ProductQuenby4X, "Platform set to Quenby 4X", L"Quenby 4X", "yyyyyyy", "yyyyyyy", "yynyynn"},
    {ProductBrannock4B, "Platform set to Brannock 4", L"Brannock 4", "yyyyyyy", "yyyyyyy", "yyyyynn"},
};

ProductRow const* FindProduct(QorProductType type)
{
    for (ProductRow const& row : products)
        if (row.type == type)
            return &row;
    return nullptr;
}

// The product of each row of the adapter prefix table, in pairs; the second
// row of a pair marks a machine without its own ZubNet adapter.
constexpr QorProductType row_products[Platform::AdapterPrefixCount] = {
    ProductNone,       ProductNone,       ProductNone,     ProductNone,     ProductNone,     ProductNone,
    ProductRx5200,     ProductRx5200,     ProductNone,     ProductNone,     ProductZub4,     ProductZub4,
    ProductBrannock4,  ProductBrannock4,  ProductVelden4,  ProductVelden4,  ProductQuenby4,  ProductQuenby4,
    ProductCorvel4,    ProductCorvel4,    ProductQuenby4N, ProductQuenby4N, ProductQuenby4X, ProductQuenby4X,
    ProductBrannock4B, ProductBrannock4B,
};

struct DeviceLabel {
    char const* label;
    char const* display;
};

constexpr DeviceLabel node_labels[] = {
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
    {"Voltage 4", "5 Volt Line"},
    {"Voltage 5", "2.5 Volt Line"},
    {"Voltage 6", "1.2 Volt Line"},
};

std::wstring Wide(char const* text)
{
    std::unique_ptr<wchar_t[]> const wide(_mbs_to_wcs_dup(text));
    return wide ? std::wstring(wide.get()) : std::wstring();
}

bool Exists(char const* path)
{
    struct stat status;
    return ::stat(SystemPath(path).c_str(), &status) == 0;
}

} // namespace

PlatformImpl::PlatformImpl() : m_compactMode(Exists(CompactModeMarker))
{
    Initialize();
}

void PlatformImpl::Initialize()
{
    InitSystem();
    InitQorProductType();
    ResetProductType(GetQorProductType());
}

void PlatformImpl::InitSystem()
{
    utsname names;
    int res = ::uname(&names);
    Trap(res != 0);
    struct sysinfo info;
    res = ::sysinfo(&info);
    Trap(res != 0);

    m_platformVersion = Wide(names.release);
    m_osVersion = Wide(names.sysname) + L" " + m_platformVersion;
    m_processorType = Wide(names.machine);
    m_platformBuildDate = Wide(names.version);
    m_physicalMemorySize = std::uint64_t(info.totalram) * info.mem_unit;
    m_physicalMemorySizeText = MemorySizeText(m_physicalMemorySize);
}

std::wstring PlatformImpl::MemorySizeText(std::uint64_t bytes)
{
    wchar_t text[64];
    _snwprintf(text, 64, L"%lld MB", static_cast<long long>(bytes >> 20));
    return text;
}

void PlatformImpl::InitQorProductType()
{
    m_productType = ProductZubPC;
    for (int index = 0; index < 2; ++index) {
        char path[64];
        std::snprintf(path, sizeof path, address_file, index);
        std::FILE* file = std::fopen(SystemPath(path).c_str(), "re");
        if (!file)
            continue;
        char line[256] = {};
        bool const read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read)
            continue;
        for (unsigned int row = 0; row < Platform::AdapterPrefixCount; ++row) {
            std::array<std::uint8_t, 4> const prefix = Platform::AdapterPrefix(row);
            char text[13];
            std::snprintf(text, sizeof text, "%2.2x:%2.2x:%2.2x:%2.2x:", prefix[0], prefix[1], prefix[2], prefix[3]);
            // Lower-case text only: the kernel writes addresses that way.
            if (std::strncmp(text, line, 12) != 0 || row_products[row] == ProductNone)
                continue;
            m_productType = row_products[row];
            if (row % 2 == 1)
                m_physicalZubNetFound = false;
            return;
        }
    }
}

void PlatformImpl::ResetProductType(QorProductType type)
{
    m_productType = type;
    ProductRow const* row = FindProduct(type);
    if (!row) {
        OS_LOG(PlatformLogContext(), Log::Critical, "Unknown product type");
        Trap("Unknown product type");
        return;
    }
    OS_LOG(PlatformLogContext(), Log::Information, row->logText);

    auto flag = [](char const* group, int i) { return group[i] == 'y'; };
    m_isConsole = flag(row->group1, 0);
    m_isVisual = flag(row->group1, 1);
    m_isMidiSupported = flag(row->group1, 2);
    m_isMidiIoConfigSupported = flag(row->group1, 3);
    m_isPrintingSupported = flag(row->group1, 4);
    m_isSoftwareUpdateSupported = flag(row->group1, 5);
    m_isNetworkFileSystemSupported = flag(row->group1, 6);
    m_isHardwareFrontPanelSupported = flag(row->group2, 0);
    m_isInternalDmxWidgetSupported = flag(row->group2, 1);
    m_areWidgetsSupported = flag(row->group2, 2);
    m_isWidgetConfgurationSupported = flag(row->group2, 3);
    m_areWingsSupported = flag(row->group2, 4);
    m_areTouchscreensConfigurable = flag(row->group2, 5);
    m_areDiagnosticsSupported = flag(row->group2, 6);
    m_areBlueDesklightsSupported = flag(row->group3, 0);
    m_areWhiteDesklightsSupported = flag(row->group3, 1);
    m_areWorklightsSupported = flag(row->group3, 2);
    m_isBacklightDimmingSupported = flag(row->group3, 3);
    m_isZubNetSupported = flag(row->group3, 4);
    m_isHardwareResetSupported = flag(row->group3, 5);
    m_areStatusLedsSupported = flag(row->group3, 6);
    m_isSoundConfigurationSupported = false;
    m_isFileSystemAccessible = false;
    m_isStandAloneArtNetCapable = false;
    m_isRigwireSupported = true;

    m_platformDescription = row->description;
    if (type == ProductRx5200) {
        m_softwareOutputBoxes = 0;
        m_artNetOemCode = NodeArtNetOemCode;
        struct stat status;
        bool const first = ::stat(SystemPath(revision_one_device).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        m_hardwareRevision = first ? L"1" : L"2";
    } else {
        m_softwareOutputBoxes = 1;
        m_artNetOemCode = ConsoleArtNetOemCode;
    }
}

bool PlatformImpl::IsCompactMode() const
{
    return m_compactMode.load() && m_productType == ProductZubPC;
}

bool PlatformImpl::SetCompactMode(bool on)
{
    if (on == m_compactMode.load())
        return true;
    qor::string<char> const marker = SystemPath(CompactModeMarker);
    if (on) {
        int const fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::close(fd) != 0) {
            OS_LOG(PlatformLogContext(), Log::Error,
                   "Cannot create " << marker.c_str() << ": " << std::strerror(errno));
            return false;
        }
    } else if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
        OS_LOG(PlatformLogContext(), Log::Error, "Cannot remove " << marker.c_str() << ": " << std::strerror(errno));
        return false;
    }
    m_compactMode.store(on);
    return true;
}

qor::string<char> PlatformImpl::GetDeviceLabel(qor::string<char> const& label) const
{
    if (m_productType == ProductRx5200)
        for (DeviceLabel const& row : node_labels)
            if (label == row.label)
                return row.display;
    return label;
}

} // namespace Os
