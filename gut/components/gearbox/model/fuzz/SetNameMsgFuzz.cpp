// The body of a name (SetNameMsg) from another node.

#include "gearbox/model/fuzz/MessageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    gearboxfuzz::ReadAndHandle<GearBox::SetNameMsg>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("name", gearboxfuzz::Body(GearBox::SetNameMsg(nullptr, L"Media Server")));
}
