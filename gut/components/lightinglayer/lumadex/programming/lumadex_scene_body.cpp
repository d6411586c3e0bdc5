#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"

namespace Lumadex {

xtti::member_map const SceneBody::member_list =
    XTTI_MEMBERS(SceneBody, XTTI_BASE(LookBody, LookBody::TypeCode, 933, L"LookBody"));

} // namespace Lumadex

XTTI_CLASS(SceneBody, Lumadex::SceneBody, 480, "SceneBody", Lumadex::SceneBody::member_list, heap);
