#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"

namespace Lumadex {

xtti::member_map const CueBody::member_list =
    XTTI_MEMBERS(CueBody, XTTI_BASE(LookBody, LookBody::TypeCode, 931, L"LookBody"));

} // namespace Lumadex

XTTI_CLASS(CueBody, Lumadex::CueBody, 415, "CueBody", Lumadex::CueBody::member_list, heap);
