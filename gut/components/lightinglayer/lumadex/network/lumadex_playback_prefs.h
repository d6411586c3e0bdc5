/*
 * Holds playback and fader settings as plain values whose initialisers are the defaults of a new
 * object. Each record pairs a member map with a type code for the XTTI registry, while
 * GetValidPageId() alone looks beyond the stored values, at the page array.
 */
#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// Playback and page behaviour, with the options new playbacks start from.
class PlaybackPrefs {
public:
    static xtti::member_map const member_list;

    // The code must equal the 325 this class is registered under, which Preferences also names as
    // the type of playbackDefault.
    unsigned GetTypeCode_private() const { return 325; }

    // The current page where the show holds it, else page 0.
    PageId GetValidPageId() const;

    PageId templatePageId;
    // May name a page that is not in the show, so read it through GetValidPageId() where a page
    // must exist.
    PageId currentPageId{0};
    SurfaceType surfaceType = SurfaceType_Console;
    unsigned int surfaceNumber = 1;
    unsigned int masterIndex = 9;
    bool showPlaybackBarCuelistNumbers = true;
    bool showPlaybackBarCueNumbers = false;
    bool showPlaybackBarCueNames = true;
    bool showPlaybackBarCueTimes = true;
    bool highlightTemplate = true;
    bool stickyFollowCueButton = false;
    bool waitColumnFirst = false;
    bool flashOnGMIsDBO = true;
    PageChangeOptions pageChangeOption = PageChangeOptions_ReleaseAll;
    bool rememberPageIntensityVals = false;
    // Run when the console starts.
    TriggerMacroList autoExecTriggerMacro;
    CuelistOptions cuelistOptions;
    SceneOptions sceneOptions;
    GmFlashAction gmFlashAction = GmFlashAction_Zero;
    bool rememberPageScaleVals = false;
    BatchPlaybackOptions batchOptions;
};

// The levels of the fader bank.
class FaderbankPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 1094; }

    // Default constructed here; the Preferences constructor sizes it.
    qor::vector<int> faderValues;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlaybackPrefs);
XTTI_DECLARE(Lumadex::FaderbankPrefs);
