// Active conditions, groups and group bodies in their three stored forms:
// plain streams, binary archive files and text archive files. The first
// byte picks the type (a condition list, a union list, an intersection, its
// pointer, a group, a group body), the second the form (0 plain, 1 binary
// archive, 2 text archive; bit 2 set: streams fail without throwing), the
// rest is the form. Whatever reads writes a form that reads back as the
// same bytes again.

#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <iterator>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const groupCodes[] = {439, 442, 444, 445, 446, 448};
Form const groupForms[] = {Form::plain, Form::tagged, Form::text};

std::string GroupSeed(std::uint8_t index, std::uint8_t form, void const* value)
{
    xtti::type_code const code = groupCodes[index];
    return std::string{static_cast<char>(index), static_cast<char>(form)} +
           testsupport::fuzz::Write(groupForms[form], value, code, code, 18);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const index = input.Byte();
    std::uint8_t const mode = input.Byte();
    if (index >= std::size(groupCodes) || (mode & 3) >= std::size(groupForms))
        return 0;
    testsupport::fuzz::Run(groupForms[mode & 3], groupCodes[index], (mode & 4) == 0, input.Rest());
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    ActiveConditionList conditions;
    conditions.push_back(new IntensityCondition(10, 20));
    conditions.push_back(new PaletteCondition(2, decimal(4, 5)));
    ActiveConditionUnionList unions;
    auto* any = new ActiveConditionUnion;
    any->conditionList.push_back(new IntensityCondition(0, 100));
    unions.push_back(any);
    auto* palettes = new ActiveConditionUnion;
    palettes->conditionList.push_back(new PaletteCondition(3, decimal(1, 0)));
    palettes->conditionList.push_back(new IntensityCondition(5, 5));
    unions.push_back(palettes);
    ActiveConditionIntersection tree;
    qor::append_copies(tree.unionList, unions);
    ActiveConditionIntersectionPtr const pointer(new ActiveConditionIntersection(tree));
    ActiveConditionIntersectionPtr const null;
    Group group;
    group.SetName(L"Front Wash");
    group.number = decimal(12, 5);
    group.isEmbeddable = true;
    group.pUsageRecords.reset(new UsageRecords);
    group.pUsageRecords->AddUsage(CUE_ID_SPACE, 3);
    group.pActiveGroup.reset(new ActiveConditionIntersection(tree));
    GroupBody body;
    PackBuilder<SelEl> builder;
    for (unsigned int fixture : {12u, 3u, 40u})
        builder.Append(SelEl(fixture, 0));
    builder.Finish(body.selection.selPack);
    char const* const names[] = {"plain-", "tagged-", "text-"};
    for (std::uint8_t form = 0; form < std::size(groupForms); ++form) {
        std::string const kind = names[form];
        seeds.Add(kind + "conditions", GroupSeed(0, form, &conditions));
        seeds.Add(kind + "unions", GroupSeed(1, form, &unions));
        seeds.Add(kind + "intersection", GroupSeed(2, form, &tree));
        seeds.Add(kind + "pointer", GroupSeed(3, form, &pointer));
        seeds.Add(kind + "null", GroupSeed(3, form, &null));
        seeds.Add(kind + "group", GroupSeed(4, form, &group));
        seeds.Add(kind + "body", GroupSeed(5, form, &body));
    }
}
