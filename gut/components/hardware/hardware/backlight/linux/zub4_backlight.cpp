/*
 * Sets backlight levels and frequencies by changing bit fields in mapped controller registers. The
 * constructor checks the product type, opens the memory device, maps twelve registers and then
 * writes the start-up values, in that order. Screen setters hand their two registers to SetPair or
 * SetFrequencyPair, which call the single-register methods; these read the register, replace their
 * own field and write it back. InvalidReg marks a register without a mapping: Map returns it on
 * failure, the single-register methods refuse it and Unmap skips it.
 */
#include "hardware/hardware/backlight/linux/zub4_backlight.h"

#include "system/os/oserror.h"
#include "system/os/oslog.h"
#include "system/os/osplatform.h"
#include "system/os/osrootprefix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

Os::Log::Context const& Zub4BacklightLogContext()
{
    static Os::Log::Context context("Zub4Backlight", Os::Log::AllButDebug);
    return context;
}

// A child of the context above, addressed in log masks as "Zub4Backlight.Set", so register writes
// can be logged without the rest.
Os::Log::Context const& Zub4SetLogContext()
{
    static Os::Log::Context context("Set", Zub4BacklightLogContext(), Os::Log::AllButDebug);
    return context;
}

constexpr std::uintptr_t PageSize = 4096;

// An address in hexadecimal, at full pointer width.
struct Hex {
    explicit Hex(std::uintptr_t value) { std::snprintf(text, sizeof text, "%" PRIxPTR, value); }
    // Two digits a byte and the terminating zero: 17 characters with 8-byte pointers, so no
    // address is cut short.
    char text[2 * sizeof(std::uintptr_t) + 1];
};

std::uintptr_t AddressOf(Zub4Backlight::Register reg)
{
    return reinterpret_cast<std::uintptr_t>(reg);
}

bool IsMapped(Zub4Backlight::Register reg)
{
    return reg && reg != Zub4Backlight::InvalidReg;
}

// Whether the product has the display controllers whose registers this
// backlight writes; physical memory of any other machine is left alone.
bool HasBacklightRegisters(Os::QorProductType type)
{
    return type == Os::ProductZub4 || type == Os::ProductCorvel4;
}

} // namespace

// An odd value. Map's results are multiples of four (a page start plus 0xAFC or 0xAE8), so no
// mapped register can equal it.
Zub4Backlight::Register const Zub4Backlight::InvalidReg =
    reinterpret_cast<Zub4Backlight::Register>(std::uintptr_t{0xFFFFFFFF});

Zub4Backlight::Zub4Backlight()
{
    if (!HasBacklightRegisters(Os::Platform().GetQorProductType())) {
        OS_LOG(Zub4BacklightLogContext(), Os::Log::Debug, "Zub4 backlight not supported");
        return;
    }
    m_memory = ::open(Os::SystemPath(MemoryDevice).c_str(), O_RDWR | O_DSYNC | O_CLOEXEC);
    if (m_memory < 0) {
        int const error = errno;
        OS_LOG(Zub4BacklightLogContext(), Os::Log::Error,
               "Open on /dev/mem failed: " << Os::get_err_string(error).c_str());
        return;
    }

    // A failed Map costs only its own register. Level and frequency lie 20 bytes apart in one
    // page, yet each gets its own mapping, so that Unmap can release a whole page per register.
    m_leftLevelA = Map(LeftBaseA, LevelOffset);
    m_leftFrequencyA = Map(LeftBaseA, FrequencyOffset);
    m_leftLevelB = Map(LeftBaseB, LevelOffset);
    m_leftFrequencyB = Map(LeftBaseB, FrequencyOffset);
    m_rightLevelA = Map(RightBaseA, LevelOffset);
    m_rightFrequencyA = Map(RightBaseA, FrequencyOffset);
    m_rightLevelB = Map(RightBaseB, LevelOffset);
    m_rightFrequencyB = Map(RightBaseB, FrequencyOffset);
    m_centerLevelA = Map(CenterBaseA, LevelOffset);
    m_centerFrequencyA = Map(CenterBaseA, FrequencyOffset);
    m_centerLevelB = Map(CenterBaseB, LevelOffset);
    m_centerFrequencyB = Map(CenterBaseB, FrequencyOffset);

    // The side screens' lamps need this frequency unless the machine says otherwise.
    char const* const ccfl = std::getenv("GUT_CCFL_BACKLIGHT");
    // Only the first character counts: "0x1" acts like "0".
    if (!ccfl || ccfl[0] == '0') {
        SetLeftBacklightFrequency(DefaultFrequency);
        SetRightBacklightFrequency(DefaultFrequency);
    }
    // Must follow the mapping, or it would find InvalidReg and write nothing. The side screens'
    // levels stay as they were until a setter is called.
    SetCenterBacklight(FullScale);
}

Zub4Backlight::~Zub4Backlight()
{
    for (Register reg :
         {m_leftLevelA, m_leftLevelB, m_leftFrequencyA, m_leftFrequencyB, m_rightLevelA, m_rightLevelB,
          m_rightFrequencyA, m_rightFrequencyB, m_centerLevelA, m_centerLevelB, m_centerFrequencyA, m_centerFrequencyB})
        Unmap(reg);
    if (m_memory >= 0)
        ::close(m_memory);
}

