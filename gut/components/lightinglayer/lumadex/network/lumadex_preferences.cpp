#include "lightinglayer/lumadex/network/lumadex_preferences.h"

#include "system/xtti/containers.h"

namespace Lumadex {

xtti::member_map const WheelSetTemplate::member_list = XTTI_MEMBERS(
    WheelSetTemplate, XTTI_BASE(qor::vector<FuncId>, 306, 303, L"qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>"));
xtti::member_map const WheelKindTemplates::member_list =
    XTTI_MEMBERS(WheelKindTemplates, XTTI_BASE(qor::vector<WheelSetTemplates>, 310, 304,
                                               L"qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>"));
xtti::member_map const WheelPrefs::member_list = XTTI_MEMBERS(WheelPrefs, XTTI_MEMBER(templates, 311, 305));
xtti::member_map const EditPrefs::member_list = XTTI_MEMBERS(EditPrefs, XTTI_MEMBER(linkedFunctions, 189, 314));
xtti::member_map const PlaybackPrefs::member_list =
    XTTI_MEMBERS(PlaybackPrefs, XTTI_MEMBER(templatePageId, 138, 1077), XTTI_MEMBER(currentPageId, 138, 1078),
                 XTTI_MEMBER(surfaceType, 465, 1506), XTTI_MEMBER(surfaceNumber, 466, 1507),
                 XTTI_MEMBER(masterIndex, 467, 1508), XTTI_MEMBER(showPlaybackBarCuelistNumbers, 18, 1972),
                 XTTI_MEMBER(showPlaybackBarCueNumbers, 18, 2042), XTTI_MEMBER(showPlaybackBarCueNames, 18, 2043),
                 XTTI_MEMBER(showPlaybackBarCueTimes, 18, 1973), XTTI_MEMBER(highlightTemplate, 18, 2066),
                 XTTI_MEMBER(stickyFollowCueButton, 18, 2095), XTTI_MEMBER(waitColumnFirst, 18, 2144),
                 XTTI_MEMBER(flashOnGMIsDBO, 18, 2176), XTTI_MEMBER(pageChangeOption, 751, 1092),
                 XTTI_MEMBER(rememberPageIntensityVals, 18, 1735), XTTI_MEMBER(cuelistOptions, 852, 1492),
                 XTTI_MEMBER(sceneOptions, 853, 1493), XTTI_MEMBER(gmFlashAction, 1334, 2776),
                 XTTI_MEMBER(rememberPageScaleVals, 18, 3006), XTTI_MEMBER(batchOptions, 1616, 3215));
xtti::member_map const Preferences::member_list =
    XTTI_MEMBERS(Preferences, XTTI_MEMBER(wheelConfig, 312, 318), XTTI_MEMBER(editPrefs, 323, 321),
                 XTTI_MEMBER(playbackDefault, 325, 323), XTTI_BASE(ShowItem, ShowItem::TypeCode, 325, L"ShowItem"));

} // namespace Lumadex

// Codes and names are shared by every stored show. Interim: the static
// vectors are stored as plain vectors, without their capacities.
using Lumadex_FuncIdWheels = qor::vector<Lumadex::FuncId>;
using Lumadex_WheelKindLists = qor::vector<Lumadex::WheelSetTemplates>;
XTTI_VECTOR(qor_static_vectorTFuncIdT, Lumadex_FuncIdWheels, 306, "qor::static_vector<FuncId XCOMMA WHEELSET_SIZE>",
            126);
XTTI_CLASS(WheelSetTemplate, Lumadex::WheelSetTemplate, 307, "WheelSetTemplate", Lumadex::WheelSetTemplate::member_list,
           heap);
XTTI_STD_CONTAINER(qor_owner_dlistTWheelSetTemplateT, Lumadex::WheelSetTemplates, 308,
                   "qor::owner_dlist<WheelSetTemplate>", 307);
xtti::typedef_reg WheelSetTemplates_reg(309, 308);
XTTI_VECTOR(qor_static_vectorTWheelSetTemplatesT, Lumadex_WheelKindLists, 310,
            "qor::static_vector<WheelSetTemplates XCOMMA NUM_WHEELKINDS>", 309);
XTTI_CLASS(WheelKindTemplates, Lumadex::WheelKindTemplates, 311, "WheelKindTemplates",
           Lumadex::WheelKindTemplates::member_list);
XTTI_CLASS(WheelPrefs, Lumadex::WheelPrefs, 312, "WheelPrefs", Lumadex::WheelPrefs::member_list);
XTTI_CLASS(EditPrefs, Lumadex::EditPrefs, 323, "EditPrefs", Lumadex::EditPrefs::member_list);
XTTI_ENUM(PageChangeOptions, Lumadex::PageChangeOptions, 751, "PageChangeOptions", 0, 0, 0, L"Release All",
          L"Holdover if Active", L"Leave in Background");
XTTI_ENUM(GmFlashAction, Lumadex::GmFlashAction, 1334, "GmFlashAction", 0, 0, 0, L"No Action", L"Full", L"Zero",
          L"Opposite");
XTTI_CLASS(PlaybackPrefs, Lumadex::PlaybackPrefs, 325, "PlaybackPrefs", Lumadex::PlaybackPrefs::member_list);
XTTI_CLASS(Preferences, Lumadex::Preferences, 328, "Preferences", Lumadex::Preferences::member_list, heap);
