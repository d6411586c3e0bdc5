// Selections and usage records in their three stored forms: plain streams,
// binary archive files and text archive files. The first byte picks the
// type (an element, a pack, a selection, a usage record, its pointer), the
// second the form (0 plain, 1 binary archive, 2 text archive; bit 2 set:
// streams fail without throwing), the rest is the form. Whatever reads
// writes a form that reads back as the same bytes again.

#include "lightinglayer/lumadex/programming/lumadex_selection.h"
#include "lightinglayer/lumadex/programming/lumadex_usage_records.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <iterator>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const selectionCodes[] = {486, 483, 485, 434, 435};
Form const selectionForms[] = {Form::plain, Form::tagged, Form::text};

std::string SelectionSeed(std::uint8_t index, std::uint8_t form, void const* value)
{
    xtti::type_code const code = selectionCodes[index];
    return std::string{static_cast<char>(index), static_cast<char>(form)} +
           testsupport::fuzz::Write(selectionForms[form], value, code, code, 18);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const index = input.Byte();
    std::uint8_t const mode = input.Byte();
    if (index >= std::size(selectionCodes) || (mode & 3) >= std::size(selectionForms))
        return 0;
    testsupport::fuzz::Run(selectionForms[mode & 3], selectionCodes[index], (mode & 4) == 0, input.Rest());
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    SelEl const element(9, 4, true);
    Selection selection;
    selection.Merge([] {
        Selection joining;
        PackBuilder<SelEl> builder;
        for (unsigned int fixture : {12u, 3u, 40u})
            builder.Append(SelEl(fixture, 0));
        builder.Finish(joining.selPack);
        return joining;
    }());
    selection.hasEmbedded = true;
    UsageRecords records;
    records.AddUsage(CUE_ID_SPACE, 7);
    records.AddUsage(CUE_ID_SPACE, 2);
    records.AddUsage(PALETTE_ID_SPACE, 30);
    records.AddUsage(GROUP_ID_SPACE, 4);
    UsageRecordsPtr const pointer(new UsageRecords(records));
    UsageRecordsPtr const null;
    char const* const names[] = {"plain-", "tagged-", "text-"};
    for (std::uint8_t form = 0; form < std::size(selectionForms); ++form) {
        std::string const kind = names[form];
        seeds.Add(kind + "element", SelectionSeed(0, form, &element));
        seeds.Add(kind + "pack", SelectionSeed(1, form, &selection.selPack));
        seeds.Add(kind + "selection", SelectionSeed(2, form, &selection));
        seeds.Add(kind + "records", SelectionSeed(3, form, &records));
        seeds.Add(kind + "pointer", SelectionSeed(4, form, &pointer));
        seeds.Add(kind + "null", SelectionSeed(4, form, &null));
    }
    // A plain element of a group, and a fixture beyond 14 bits in a pack:
    // each behind its object's type tag.
    seeds.Add("plain-group", std::string("\x00\x00\xD7\x31\x01\xE6"
                                         "\x00\x00\x00\x00\x00\x03\x00\x00\x12\x34",
                                         16));
    seeds.Add("plain-wide-fixture", std::string("\x01\x00\xD7\x31\x01\xE3\x00\x00\x00\x02"
                                                "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x05"
                                                "\x00\x01\x00\x00\x00\x01\x00\x00\x40\x05",
                                                30));
}
