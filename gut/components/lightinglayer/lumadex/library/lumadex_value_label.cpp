/*
 * Registers the value label class and the vector of such labels.
 */
#include "lightinglayer/lumadex/library/lumadex_value_label.h"

#include "system/xtti/containers.h"

namespace Lumadex {

void ValueLabelLookupLinkControl() {}

xtti::member_map const ValueLabelLookup::member_list = XTTI_MEMBERS(
    ValueLabelLookup, XTTI_MEMBER(unitMin, 203, 2314), XTTI_MEMBER(unitRange, 204, 2315), XTTI_MEMBER(label, 27, 2316));

} // namespace Lumadex

using ValueLabelLookupVector = Lumadex::ValueLabelLookups;

XTTI_CLASS(ValueLabelLookup, Lumadex::ValueLabelLookup, 1080, "ValueLabelLookup",
           Lumadex::ValueLabelLookup::member_list);
// The last argument is the element's code, 1080, which GetTypeCode_private also returns, so all
// three places must agree.
XTTI_VECTOR(qor_vectorTValueLabelLookupT, ValueLabelLookupVector, 1081, "qor::vector<ValueLabelLookup>", 1080);
