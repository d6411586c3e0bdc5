/*
 * Turns channel offsets into display text, compares and rewrites the conditions on DMX entries,
 * and normalises the value span of a generator, then registers the stored types with xtti. The
 * member maps come before the registrations that use them. The numeric type codes have to agree
 * across the TypeCode constants, the member maps and the registrations: the element list of a
 * qualifier, for instance, is 1061 both as a member and as a container.
 */
#include "lightinglayer/lumadex/library/lumadex_meta_dmx.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "system/xtti/containers.h"

#include <algorithm>
#include <vector>

namespace Lumadex {

qor::gstring MetaDmxOutRec::Display() const
{
    qor::text_base<wchar_t> text;
    for (unsigned short offset : channelOffsets) {
        if (text.length() != 0)
            text << L", ";
        // Widened before the addition, so offset 65535 shows as 65536.
        text << static_cast<unsigned int>(offset) + 1;
    }
    return qor::gstring(text.c_str());
}

bool DmxQualifier::operator==(DmxQualifier const& other) const
{
    if (elements.empty() && other.elements.empty())
        return true;
    if (isOr != other.isOr || elements.size() != other.elements.size())
        return false;
    // Each element of the other side answers for one element of this side
    // only, so that repeats count.
    std::vector<bool> matched(other.elements.size(), false);
    // With equal sizes, finding a separate partner for each element here is enough. {A, A, B}
    // against {A, B, B} fails at the second A, because the only A opposite is taken.
    for (DmxQualifierEl const& element : elements) {
        std::size_t index = 0;
        auto it = other.elements.begin();
        for (; it != other.elements.end(); ++it, ++index)
            if (!matched[index] && *it == element)
                break;
        if (it == other.elements.end())
            return false;
        matched[index] = true;
    }
    return true;
}

void DmxQualifier::ChangeSource(DmxQualifier const& source, DmxQualifier& destination, DmxQualifierEl const& newElement,
                                DmxQualifierEl const& oldElement)
{
    // The destination is overwritten first, so neither element argument may refer into its list.
    // With C replacing A, an AND of A and B becomes B, C, while an OR of them becomes C alone.
    destination = source;
    if (source.isOr)
        destination.elements.clear();
    else
        destination.elements.remove(oldElement);
    destination.elements.push_back(newElement);
}

void MetaDmxGenerator::SetValues(unsigned int min, unsigned int max, unsigned int inputId)
{
    Trap(min == Unset);
    Trap(max != Unset && inputId == Unset);
    // From 255 down to 0 gives base 0, range 255 and isInverted. Nothing here resets that flag or
    // clears an earlier range, so the generator must be fresh.
    if (max != Unset && max < min) {
        isInverted = true;
        std::swap(min, max);
    }
    dmxBase = min;
    if (max != Unset) {
        dmxRange = max - min;
        driverInputId = inputId;
    }
}

xtti::member_map const MetaDmxOutRec::member_list =
    XTTI_MEMBERS(MetaDmxOutRec, XTTI_MEMBER(channelOffsets, 1055, 2188), XTTI_MEMBER(patchPointIdx, 20, 2189));
xtti::member_map const DmxQualifierEl::member_list =
    XTTI_MEMBERS(DmxQualifierEl, XTTI_MEMBER(funcId, 22, 2190), XTTI_MEMBER(featureId, 22, 2191),
                 XTTI_MEMBER(actValRange, 1049, 2192), XTTI_MEMBER(isTouched, 18, 2193));
xtti::member_map const DmxQualifier::member_list =
    XTTI_MEMBERS(DmxQualifier, XTTI_MEMBER(elements, 1061, 2194), XTTI_MEMBER(isOr, 18, 2195));
xtti::member_map const MetaDmxEntry::member_list =
    XTTI_MEMBERS(MetaDmxEntry, XTTI_MEMBER(outRecIdx, 20, 2196), XTTI_MEMBER(field1, 22, 2197),
                 XTTI_MEMBER(field2, 22, 2198), XTTI_MEMBER(flags, 20, 2199), XTTI_MEMBER(qualifier, 1040, 2200));

void MetaDmxLinkControl() {}

} // namespace Lumadex

using Lumadex_DmxQualifierEls = qor::value_list<Lumadex::DmxQualifierEl>;

XTTI_CLASS(MetaDmxOutRec, Lumadex::MetaDmxOutRec, 1038, "MetaDmxOutRec", Lumadex::MetaDmxOutRec::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(DmxQualifierEl, Lumadex::DmxQualifierEl, 1039, "DmxQualifierEl", Lumadex::DmxQualifierEl::member_list,
           lifecycle, class_compare, class_text);
XTTI_STD_CONTAINER(qor_value_listTDmxQualifierElT, Lumadex_DmxQualifierEls, 1061, "qor::value_list<DmxQualifierEl>",
                   1039);
XTTI_CLASS(DmxQualifier, Lumadex::DmxQualifier, 1040, "DmxQualifier", Lumadex::DmxQualifier::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(MetaDmxEntry, Lumadex::MetaDmxEntry, 1041, "MetaDmxEntry", Lumadex::MetaDmxEntry::member_list, heap);
