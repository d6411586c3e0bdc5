/*
 * Gives the beat option its display text and registers the effect value types with their members.
 */
#include "lightinglayer/lumadex/programming/lumadex_effect_types.h"

namespace Lumadex {

std::wstring EffectBeatOptionText(unsigned int option)
{
    switch (option) {
    case 0:
        return L"Chase";
    case 1:
        return L"Fixture";
    }
    // A number outside the enumeration still gets a text: 2 gives "Unknown EffectBeatOption 2".
    return L"Unknown EffectBeatOption " + std::to_wstring(option);
}

xtti::member_map const Pips::member_list = XTTI_MEMBERS(Pips, XTTI_MEMBER(m_pips, 22, 492));
xtti::member_map const CrossfadePercent::member_list = XTTI_MEMBERS(CrossfadePercent, XTTI_MEMBER(m_percent, 22, 494));

} // namespace Lumadex

// The texts stand in the order of the values, Chase for 0 and Fixture for 1.
XTTI_ENUM(EffectBeatOption, Lumadex::EffectBeatOption, 451, "EffectBeatOption", 0, 0, 0, L"Chase", L"Fixture");
XTTI_CLASS(Lumadex_Pips, Lumadex::Pips, 449, "Pips", Lumadex::Pips::member_list, lifecycle);
XTTI_CLASS(Lumadex_CrossfadePercent, Lumadex::CrossfadePercent, 452, "CrossfadePercent",
           Lumadex::CrossfadePercent::member_list, lifecycle);
