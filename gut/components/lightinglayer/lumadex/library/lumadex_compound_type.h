#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

namespace Lumadex {

// The compound fixture types.
class CompoundType : public ShowItem {
public:
    qor::gstring GetName() const override { return m_name; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();

    qor::gstring m_name;
};

} // namespace Lumadex
