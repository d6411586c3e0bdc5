#pragma once

#include "system/os/osdeadline.h"
#include "system/qorlib/dlist.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/text.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// What a playback control does.
enum PlayBackCommand : std::uint32_t {
    PlayBackCommand_GO = 0,
    PlayBackCommand_ASSERT = 1,
    PlayBackCommand_RELEASE = 2,
    PlayBackCommand_HALT = 3,
    PlayBackCommand_BACK = 4,
    PlayBackCommand_RESTART = 5,
    PlayBackCommand_GOTO_CMDLINE = 6,
    PlayBackCommand_GOTO = 7,
    PlayBackCommand_SKIP_FORWARD = 8,
    PlayBackCommand_SKIP_BACK = 9,
    PlayBackCommand_FLASH_AT = 10,
    PlayBackCommand_FLASH_OFF = 11,
    PlayBackCommand_I_FADER = 12,
    PlayBackCommand_IPCB_CROSSFADER = 13,
    PlayBackCommand_MANUAL_CROSSFADER = 14,
    PlayBackCommand_CUE_XF_RATE = 15,
    PlayBackCommand_RATE = 16,
    PlayBackCommand_THRUSTER = 17,
    PlayBackCommand_THRUSTER_RESTORE = 18,
    PlayBackCommand_THRUSTER_STORE = 19,
    PlayBackCommand_CHASE_RATE = 20,
    PlayBackCommand_CHASE_CROSSFADE = 21,
    PlayBackCommand_PLAY = 22,
    PlayBackCommand_PAUSE = 23,
    PlayBackCommand_INHIBIT = 24,
    PlayBackCommand_SOLO = 25,
    PlayBackCommand_NONE = 26,
    PlayBackCommand_SWITCH_MAP = 27,
    PlayBackCommand_EFFECT_RATE = 28,
    PlayBackCommand_CUE_FX_RATE = 29,
    PlayBackCommand_EFFECT_SIZE = 30,
    PlayBackCommand_PLAYBACK_RATE_SCALER = 31,
    PlayBackCommand_EFFECT_RATE_SCALER = 32,
    PlayBackCommand_EFFECT_SIZE_SCALER = 33,
    PlayBackCommand_SCALE_PLAYBACK_RATE = 34,
    PlayBackCommand_SCALE_EFFECT_RATE = 35,
    PlayBackCommand_SCALE_EFFECT_SIZE = 36,
    PlayBackCommand_SCALE_FADER_ASSIGNMENT = 37,
    PlayBackCommand_FLASH_FULL = 38,
    PlayBackCommand_FLASH_ZERO = 39,
    PlayBackCommand_FLASH_OPPOSITE = 40,
    PlayBackCommand_FORWARD_CONTROL = 41,
    PlayBackCommand_BUTTON_RATE_SCALE_INVERT = 42,
    PlayBackCommand_BUTTON_FX_RATE_SCALE_INVERT = 43,
    PlayBackCommand_BUTTON_FX_SIZE_SCALE_INVERT = 44,
    PlayBackCommand_BUTTON_FADER_SCALE_INVERT = 45,
    PlayBackCommand_BUTTON_THRUSTER_MODE = 46,
    PlayBackCommand_TAP_SYNC = 47,
    PlayBackCommand_INTENSITY = 48,
    PlayBackCommand_INTENSITY_DELTA = 49,
    PlayBackCommand_RATE_DELTA = 50,
    PlayBackCommand_EFFECT_RATE_DELTA = 51,
    PlayBackCommand_EFFECT_SIZE_DELTA = 52,
    PlayBackCommand_CHASE_CROSSFADE_DELTA = 53,
    PlayBackCommand_RATE_SCALE_DELTA = 54,
    PlayBackCommand_EFFECT_RATE_SCALE_DELTA = 55,
    PlayBackCommand_EFFECT_SIZE_SCALE_DELTA = 56,
    PlayBackCommand_RATE_RESET = 57,
    PlayBackCommand_EFFECT_RATE_RESET = 58,
    PlayBackCommand_EFFECT_SIZE_RESET = 59,
};

// The type of a task's data item; one past the last is the base item's.
enum PlayBackDataItemType : std::uint32_t {
    PlayBackDataItem_INDEX = 0,
    PlayBackDataItem_VALUE = 1,
    PlayBackDataItem_TIME = 2,
    PlayBackDataItem_HALTDATA = 3,
    PlayBackDataItem_WHEELSENSITIVITY = 4,
    PlayBackDataItem_GODATA = 5,
    PlayBackDataItem_FLAGS = 6,
    PlayBackDataItem_SCALER_UPPER_BOUND = 7,
    PlayBackDataItem_SCALER_LOWER_BOUND = 8,
    PlayBackDataItem_SCALE_BUTTON_ACTION = 9,
    PlayBackDataItem_SCALE_BUTTON_VALUE = 10,
    PlayBackDataItem_NONE = 11,
};

