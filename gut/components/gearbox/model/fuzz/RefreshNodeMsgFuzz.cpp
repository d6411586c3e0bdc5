// The body of a refresh request (RefreshNodeMsg) from another node.

#include "gearbox/model/fuzz/MessageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    gearboxfuzz::ReadAndHandle<GearBox::RefreshNodeMsg>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("refresh", gearboxfuzz::Body(GearBox::RefreshNodeMsg(nullptr, "//Libraries")));
}
