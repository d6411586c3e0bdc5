// Compound types and their parts in their plain binary forms, as the fixture
// library and the show store them. Whatever reads whole writes back a form
// that reads whole as the same bytes.

#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using Lumadex::CompoundType;
using Lumadex::PartRef;

xtti::type_code const compoundCodes[] = {CompoundType::TypeCode, PartRef::TypeCode, 1581};
testsupport::fuzz::PlainForms const forms{compoundCodes};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    CompoundType compound;
    compound.m_manuUid = 7;
    compound.m_prodUid = 12;
    compound.m_name = L"Quad Cell";
    compound.m_role = Lumadex::CompoundTypeRole_User;
    compound.m_mainPartIndex = 1;
    for (unsigned int i = 0; i < 3; ++i) {
        PartRef part;
        part.m_typeId = 20 + i;
        part.m_typeName = L"Cell";
        part.m_userNum = Lumadex::UserNum(0, i + 1);
        part.m_x = static_cast<float>(i);
        part.m_manuName = L"Acme";
        compound.m_partTypes.push_back(part);
    }
    forms.AddSeed(seeds, "compoundtype", compound);
    forms.AddSeed(seeds, "partref", compound.m_partTypes[0]);
    forms.AddSeed(seeds, "parts", 1581, &compound.m_partTypes);
}
