// The control descriptors and their list, control mappings and their
// vector and the master templates, with the data items of their tasks, in
// binary and text archive files, behind the file header: the first byte
// picks the type, the second the form (bit 0: text) and whether streams
// throw (bit 1 clear), the rest is the file. Whatever reads writes a file
// that reads back and writes the same bytes again.

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "testsupport/fuzz/ArchiveForms.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const archiveCodes[] = {457, 458, 459, 460, 461};

std::string Seed(std::uint8_t index, Form form, void const* value)
{
    return testsupport::fuzz::TableInput(archiveCodes, index, form, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::RunTable(archiveCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Comm::ObjectRef<MasterDescriptor> const cuelist = MasterDescSchema::defaultCueListMaster();
    MasterDescriptor md = *cuelist.get();
    ControlMapping scaled(L"a & <b>");
    MasterDescSchema::makeControlDescriptors(scaled, {{PlayBackControl_LOWER_DOWN, PlayBackCommand_SCALE_EFFECT_RATE},
                                                      {PlayBackControl_FADER, PlayBackCommand_EFFECT_SIZE_SCALER},
                                                      {PlayBackControl_WHEEL4, PlayBackCommand_SWITCH_MAP},
                                                      {PlayBackControl_MAX, PlayBackCommand_FLASH_AT}});
    md.controlMappings.push_back(scaled);
    ControlDescriptor const& descriptor = scaled.controlDescriptors.front();

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "descriptor", Seed(0, form, &descriptor));
        seeds.Add(kind + "descriptors", Seed(1, form, &scaled.controlDescriptors));
        seeds.Add(kind + "mapping", Seed(2, form, &scaled));
        seeds.Add(kind + "mappings", Seed(3, form, &md.controlMappings));
        seeds.Add(kind + "template", Seed(4, form, &md));
    }
}
