// The display texts and readers of the ids that name groups and palettes,
// filled into the identifiers' hooks (misc/lumadex_id_text.h) when the library
// loads.

#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"

namespace Lumadex {

namespace {

bool FillProgrammingIdTexts()
{
    NamedIdText<GroupId>::write = [](qor::text_base<wchar_t>& t, GroupId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<Group>(t, Group::parray, id);
    };
    NamedIdText<GroupId>::read = [](qor::text_base<wchar_t>& t) { return ReadName<Group>(t, Group::parray); };
    NamedIdText<PaletteId>::write = [](qor::text_base<wchar_t>& t, PaletteId const& id) -> qor::text_base<wchar_t>& {
        return AppendName<Palette>(t, Palette::parray, id);
    };
    NamedIdText<PaletteId>::read = [](qor::text_base<wchar_t>& t) { return ReadName<Palette>(t, Palette::parray); };
    return true;
}

[[maybe_unused]] bool const programmingIdTextsFilled = FillProgrammingIdTexts();

} // namespace

} // namespace Lumadex
