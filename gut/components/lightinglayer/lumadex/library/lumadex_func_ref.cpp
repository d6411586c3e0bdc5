#include "lightinglayer/lumadex/library/lumadex_func_ref.h"

#include "system/xtti/containers.h"

namespace Lumadex {

xtti::member_map const FuncRef::member_list =
    XTTI_MEMBERS(FuncRef, XTTI_MEMBER(m_funcId, 126, 2812), XTTI_MEMBER(m_featureId, 163, 2813));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(FuncRef, Lumadex::FuncRef, 1353, "FuncRef", Lumadex::FuncRef::member_list, lifecycle, class_compare,
           class_text);
XTTI_STD_CONTAINER(std_vectorTFuncRefT, Lumadex::FuncRefVector, 1354, "std::vector< FuncRef >", 1353);
xtti::typedef_reg FuncRefVector_reg(1355, 1354);
