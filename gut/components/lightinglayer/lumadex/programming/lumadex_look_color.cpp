/*
 * Works out the colour that a look programs for its targets. GetColor reads the run of elements
 * that share one target, notes the last value of each colour role and turns a complete CMY,
 * hue/saturation or RGB mix into an RGB value with 24 bits per channel. It moves the caller's
 * position past that run whether or not it finds a colour. GetFirstColor and GetDominantColor
 * depend on this, since their loops have no step of their own.
 */
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_name_lookup.h"
#include "lightinglayer/lumadex/programming/lumadex_look.h"

#include <cstdint>
#include <cwchar>
#include <initializer_list>
#include <map>
#include <tuple>

namespace Lumadex {

namespace {

constexpr unsigned int percentUnit = 0;
constexpr unsigned int degreesUnit = 1;
constexpr unsigned int slotUnit = 13;
constexpr int full = 0xFFFFFF;
constexpr int fractionBits = 14;

Os::Log::Context const& ColorLogContext()
{
    // A function-local static is built on the first call, so a parent context exists before its
    // child regardless of the order in which source files are initialised.
    static Os::Log::Context const context("Color", LookLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& RgbLogContext()
{
    static Os::Log::Context const context("RGB", ColorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& SlotLogContext()
{
    static Os::Log::Context const context("Slot", ColorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& CmyLogContext()
{
    static Os::Log::Context const context("CMY", ColorLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& HsLogContext()
{
    static Os::Log::Context const context("HS", ColorLogContext(), Os::Log::AllButDebug);
    return context;
}

// The colour roles of the functions that mix a colour.
enum class Role : unsigned int {
    Cyan,
    Magenta,
    Yellow,
    Slot,
    Hue,
    Saturation,
    Red,
    Green,
    Blue,
    Count,
    // Lies beyond Count and so outside the arrays of Recorded; it must be filtered out before a
    // value is set.
    None
};

Role RoleOf(std::uint32_t funcId)
{
    switch (funcId) {
    case 9:
        return Role::Cyan;
    case 10:
        return Role::Magenta;
    case 11:
        return Role::Yellow;
    // Three functions share one role, so a value for 17 replaces one recorded for 15.
    case 15:
    case 17:
    case 19:
        return Role::Slot;
    case 29:
        return Role::Hue;
    case 30:
        return Role::Saturation;
    case 172:
        return Role::Red;
    case 173:
        return Role::Green;
    case 174:
        return Role::Blue;
    default:
        return Role::None;
    }
}

// The value of each role, the last in key order.
class Recorded {
public:
    void Set(Role role, unsigned int value)
    {
        m_value[Index(role)] = value;
        m_has[Index(role)] = true;
    }
    bool Has(Role role) const { return m_has[Index(role)]; }
    // Gives 0 for a role that was never set, so callers ask Has or All first.
    unsigned int Get(Role role) const { return m_value[Index(role)]; }
    bool All(std::initializer_list<Role> roles) const
    {
        for (Role role : roles)
            if (!Has(role))
                return false;
        return true;
    }

private:
    static constexpr unsigned int Index(Role role) { return static_cast<unsigned int>(role); }
    static constexpr unsigned int count = static_cast<unsigned int>(Role::Count);

    unsigned int m_value[count] = {};
    bool m_has[count] = {};
};

Comm::ConstObjectRef<Unit> FindUnit(unsigned int id)
{
    return FindObject<Unit>(Unit::parray.get(), id);
}

// Whole percent, 0 to 100.
int WholePercent(Unit const& unit, unsigned int value)
{
    // The actual value is fixed point with 14 fraction bits: 50 percent is 819200, and shifting it
    // gives 50. The fraction is cut off, not rounded, so 100.5 also gives 100.
    int const actual = unit.UnitVal2ActVal(value);
    if (actual < 0)
        return 0;
    if (actual >= 101 << fractionBits)
        return 100;
    return actual >> fractionBits;
}

bool IsWhite(RGB const& colour)
{
    return colour.r == full && colour.g == full && colour.b == full;
}

} // namespace

// Writes colour only when it returns true. CMY is tried first, then hue/saturation, then RGB, and
// the first mix that isn't white wins. White counts only if no later mix gives another colour.
bool Look::GetColor(Pack<Lkel>::const_iterator& at, RGB& colour) const
{
    if (at == progPack.end())
        return false;
    std::uint32_t const target = at->Header().GetFgtId();
    Recorded recorded;
    // Relies on elements of one target lying next to each other in the pack. The first element
    // always matches, so a call that doesn't start at the end moves on by at least one.
    for (; at != progPack.end() && at->Header().GetFgtId() == target; ++at) {
        if (at->Header().GetLkelType() != LkelBasicData::VALUE)
            continue;
        Role const role = RoleOf(at->Header().GetFuncId());
        if (role == Role::None)
            continue;
        recorded.Set(role, at->GetSetting(Lkel::Value::Data));
    }
    // A valid slot with any name but "open" means no colour is reported for this target, even if a
    // mix is complete. If the unit is missing or the setting isn't valid, the slot is ignored.
    if (recorded.Has(Role::Slot)) {
        auto const unit = FindUnit(slotUnit);
        if (unit && unit->SettingIsValid(recorded.Get(Role::Slot))) {
            wchar_t const* const name = unit->GetSettingName(recorded.Get(Role::Slot));
            OS_LOG(SlotLogContext(), Os::Log::Debug, "Found slot " << name);
            if (std::wcscmp(name, L"open") != 0)
                return false;
        }
    }
    bool found = false;
    auto const percent = FindUnit(percentUnit);
    if (recorded.All({Role::Cyan, Role::Magenta, Role::Yellow}) && percent) {
        int const c = WholePercent(*percent, recorded.Get(Role::Cyan));
        int const m = WholePercent(*percent, recorded.Get(Role::Magenta));
        int const y = WholePercent(*percent, recorded.Get(Role::Yellow));
        // Subtractive mix: 25 percent cyan leaves 75 percent red, 12582911. The largest product,
        // 100 * 0xFFFFFF, still fits a 32-bit int.
        colour = RGB{(100 - c) * full / 100, (100 - m) * full / 100, (100 - y) * full / 100};
        OS_LOG(CmyLogContext(), Os::Log::Debug, "Found CMY " << c << "." << m << "." << y);
        if (!IsWhite(colour))
            return true;
        found = true;
    }
    auto const degrees = FindUnit(degreesUnit);
    if (recorded.All({Role::Hue, Role::Saturation}) && degrees && percent) {
        int const hue = degrees->UnitVal2ActVal(recorded.Get(Role::Hue));
        int const saturation = percent->UnitVal2ActVal(recorded.Get(Role::Saturation));
        // Dividing by 360 leaves a fraction of 14 bits, and the shift makes it 24. 180 degrees
        // gives 0x800000; 360 degrees would give 0x1000000, which the mask wraps to 0. Saturation
        // is not masked, because 100 percent would then become 0.
        int const hueFraction = static_cast<int>((static_cast<unsigned int>(hue / 360) << 10) & 0xFFFFFF);
        int const saturationFraction = static_cast<int>(static_cast<unsigned int>(saturation / 100) << 10);
        colour = XfHStoRGB(XfHS{hueFraction, saturationFraction});
        OS_LOG(HsLogContext(), Os::Log::Debug, "Found HS " << hueFraction << "." << saturationFraction);
        if (!IsWhite(colour))
            return true;
        found = true;
    }
    if (recorded.All({Role::Red, Role::Green, Role::Blue}) && percent) {
        colour = RGB{WholePercent(*percent, recorded.Get(Role::Red)) * full / 100,
                     WholePercent(*percent, recorded.Get(Role::Green)) * full / 100,
                     WholePercent(*percent, recorded.Get(Role::Blue)) * full / 100};
        OS_LOG(RgbLogContext(), Os::Log::Debug, "Found RGB " << colour.r << "." << colour.g << "." << colour.b);
        if (!IsWhite(colour))
            return true;
        found = true;
    }
    return found;
}

bool Look::GetFirstColor(RGB& colour) const
{
    for (auto at = progPack.begin(); at != progPack.end();)
        if (GetColor(at, colour))
            return true;
    return false;
}

bool Look::GetDominantColor(RGB& colour) const
{
    std::map<std::tuple<int, int, int>, unsigned int> counts;
    unsigned int most = 0;
    for (auto at = progPack.begin(); at != progPack.end();) {
        RGB found;
        if (!GetColor(at, found))
            continue;
        unsigned int const count = ++counts[{found.r, found.g, found.b}];
        // Each target with a colour counts once. Only a strictly higher count replaces the leader,
        // so for red, blue, blue, red the answer is blue, which reached two first.
        if (count > most) {
            most = count;
            colour = found;
        }
    }
    return most != 0;
}

} // namespace Lumadex
