// Registered objects in the text archive files, behind their header.

#include "system/xtti/fuzz/ArchiveForms.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    xtti_fuzz::Run(xtti_fuzz::Form::text, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    xtti_fuzz::AddSeeds(seeds, xtti_fuzz::Form::text);
}