enum PlayBackScalerUpperBoundEntryType : std::uint32_t {
    PlayBackScalerUpperBound_2X = 0,
    PlayBackScalerUpperBound_4X = 1,
    PlayBackScalerUpperBound_8X = 2,
    PlayBackScalerUpperBound_16X = 3,
};

enum PlayBackScalerLowerBoundEntryType : std::uint32_t {
    PlayBackScalerLowerBound_HALF = 0,
    PlayBackScalerLowerBound_QUARTER = 1,
    PlayBackScalerLowerBound_EIGHTH = 2,
    PlayBackScalerLowerBound_SIXTEENTH = 3,
    PlayBackScalerLowerBound_ZERO = 4,
};

enum PlayBackScalerButtonActionType : std::uint32_t {
    PlayBackScalerButtonAction_MULTIPLY = 0,
    PlayBackScalerButtonAction_SET = 1,
};

enum PlayBackScalerButtonValueType : std::uint32_t {
    PlayBackScalerButtonValue_1X = 0,
    PlayBackScalerButtonValue_2X = 1,
    PlayBackScalerButtonValue_4X = 2,
    PlayBackScalerButtonValue_8X = 3,
    PlayBackScalerButtonValue_16X = 4,
    PlayBackScalerButtonValue_HALF = 5,
    PlayBackScalerButtonValue_QUARTER = 6,
    PlayBackScalerButtonValue_EIGHTH = 7,
    PlayBackScalerButtonValue_SIXTEENTH = 8,
    PlayBackScalerButtonValue_ZERO = 9,
};

// The bits of a FLAGS item.
enum PlayBackDataFlagBits : std::uint32_t {
    PlayBackFlag_GO_ON_FLASH = 0x1,
    PlayBackFlag_RELEASE_ON_OFF = 0x2,
    PlayBackFlag_SOLO = 0x4,
    PlayBackFlag_GO_OFF_ZERO = 0x8,
    PlayBackFlag_RELEASE_AT_ZERO = 0x10,
    PlayBackFlag_LATCHING = 0x20,
    PlayBackFlag_USE_FADE_TIME = 0x40,
    PlayBackFlag_TRIGGER_CUELIST_MACRO = 0x80,
    PlayBackFlag_TEMPORARY = 0x100,
};

// One typed parameter of a task, linked into the task's list.
class PlayBackDataItem : public qor::dlist_node<PlayBackDataItem> {
public:
    static constexpr xtti::type_code TypeCode = 408;

    PlayBackDataItem() = default;
    PlayBackDataItem(PlayBackDataItem const&) = default;
    PlayBackDataItem& operator=(PlayBackDataItem const&) = default;

    virtual xtti::type_code GetTypeCode_private() const { return TypeCode; }
    virtual ~PlayBackDataItem() = default;
    virtual PlayBackDataItemType Type() const { return PlayBackDataItem_NONE; }

    static xtti::member_map const member_list;
};

// The code and item type of an item class.
template <PlayBackDataItemType ItemType, xtti::type_code Code>
class PlayBackDataKind : public PlayBackDataItem {
public:
    static constexpr xtti::type_code TypeCode = Code;
    static constexpr PlayBackDataItemType ItemTypeOf = ItemType;

    xtti::type_code GetTypeCode_private() const override { return Code; }
    PlayBackDataItemType Type() const override { return ItemType; }
};

class PlayBackDataIndex : public PlayBackDataKind<PlayBackDataItem_INDEX, 409> {
public:
    explicit PlayBackDataIndex(unsigned int v = 0) : index(v) {}

    unsigned int index;

    static xtti::member_map const member_list;
};

// A flash level (0x10000 is full), or the target cue of a goto as a
// decimal: four fraction digits low, the integer part high.
class PlayBackDataValue : public PlayBackDataKind<PlayBackDataItem_VALUE, 799> {
public:
    explicit PlayBackDataValue(uires16 v = 0) : value(v) {}

    uires16 value;

    static xtti::member_map const member_list;
};

// 0xFFFFFFFF shows as "-1".
class PlayBackDataTime : public PlayBackDataKind<PlayBackDataItem_TIME, 750> {
public:
    explicit PlayBackDataTime(millisecs v = 0) : fade(v) {}

    millisecs fade;

    static xtti::member_map const member_list;
};

class PlayBackDataFlags : public PlayBackDataKind<PlayBackDataItem_FLAGS, 872> {
public:
    explicit PlayBackDataFlags(unsigned int v = 0) : flags(v) {}

    unsigned int flags;

    static xtti::member_map const member_list;
};

class PlayBackWheelSensitivity : public PlayBackDataKind<PlayBackDataItem_WHEELSENSITIVITY, 749> {
public:
    explicit PlayBackWheelSensitivity(uires16 v = 0) : sensitivity(v) {}

