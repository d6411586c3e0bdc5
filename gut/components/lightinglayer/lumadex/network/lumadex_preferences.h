#pragma once

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/lumadex_page.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <initializer_list>
#include <list>

namespace Lumadex {

// The function on each encoder wheel of one wheelset; a new one has four
// empty wheels.
class WheelSetTemplate : public qor::vector<FuncId> {
public:
    static constexpr unsigned int WHEELSET_SIZE = 4;

    static xtti::member_map const member_list;

    WheelSetTemplate() { resize_capacity(WHEELSET_SIZE, FuncId(), WHEELSET_SIZE, true); }
    WheelSetTemplate(std::initializer_list<unsigned int> ids)
    {
        for (unsigned int id : ids)
            push_back(id);
    }

    unsigned GetTypeCode_private() const { return 307; }
};

using WheelSetTemplates = std::list<WheelSetTemplate>;

// One list of wheelsets per kind of "IPCBETL".
class WheelKindTemplates : public qor::vector<WheelSetTemplates> {
public:
    static constexpr unsigned int NUM_WHEELKINDS = 7;

    static xtti::member_map const member_list;

    WheelKindTemplates() { resize_capacity(NUM_WHEELKINDS, WheelSetTemplates(), NUM_WHEELKINDS, true); }

    unsigned GetTypeCode_private() const { return 311; }
};

class WheelPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 312; }

    WheelKindTemplates templates;
};

// Interim: of the edit preferences, the kinds whose functions are linked.
class EditPrefs {
public:
    // The palette whose body is the show's built-in highlight.
    static constexpr unsigned int HighlightPaletteId = 5;

    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 323; }

    // Rebuilds the look of the highlight palette's body from the show's
    // types: for each type, in the type-body array's order, one value
    // element per parameter, intensity at full and every function but those
    // only of position or only of control at its default, so that the
    // palette applies to every fixture of the type. The thread's selected
    // session on the current show, which must be there, is committed first
    // and then holds the changed body, uncommitted. A parameter or function
    // that is missing throws the database's exception; without unit 0 the
    // intensity element is left out, and without the body nothing changes.
    static void RecalculateHighlightPalette();

    // Position and colour.
    Kind linkedFunctions{Kind::Position | Kind::Colour};
};

// What happens to the running playbacks when the page changes.
enum PageChangeOptions : std::int32_t {
    PageChangeOptions_ReleaseAll = 0,
    PageChangeOptions_HoldoverIfActive = 1,
    PageChangeOptions_LeaveInBackground = 2,
};

// What flashing the grand master does.
enum GmFlashAction : std::int32_t {
    GmFlashAction_NoAction = 0,
    GmFlashAction_Full = 1,
    GmFlashAction_Zero = 2,
    GmFlashAction_Opposite = 3,
};

// Playback and page behaviour, with the options new playbacks start from.
// Interim: without the valid-page lookup.
class PlaybackPrefs {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 325; }

    PageId templatePageId;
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

// One user's preferences, under the user's id. Interim: the wheel sets, the
// edit preferences' linked kinds and the playback preferences.
class Preferences : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 328;
    static constexpr unsigned int ArrayId = 35;

    static xtti::member_map const member_list;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    WheelPrefs wheelConfig;
    EditPrefs editPrefs;
    PlaybackPrefs playbackDefault;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::WheelSetTemplate);
XTTI_DECLARE(Lumadex::WheelSetTemplates);
XTTI_DECLARE(Lumadex::WheelKindTemplates);
XTTI_DECLARE(Lumadex::WheelPrefs);
XTTI_DECLARE(Lumadex::EditPrefs);
XTTI_DECLARE(Lumadex::PageChangeOptions);
XTTI_DECLARE(Lumadex::GmFlashAction);
XTTI_DECLARE(Lumadex::PlaybackPrefs);
XTTI_DECLARE(Lumadex::Preferences);
