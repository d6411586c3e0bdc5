#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"

#include "system/xtti/containers.h"

namespace Lumadex {

void playbackoptionsLinkControl() {}

xtti::member_map const PlayBackPriority::member_list = XTTI_MEMBERS(PlayBackPriority, XTTI_MEMBER(data, 21, 503));
xtti::member_map const MaskingOptions::member_list =
    XTTI_MEMBERS(MaskingOptions, XTTI_MEMBER(m_mode, 1453, 2995), XTTI_MEMBER(m_kindIds, 1328, 2996));
xtti::member_map const CuelistOptions::member_list = XTTI_MEMBERS(
    CuelistOptions, XTTI_MEMBER(flags, 22, 1474), XTTI_MEMBER(priority, 21, 1475), XTTI_MEMBER(releaseTime, 51, 1477),
    XTTI_MEMBER(assertTime, 51, 1478), XTTI_MEMBER(backTime, 51, 1479), XTTI_MEMBER(timecodeSource, 294, 1548),
    XTTI_MEMBER(cuelistRate, 45, 1482), XTTI_MEMBER(loopingGoAction, 887, 1676),
    XTTI_MEMBER(haltedHaltAction, 888, 1677), XTTI_MEMBER(cuelistMasterDescId, 140, 1494),
    XTTI_MEMBER(chaseRate, 45, 1476), XTTI_MEMBER(chaseDirection, 766, 1480), XTTI_MEMBER(chaseLoops, 22, 1481),
    XTTI_MEMBER(chaseStepLength, 22, 1483), XTTI_MEMBER(chaseCrossfade, 45, 1484),
    XTTI_MEMBER(chaseReferenceCueTime, 51, 1958), XTTI_MEMBER(chaseMasterDescId, 140, 1495),
    XTTI_MEMBER(cuelistEffect, 45, 2402), XTTI_MEMBER(markTime, 51, 2648), XTTI_MEMBER(cuelistEffectSize, 45, 2875),
    XTTI_MEMBER(maskingOptions, 1468, 2997));
xtti::member_map const SceneOptions::member_list = XTTI_MEMBERS(
    SceneOptions, XTTI_MEMBER(flags, 22, 1486), XTTI_MEMBER(priority, 21, 1487), XTTI_MEMBER(playbackRate, 45, 1488),
    XTTI_MEMBER(releaseTime, 51, 1489), XTTI_MEMBER(assertTime, 51, 1490), XTTI_MEMBER(sceneMasterDescId, 140, 1496),
    XTTI_MEMBER(playbackEffect, 45, 2403), XTTI_MEMBER(playbackEffectSize, 45, 2876),
    XTTI_MEMBER(haltedSceneAction, 1407, 2879), XTTI_MEMBER(maskingOptions, 1468, 2998));
xtti::member_map const BatchPlaybackOptions::member_list =
    XTTI_MEMBERS(BatchPlaybackOptions, XTTI_MEMBER(m_masterDescId, 140, 3212), XTTI_MEMBER(m_flags, 22, 3213),
                 XTTI_MEMBER(m_priority, 21, 3214));

} // namespace Lumadex

// Codes, names and values are shared by every stored show.
XTTI_ENUM(PlayBackType, Lumadex::PlayBackType, 462, "PlayBackType", 0, 0, 0, L"Invalid", L"List", L"Scene", L"Group",
          L"Editor", L"Macro", L"Batch");
XTTI_CLASS(PlayBackPriority, Lumadex::PlayBackPriority, 463, "PlayBackPriority",
           Lumadex::PlayBackPriority::member_list);
XTTI_ENUM(ChaseDirection, Lumadex::ChaseDirection, 766, "ChaseDirection", 0, 0, 0, L"Up", L"Down", L"Random",
          L"Bounce");
XTTI_ENUM(LoopingGoAction, Lumadex::LoopingGoAction, 887, "LoopingGoAction", 0, 0, 0, L"Exit loop immediately",
          L"Exit loop at end", L"Restart", L"Stop at next", L"Go next");
XTTI_ENUM(HaltedHaltAction, Lumadex::HaltedHaltAction, 888, "HaltedHaltAction", 0, 0, 0, L"None", L"Back", L"Resume",
          L"Release", L"Toggle Fx");
XTTI_CLASS(MaskingOptions, Lumadex::MaskingOptions, 1468, "MaskingOptions", Lumadex::MaskingOptions::member_list,
           lifecycle, class_compare, class_text);
XTTI_CLASS(CuelistOptions, Lumadex::CuelistOptions, 852, "CuelistOptions", Lumadex::CuelistOptions::member_list,
           lifecycle, class_compare, class_text);
XTTI_ENUM(HaltedSceneAction, Lumadex::HaltedSceneAction, 1407, "HaltedSceneAction", 0, 0, 0, L"None", L"Release",
          L"Toggle Fx");
XTTI_CLASS(SceneOptions, Lumadex::SceneOptions, 853, "SceneOptions", Lumadex::SceneOptions::member_list, lifecycle,
           class_compare, class_text);
XTTI_CLASS(BatchPlaybackOptions, Lumadex::BatchPlaybackOptions, 1616, "BatchPlaybackOptions",
           Lumadex::BatchPlaybackOptions::member_list, heap);
