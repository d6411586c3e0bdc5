// The body of one value (SetNodeValueMsg) from another node.

#include "gearbox/model/fuzz/MessageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    gearboxfuzz::ReadAndHandle<GearBox::SetNodeValueMsg>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("value",
              gearboxfuzz::Body(GearBox::SetNodeValueMsg(nullptr, {"//Product/Name", GearBox::CString, "Srv"})));
}
