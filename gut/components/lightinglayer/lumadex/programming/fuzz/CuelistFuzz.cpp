// The cuelists, the cuelist directory, mark times and marks in binary and
// text archive files, behind the file header: the first byte picks the type,
// the second the form (bit 0: text) and whether streams throw (bit 1 clear),
// the rest is the file. Whatever reads writes a file that reads back and
// writes the same bytes again. A show is current, so that the directories
// read bind to it.

#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_mark.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/lumadex/CurrentShow.h"

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const cuelistCodes[] = {429, 430, 1234, 1237};

std::string Seed(std::uint8_t index, Form form, void const* value)
{
    return testsupport::fuzz::TableInput(cuelistCodes, index, form, value);
}

// Never destroyed: the show must stay current until the process ends.
void OpenShow()
{
    static testsupport::CurrentShow* const show = [] {
        auto* made = new testsupport::CurrentShow({1, CUELIST_ID_SPACE, CUE_ID_SPACE});
        made->Open();
        return made;
    }();
    (void)show;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    OpenShow();
    testsupport::fuzz::RunTable(cuelistCodes, data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    OpenShow();
    Cuelist list;
    list.SetName(L"Act <1> & 2");
    list.number = decimal(3, 5);
    list.cues.m_list = {ShowItemId(CUE_ID_SPACE, 4), ShowItemId(CUE_ID_SPACE, 2)};
    list.kindUsageI = -1;
    list.kindUsageE = 7;
    list.timecodeCueCount = 2;
    list.options.flags = CuelistOptions::Chase;
    CuelistDirectory directory;
    directory.directory.m_list.push_back(ShowItemId(CUELIST_ID_SPACE, 1));
    MarkTime const time(61250);
    Mark mark;
    mark.type = MarkType_Fade;
    mark.markTime = MarkTime(1500);
    for (Form form : {Form::tagged, Form::text}) {
        std::string const kind = form == Form::text ? "text-" : "tagged-";
        seeds.Add(kind + "cuelist", Seed(0, form, &list));
        seeds.Add(kind + "directory", Seed(1, form, &directory));
        seeds.Add(kind + "marktime", Seed(2, form, &time));
        seeds.Add(kind + "mark", Seed(3, form, &mark));
    }
}
