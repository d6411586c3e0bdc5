#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/xtti/glue.h"

#include <vector>

namespace Lumadex {

// A feature of a function, named without a value.
class FuncRef {
public:
    static xtti::member_map const member_list;

    bool operator==(FuncRef const&) const = default;

    unsigned GetTypeCode_private() const { return 1353; }

    FuncId m_funcId;
    FeatureId m_featureId;
};

using FuncRefVector = std::vector<FuncRef>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::FuncRef);
XTTI_DECLARE(Lumadex::FuncRefVector);
