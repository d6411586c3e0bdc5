#pragma once

#include "lightinglayer/lumadex/abstract/colourspaces.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/network/lumadex_console_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_edit_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_input_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_naming_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_playback_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "lightinglayer/lumadex/network/lumadex_timing_prefs.h"
#include "lightinglayer/lumadex/network/lumadex_wheel_prefs.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

#include <map>

namespace Lumadex {

// The log context of the preferences, under the show model's.
Os::Log::Context const& PreferencesLogContext();

// Colour channels by function.
using ColourPreferences = std::map<FuncId, ColourChannel>;

// One user's preferences, under the user's id; object 0 holds the defaults
// a user without any starts from.
class Preferences : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 328;
    static constexpr unsigned int ArrayId = 35;

    static xtti::member_map const member_list;

    Preferences();
    // Every member copied by value: the copy shares nothing with the source.
    Preferences(Preferences const&) = default;
    Preferences& operator=(Preferences const&) = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The channel a function stands for where a stored one is invalid;
    // NoChannel for a function that is no colour channel.
    static ColourChannel GetDefaultColourChannel(FuncId funcId);
    // The functions of the chosen colour model, each with its channel;
    // empty for a model without one.
    ColourPreferences GetColourPreferences() const;

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    ConsolePrefs consolePrefs;
    WheelPrefs wheelConfig;
    TimingPrefs defaultTiming;
    DefaultNamingPrefs defaultNamingPrefs;
    EditPrefs editPrefs;
    PlaybackPrefs playbackDefault;
    FaderbankPrefs faderbankPrefs;
    trackball_mode ballOperation = trackball_mode_Toggles;
    BallKeyFunctions ballIsPointer{ButtonCommand_ToggleKindKeysCmdKeys, ButtonCommand_BallMode, ButtonCommand_LeftClick,
                                   ButtonCommand_RightClick};
    BallKeyFunctions ballIsPosition{ButtonCommand_ToggleKindKeysCmdKeys, ButtonCommand_BallMode, ButtonCommand_Next,
                                    ButtonCommand_Flip};
    WheelTemplate ballRingTemplate{56};
    WheelsetPrefs centerWheelPrefs;
    RecordToolbarPrefs recordBarPrefs;
    FunctionKeyMode keyMode = FunctionKeyMode_KIND;
    BallKeyFunctions encoderKeyFunction{ButtonCommand_LeftClick, ButtonCommand_LeftClick, ButtonCommand_AdjustByOne,
                                        ButtonCommand_LeftClick};
    MaskingPrefs maskingPrefs;
    ColourParameter colourParam = ColourParameter_CMYI;
};

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Preferences);
