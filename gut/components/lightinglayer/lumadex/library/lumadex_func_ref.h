#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/glue.h"

#include <vector>

namespace Lumadex {

// A feature of a function, named without a value.
class FuncRef {
public:
    static constexpr xtti::type_code TypeCode = 1353;

    static xtti::member_map const member_list;

    bool operator==(FuncRef const&) const = default;
    // By function, then feature.
    bool operator<(FuncRef const& other) const
    {
        return m_funcId != other.m_funcId ? m_funcId < other.m_funcId : m_featureId.id < other.m_featureId.id;
    }

    unsigned GetTypeCode_private() const { return TypeCode; }

    FuncId m_funcId;
    FeatureId m_featureId;
};

using FuncRefVector = std::vector<FuncRef>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FuncRef);
XTTI_DECLARE(Lumadex::FuncRefVector);
