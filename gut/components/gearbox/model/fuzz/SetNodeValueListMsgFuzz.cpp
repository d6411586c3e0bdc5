// The body of a list of values (SetNodeValueListMsg) from another node.

#include "gearbox/model/fuzz/MessageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    gearboxfuzz::ReadAndHandle<GearBox::SetNodeValueListMsg>(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Two entries that differ in value type and path depth, so mutations start from a body in
    // which one entry follows another.
    seeds.Add("list", gearboxfuzz::Body(GearBox::SetNodeValueListMsg(
                          nullptr, {{"//Product/Name", GearBox::CString, "Srv"},
                                    {"//Libraries/1/Number", GearBox::UnsignedInt, "1"}})));
    // A list made for sending is whole even without entries, so this body is a case of its own.
    seeds.Add("empty", gearboxfuzz::Body(GearBox::SetNodeValueListMsg(nullptr, {})));
}
