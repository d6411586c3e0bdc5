#include "lightinglayer/lumadex/library/lumadex_unit_value.h"

#include "lightinglayer/lumadex/show/lumadex_database.h"

namespace Lumadex {

Os::Log::Context const& UnitBaseLogContext()
{
    static Os::Log::Context const context("UnitBase", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

void UnitBase::SetValue(unsigned int value)
{
    if (value > 0xFFFF) {
        OS_LOG(UnitBaseLogContext(), Os::Log::Information,
               "Value " << value << " for unit ID " << unsigned{unit} << " exceeds limit, truncating");
        value = 0xFFFF;
    }
    data = static_cast<unsigned short>(value);
}

int compare(UnitBase const& a, UnitBase const& b)
{
    if (a.valid != b.valid)
        return int{a.valid} - int{b.valid};
    if (a.unit != b.unit)
        return int{a.unit} - int{b.unit};
    return int{a.data} - int{b.data};
}

void UnitValLinkControl() {}

xtti::member_map const UnitBase::member_list =
    XTTI_MEMBERS(UnitBase, XTTI_MEMBER(unit, 17, 1329), XTTI_MEMBER(valid, 17, 1330), XTTI_MEMBER(data, 20, 119));
xtti::member_map const UnitValue::member_list = XTTI_MEMBERS(UnitValue, XTTI_BASE(UnitBase, 201, 120, L"UnitBase"));
xtti::member_map const UnitRange::member_list = XTTI_MEMBERS(UnitRange, XTTI_BASE(UnitBase, 201, 121, L"UnitBase"));
xtti::member_map const UnitOffset::member_list = XTTI_MEMBERS(UnitOffset, XTTI_BASE(UnitBase, 201, 122, L"UnitBase"));

} // namespace Lumadex

XTTI_CLASS(Lumadex_UnitBase, Lumadex::UnitBase, 201, "UnitBase", Lumadex::UnitBase::member_list, lifecycle, compare);
XTTI_CLASS(Lumadex_UnitValue, Lumadex::UnitValue, 202, "UnitValue", Lumadex::UnitValue::member_list, lifecycle,
           compare);
xtti::typedef_reg Lumadex_UnitMin_reg(203, 202);
XTTI_CLASS(Lumadex_UnitRange, Lumadex::UnitRange, 204, "UnitRange", Lumadex::UnitRange::member_list, lifecycle,
           compare);
XTTI_CLASS(Lumadex_UnitOffset, Lumadex::UnitOffset, 205, "UnitOffset", Lumadex::UnitOffset::member_list, lifecycle,
           compare);
