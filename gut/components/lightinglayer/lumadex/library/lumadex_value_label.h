#pragma once

#include "lightinglayer/lumadex/library/lumadex_unit_value.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A label for a value, or for a span of values, of a feature's unit.
class ValueLabelLookup {
public:
    static xtti::member_map const member_list;

    ValueLabelLookup() = default;
    ValueLabelLookup(qor::gstring const& text, UnitValue const& start, UnitRange const& extent)
        : unitMin(start), unitRange(extent), label(text)
    {}

    unsigned GetTypeCode_private() const { return 1080; }

    UnitMin unitMin;
    // Invalid for a label of the single value unitMin.
    UnitRange unitRange;
    qor::gstring label;
};

using ValueLabelLookups = qor::vector<ValueLabelLookup>;

// Keeps this unit's registrations linked.
void ValueLabelLookupLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::ValueLabelLookup);
XTTI_DECLARE(Lumadex::ValueLabelLookups);