// Both writes are made before the results are combined; a direct || would skip A whenever B
// succeeded.
bool Zub4Backlight::SetPair(Register b, Register a, uires16 level)
{
    bool const first = SetBacklight(b, level);
    bool const second = SetBacklight(a, level);
    return first || second;
}

bool Zub4Backlight::SetFrequencyPair(Register b, Register a, unsigned int frequency)
{
    bool const first = SetBacklightFrequency(b, frequency);
    bool const second = SetBacklightFrequency(a, frequency);
    return first || second;
}

bool Zub4Backlight::SetLeftBacklight(uires16 level)
{
    return SetPair(m_leftLevelB, m_leftLevelA, level);
}

bool Zub4Backlight::SetRightBacklight(uires16 level)
{
    return SetPair(m_rightLevelB, m_rightLevelA, level);
}

// At half level, 50 × 35 / 100 = 17.5 is cut to 17, giving 85 - 17 = 68 percent, which
// SetBacklight turns into duty 173.
bool Zub4Backlight::SetCenterBacklight(uires16 level)
{
    // A whole percentage from 85 at 0 down to 50 at full.
    uires16 const percentage = 85 - level * 35 / FullScale;
    return SetPair(m_centerLevelB, m_centerLevelA, percentage * 65536);
}

bool Zub4Backlight::SetLeftBacklightFrequency(unsigned int frequency)
{
    return SetFrequencyPair(m_leftFrequencyB, m_leftFrequencyA, frequency);
}

// With only base B mapped, the setter answers true while this answers 0.
unsigned int Zub4Backlight::GetLeftBacklightFrequency()
{
    return GetBacklightFrequency(m_leftFrequencyA);
}

bool Zub4Backlight::SetRightBacklightFrequency(unsigned int frequency)
{
    return SetFrequencyPair(m_rightFrequencyB, m_rightFrequencyA, frequency);
}

unsigned int Zub4Backlight::GetRightBacklightFrequency()
{
    return GetBacklightFrequency(m_rightFrequencyA);
}

bool Zub4Backlight::SetCenterBacklightFrequency(unsigned int frequency)
{
    return SetFrequencyPair(m_centerFrequencyB, m_centerFrequencyA, frequency);
}

unsigned int Zub4Backlight::GetCenterBacklightFrequency()
{
    return GetBacklightFrequency(m_centerFrequencyA);
}

bool Zub4Backlight::SetBacklight(Register reg, uires16 level)
{
    if (!IsMapped(reg))
        return false;
    // A level beyond full scale must not spill into the register's other bits.
    std::uint32_t const duty = std::min<std::uint32_t>(level * 255 / FullScale, 255);
    // Level 0 clears the duty but still sets the enable bit. At half level a side register holding
    // 0xABCD12FE becomes 0xABCD7FFF: duty 127 is 0x7F, and the low byte 0xFE gains bit 0.
    std::uint32_t const value = (*reg & ~std::uint32_t{0xFF00}) | 1u | (duty << 8);
    OS_LOG(Zub4SetLogContext(), Os::Log::Debug,
           "Setting backlight of register address " << Hex(AddressOf(reg)).text << " to "
                                                    << qor::ctext().add_hex(value).c_str());
    *reg = value;
    return true;
}

bool Zub4Backlight::SetBacklightFrequency(Register reg, unsigned int frequency)
{
    if (!IsMapped(reg))
        return false;
    // Masking both sides keeps stray bits of the argument out: 0x12345678 with 0xFFFFFFFF gives
    // 0x1FF45678.
    std::uint32_t const value = (*reg & ~FrequencyField) | (frequency & FrequencyField);
    OS_LOG(Zub4SetLogContext(), Os::Log::Debug,
           "Setting back light, frequency " << qor::ctext().add_hex(value).c_str());
    *reg = value;
    return true;
}

unsigned int Zub4Backlight::GetBacklightFrequency(Register reg)
{
    return IsMapped(reg) ? *reg & FrequencyField : 0;
}

// mmap takes only page-aligned offsets, so the address is rounded down and the remainder added to
// the result: 0xFE627AFC maps page 0xFE627000 and returns its start plus 0xAFC. MAP_SHARED carries
// stores through to the device; a private mapping would keep them in a copy.
Zub4Backlight::Register Zub4Backlight::Map(std::uint32_t base, std::uint32_t offset)
{
    std::uintptr_t const physical = std::uintptr_t{base} + offset;
    void* const page = ::mmap(nullptr, PageSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_memory,
                              static_cast<off_t>(physical & ~(PageSize - 1)));
    if (page == MAP_FAILED) {
        int const error = errno;
        OS_LOG(Zub4BacklightLogContext(), Os::Log::Error,
               "Map of address " << Hex(physical).text << " failed : " << Os::get_err_string(error).c_str());
        return InvalidReg;
    }
    return reinterpret_cast<Register>(static_cast<char*>(page) + (physical & (PageSize - 1)));
}

// Rounding down recovers the page start that Map got from mmap. The caller's pointer is left
// unchanged and must not be used or unmapped again.
void Zub4Backlight::Unmap(Register reg)
{
    if (!IsMapped(reg))
        return;
    void* const page = reinterpret_cast<void*>(AddressOf(reg) & ~(PageSize - 1));
    if (::munmap(page, PageSize) != 0) {
        int const error = errno;
        OS_LOG(Zub4BacklightLogContext(), Os::Log::Error,
               "Unmap of address " << Hex(AddressOf(reg)).text << " failed : " << Os::get_err_string(error).c_str());
    }
}
