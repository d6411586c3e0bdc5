// The answers about logical nodes that the patch records of library/ ask for.

#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

namespace Lumadex {

namespace {

bool FillPatchNodeHooks()
{
    DMXRecord::outputBoxUserNum = [](unsigned int obId, unsigned int& userNum) {
        qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
        if (!array)
            return false;
        auto const* node = dynamic_cast<LogicalNode const*>(array->GetObject(obId, throw_off).GetObject());
        if (!node)
            return false;
        userNum = node->userId.userNum;
        return true;
    };
    return true;
}

[[maybe_unused]] bool const patchNodeHooksFilled = FillPatchNodeHooks();

} // namespace

} // namespace Lumadex
