// The playback descriptors, page entries and their list, pages with their
// activity macros and the page directory in binary and text archive files,
// behind the file header: the first byte picks the type, the second the
// form (bit 0: text) and whether streams throw (bit 1 clear), the rest is
// the file. Whatever reads writes a file that reads back and writes the
// same bytes again. A show is current, so that the directories read bind to
// it, as they do in every program that reads pages.

#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/lumadex/CurrentShow.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const archiveCodes[] = {464, 468, 469, 471, 472};

std::string Seed(std::uint8_t index, Form form, void const* value)
{
    return testsupport::fuzz::TableInput(archiveCodes, index, form, value);
}

// Never destroyed: the show must stay current until the process ends.
void OpenShow()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({1, Page::ArrayId});
        made->Open();
        return made;
    }();
    (void)show;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    OpenShow();
    testsupport::fuzz::RunTable(archiveCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    OpenShow();
    Page page(DirectoryItemInit{.name = L"a & <b>", .whole = 4, .fraction = 5, .zone = Page::DefaultZone});
    page.restoreActivity = true;
    auto* entry = new PageEntry;
    entry->playbackDescriptor.Init(PlayBackType_Group);
    entry->playbackDescriptor.item = ShowItemId(2, 7);
    entry->surfaceType = SurfaceType_Wing;
    entry->surfaceNumber = 2;
    entry->masterIndex = 5;
    entry->masterDescriptorId = 7;
    entry->currentMappingId = 1;
    page.pageEntries.push_back(entry);
    page.pageEntries.push_back(new PageEntry);
    TriggerMacro go(TriggerMacroType_GoCuelist);
    go.AddTargetItem(*new MacroTargetItem(decimal(3, 5)));
    go.time = 1500;
    page.SetActivityMacros({go, TriggerMacro(TriggerMacroType_ReleaseAll)});
    PageDirectory const directory;

    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "descriptor", Seed(0, form, &entry->playbackDescriptor));
        seeds.Add(kind + "entry", Seed(1, form, entry));
        seeds.Add(kind + "entries", Seed(2, form, &page.pageEntries));
        seeds.Add(kind + "page", Seed(3, form, &page));
        seeds.Add(kind + "directory", Seed(4, form, &directory));
    }
}
