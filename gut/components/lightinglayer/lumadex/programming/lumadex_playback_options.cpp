#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"

#include "system/xtti/containers.h"

namespace Lumadex {

void playbackoptionsLinkControl() {}

xtti::member_map const PlayBackPriority::member_list = XTTI_MEMBERS(PlayBackPriority, XTTI_MEMBER(data, 21, 503));
xtti::member_map const MaskingOptions::member_list =
    XTTI_MEMBERS(MaskingOptions, XTTI_MEMBER(m_mode, 1453, 2995), XTTI_MEMBER(m_kindIds, 1328, 2996));

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(PlayBackType, Lumadex::PlayBackType, 462, "PlayBackType", 0, 0, 0, L"Invalid", L"List", L"Scene", L"Group",
          L"Editor", L"Macro", L"Batch");
XTTI_CLASS(PlayBackPriority, Lumadex::PlayBackPriority, 463, "PlayBackPriority",
           Lumadex::PlayBackPriority::member_list);
XTTI_CLASS(MaskingOptions, Lumadex::MaskingOptions, 1468, "MaskingOptions", Lumadex::MaskingOptions::member_list,
           lifecycle, class_compare, class_text);