    uires16 sensitivity;

    static xtti::member_map const member_list;
};

class PlayBackScalerUpperBound : public PlayBackDataKind<PlayBackDataItem_SCALER_UPPER_BOUND, 1469> {
public:
    explicit PlayBackScalerUpperBound(PlayBackScalerUpperBoundEntryType v = PlayBackScalerUpperBound_16X) : upper(v) {}

    PlayBackScalerUpperBoundEntryType upper;

    static xtti::member_map const member_list;
};

class PlayBackScalerLowerBound : public PlayBackDataKind<PlayBackDataItem_SCALER_LOWER_BOUND, 1470> {
public:
    explicit PlayBackScalerLowerBound(PlayBackScalerLowerBoundEntryType v = PlayBackScalerLowerBound_ZERO) : lower(v) {}

    PlayBackScalerLowerBoundEntryType lower;

    static xtti::member_map const member_list;
};

class PlayBackScalerButtonAction : public PlayBackDataKind<PlayBackDataItem_SCALE_BUTTON_ACTION, 1473> {
public:
    explicit PlayBackScalerButtonAction(PlayBackScalerButtonActionType v = PlayBackScalerButtonAction_MULTIPLY)
        : action(v)
    {}

    PlayBackScalerButtonActionType action;

    static xtti::member_map const member_list;
};

class PlayBackScalerButtonValue : public PlayBackDataKind<PlayBackDataItem_SCALE_BUTTON_VALUE, 1475> {
public:
    explicit PlayBackScalerButtonValue(PlayBackScalerButtonValueType v = PlayBackScalerButtonValue_2X) : value(v) {}

    PlayBackScalerButtonValueType value;

    static xtti::member_map const member_list;
};

// The owned items of a task, in insertion order.
using PlayBackData = qor::owner_dlist<PlayBackDataItem>;

// A command with the items that parameterise it, at most one of each type.
class PlayBackTask {
public:
    static constexpr xtti::type_code TypeCode = 433;

    PlayBackTask() = default;
    PlayBackTask(PlayBackTask const& other);
    PlayBackTask& operator=(PlayBackTask const& other);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    // The first item of `type` in list order, or null.
    PlayBackDataItem const* FindDataItem(PlayBackDataItemType type) const;
    PlayBackDataItem* FindDataItem(PlayBackDataItemType type);
    // The list takes `newItem`; a second item of one type is a programming
    // error.
    void AddDataItem(PlayBackDataItem& newItem);
    // Deletes the first item of `type`; false when there is none.
    bool RemoveDataItem(PlayBackDataItemType type);
    // Appends the command's default items that it lacks; the others keep
    // their values and places.
    void EstablishData();
    // Only the command's default items, in their order.
    void ResetDataDefaults();
    // The label of an item type for this command; for FLAGS that of the
    // first set bit of `flags` in the order the summary shows them.
    qor::gtext GetDataItemLabel(PlayBackDataItemType type, unsigned int flags) const;
    // Every item's label and value, joined by ", ".
    qor::gtext GetDataSummaryString() const;

    PlayBackCommand command = PlayBackCommand_GO;
    PlayBackData data;

    static xtti::member_map const member_list;
};

// "-1" for 0xFFFFFFFF, otherwise the time to hundredths ("1m 2.5s").
qor::gtext GetTimeString(unsigned int ms);
// The reverse: 0xFFFFFFFF for "-1"; a null text reads as empty.
unsigned int GetStringTime(wchar_t const* text);

// Keeps the unit and its registrations linked.
void playbackcommandsLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::PlayBackCommand);
XTTI_DECLARE(Lumadex::PlayBackDataItemType);
XTTI_DECLARE(Lumadex::PlayBackDataItem);
XTTI_DECLARE(Lumadex::PlayBackDataIndex);
XTTI_DECLARE(Lumadex::PlayBackDataValue);
XTTI_DECLARE(Lumadex::PlayBackDataTime);
XTTI_DECLARE(Lumadex::PlayBackDataFlags);
XTTI_DECLARE(Lumadex::PlayBackWheelSensitivity);
XTTI_DECLARE(Lumadex::PlayBackScalerUpperBoundEntryType);
XTTI_DECLARE(Lumadex::PlayBackScalerUpperBound);
XTTI_DECLARE(Lumadex::PlayBackScalerLowerBoundEntryType);
XTTI_DECLARE(Lumadex::PlayBackScalerLowerBound);
XTTI_DECLARE(Lumadex::PlayBackScalerButtonActionType);
XTTI_DECLARE(Lumadex::PlayBackScalerButtonAction);
XTTI_DECLARE(Lumadex::PlayBackScalerButtonValueType);
XTTI_DECLARE(Lumadex::PlayBackScalerButtonValue);
XTTI_DECLARE(Lumadex::PlayBackData);
XTTI_DECLARE(Lumadex::PlayBackTask);
