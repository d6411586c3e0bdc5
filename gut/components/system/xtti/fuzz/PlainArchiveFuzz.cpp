// Registered objects in the plain binary form of memory streams (messages).

#include "system/xtti/fuzz/ArchiveForms.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    xtti_fuzz::Run(xtti_fuzz::Form::plain, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    xtti_fuzz::AddSeeds(seeds, xtti_fuzz::Form::plain);
}
