#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"

namespace Lumadex {

xtti::member_map const PaletteBody::member_list =
    XTTI_MEMBERS(PaletteBody, XTTI_BASE(LookBody, LookBody::TypeCode, 932, L"LookBody"));

} // namespace Lumadex

XTTI_CLASS(PaletteBody, Lumadex::PaletteBody, 479, "PaletteBody", Lumadex::PaletteBody::member_list, heap);
