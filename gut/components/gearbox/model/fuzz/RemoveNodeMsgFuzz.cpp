// The body of a removal (RemoveNodeMsg) from another node.

#include "gearbox/model/fuzz/MessageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    gearboxfuzz::ReadAndHandle<GearBox::RemoveNodeMsg>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("removal", gearboxfuzz::Body(GearBox::RemoveNodeMsg(nullptr, "//Product/Name")));
    seeds.Add("root", gearboxfuzz::Body(GearBox::RemoveNodeMsg(nullptr, "//")));
}
