#include "lightinglayer/lumadex/misc/playbackcommands/lumadex_playback_commands.h"

#include "lightinglayer/lumadex/basics/lumadex_timecode.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/osfeedback.h"
#include "system/qorlib/decimal.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/containers.h"

#include <cstdint>

namespace Lumadex {

namespace {

Os::Log::Context const& PlayBackDataLogContext()
{
    static Os::Log::Context const context("PlayBackData", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

constexpr unsigned int textRoom = 127;
constexpr unsigned int invalidTime = 0xFFFFFFFF;
constexpr uires16 fullLevel = 0x10000;
constexpr uires16 defaultSensitivity = 0x320000;

template <class C>
bool Exists(PlayBackTask const& task)
{
    return dynamic_cast<C const*>(task.FindDataItem(C::ItemTypeOf)) != nullptr;
}

template <class C, class V>
void AppendIfMissing(PlayBackTask& task, V value)
{
    if (!Exists<C>(task))
        task.AddDataItem(*new C(value));
}

// The flag bits in the order their labels are looked for and shown.
struct FlagLabel {
    unsigned int mask;
    char const* label;
    bool shown;
};

constexpr FlagLabel flagLabels[] = {
    {PlayBackFlag_GO_ON_FLASH, "+ Go on flash", true},
    {PlayBackFlag_RELEASE_ON_OFF, "+ Release on off", true},
    {PlayBackFlag_SOLO, "Solo", true},
    {PlayBackFlag_LATCHING, "Latching", true},
    {PlayBackFlag_GO_OFF_ZERO, "+ Go off zero", true},
    {PlayBackFlag_RELEASE_AT_ZERO, "+ Release at zero", true},
    {PlayBackFlag_USE_FADE_TIME, "Use Fade Time", false},
    {PlayBackFlag_TRIGGER_CUELIST_MACRO, "Trigger Cuelist Macro", false},
    {PlayBackFlag_TEMPORARY, " Temporary", true},
};

PlayBackDataItem const* FindIn(PlayBackData const& data, PlayBackDataItemType type)
{
    for (PlayBackDataItem const& item : data)
        if (item.Type() == type)
            return &item;
    return nullptr;
}

// Stored lists come from files and peers: a second item of one type would
// break the task's rule, so the first stays and the later one goes.
void KeepFirstOfType(PlayBackData& data, PlayBackDataItem* item)
{
    if (FindIn(data, item->Type())) {
        OS_LOG(PlayBackDataLogContext(), Os::Log::Warning,
               "Dropped a second data item of type " << static_cast<unsigned int>(item->Type()) << " (class "
                                                     << item->GetTypeCode_private() << ")");
        delete item;
        return;
    }
    data.push_back(item);
}

using ItemList = xtti::owned_list<PlayBackData>;

void PlayBackData_load(qor::istream& s, void* p, xtti::type_reg const& reg)
{
    PlayBackData& data = ItemList::of(p);
    // Every stored object takes at least its type tag and code.
    xtti::container_detail::load_counted<PlayBackDataItem>(s, data, 4, [&](unsigned int count) {
        for (unsigned int i = 0; i < count && s.igood(); ++i)
            if (void* object = xtti::load_object(s, reg.element_code))
                KeepFirstOfType(data, static_cast<PlayBackDataItem*>(object));
    });
}

void PlayBackData_load_text(qor::file_istream& s, void* p, xtti::type_reg const& reg)
{
    xtti::container_detail::load_text_each<PlayBackDataItem>(s, ItemList::of(p), reg, [&](PlayBackData& data) {
        if (void* object = xtti::load_object_text(s, reg.element_code))
            KeepFirstOfType(data, static_cast<PlayBackDataItem*>(object));
    });
}

} // namespace

PlayBackTask::PlayBackTask(PlayBackTask const& other) : command(other.command)
{
    ItemList::append_copies(data, other.data, PlayBackDataItem::TypeCode);
}

PlayBackTask& PlayBackTask::operator=(PlayBackTask const& other)
{
    command = other.command;
    if (this != &other) {
        data.clear();
        ItemList::append_copies(data, other.data, PlayBackDataItem::TypeCode);
    }
    return *this;
}

PlayBackDataItem const* PlayBackTask::FindDataItem(PlayBackDataItemType type) const
{
    return FindIn(data, type);
}

PlayBackDataItem* PlayBackTask::FindDataItem(PlayBackDataItemType type)
{
    return const_cast<PlayBackDataItem*>(FindIn(data, type));
}

void PlayBackTask::AddDataItem(PlayBackDataItem& newItem)
{
    Trap(FindDataItem(newItem.Type()));
    data.push_back(&newItem);
}

bool PlayBackTask::RemoveDataItem(PlayBackDataItemType type)
{
    PlayBackDataItem* item = FindDataItem(type);
    if (!item)
        return false;
    delete data.unlink(item);
    return true;
}

void PlayBackTask::EstablishData()
{
    switch (command) {
    case PlayBackCommand_FLASH_AT:
        AppendIfMissing<PlayBackDataValue>(*this, fullLevel);
        break;
    case PlayBackCommand_CUE_XF_RATE:
    case PlayBackCommand_RATE:
    case PlayBackCommand_CHASE_RATE:
    case PlayBackCommand_CHASE_CROSSFADE:
    case PlayBackCommand_EFFECT_RATE:
    case PlayBackCommand_CUE_FX_RATE:
    case PlayBackCommand_EFFECT_SIZE:
        AppendIfMissing<PlayBackWheelSensitivity>(*this, defaultSensitivity);
        break;
    case PlayBackCommand_SWITCH_MAP:
        AppendIfMissing<PlayBackDataIndex>(*this, 0u);
        break;
    case PlayBackCommand_PLAYBACK_RATE_SCALER:
    case PlayBackCommand_EFFECT_RATE_SCALER:
    case PlayBackCommand_EFFECT_SIZE_SCALER:
        AppendIfMissing<PlayBackScalerUpperBound>(*this, PlayBackScalerUpperBound_16X);
        AppendIfMissing<PlayBackScalerLowerBound>(*this, PlayBackScalerLowerBound_ZERO);
        break;
    case PlayBackCommand_SCALE_PLAYBACK_RATE:
    case PlayBackCommand_SCALE_EFFECT_RATE:
    case PlayBackCommand_SCALE_EFFECT_SIZE:
    case PlayBackCommand_SCALE_FADER_ASSIGNMENT:
        AppendIfMissing<PlayBackScalerButtonAction>(*this, PlayBackScalerButtonAction_MULTIPLY);
        AppendIfMissing<PlayBackScalerButtonValue>(*this, PlayBackScalerButtonValue_2X);
        break;
    default:
        break;
    }
}

void PlayBackTask::ResetDataDefaults()
{
    data.clear();
    EstablishData();
}

qor::gtext PlayBackTask::GetDataItemLabel(PlayBackDataItemType type, unsigned int flags) const
{
    qor::gtext label(textRoom);
    switch (type) {
    case PlayBackDataItem_INDEX:
        if (command == PlayBackCommand_SWITCH_MAP)
            label << "Map Id ";
        break;
    case PlayBackDataItem_VALUE:
        if (command == PlayBackCommand_GOTO)
            label << "Target Cue ";
        else if (command == PlayBackCommand_FLASH_AT)
            label << "Level ";
        break;
    case PlayBackDataItem_TIME:
        label << "Fade ";
        break;
    case PlayBackDataItem_WHEELSENSITIVITY:
        label << "Sensitivity ";
        break;
    case PlayBackDataItem_FLAGS:
        for (FlagLabel const& flag : flagLabels)
            if (flags & flag.mask) {
                label << flag.label;
                break;
            }
        break;
    case PlayBackDataItem_SCALER_UPPER_BOUND:
        label << "Upper Bound: ";
        break;
    case PlayBackDataItem_SCALER_LOWER_BOUND:
        label << "Lower Bound: ";
        break;
    case PlayBackDataItem_SCALE_BUTTON_ACTION:
        label << "Action: ";
        break;
    case PlayBackDataItem_SCALE_BUTTON_VALUE:
        label << "Value: ";
        break;
    default:
        break;
    }
    return label;
}

qor::gtext PlayBackTask::GetDataSummaryString() const
{
    qor::gtext text(textRoom);
    for (PlayBackDataItem const& item : data) {
        PlayBackDataItemType const type = item.Type();
        if (type != PlayBackDataItem_FLAGS)
            text << GetDataItemLabel(type, 0);
        switch (type) {
        case PlayBackDataItem_INDEX:
            text << static_cast<unsigned int>(static_cast<PlayBackDataIndex const&>(item).index + 1u);
            break;
        case PlayBackDataItem_VALUE: {
            std::uint32_t const value = static_cast<PlayBackDataValue const&>(item).value;
            if (command == PlayBackCommand_FLASH_AT) {
                text << static_cast<unsigned int>(static_cast<std::uint32_t>(value * 100u) >> 16) << "%";
            } else if (command == PlayBackCommand_GOTO) {
                unionable_decimal const cue{static_cast<std::uint16_t>(value & 0xFFFF),
                                            static_cast<std::uint16_t>(value >> 16)};
                cue.ToText(text, 1);
            }
            break;
        }
        case PlayBackDataItem_TIME:
            text << GetTimeString(static_cast<PlayBackDataTime const&>(item).fade);
            break;
        case PlayBackDataItem_WHEELSENSITIVITY:
            text << static_cast<unsigned int>(static_cast<PlayBackWheelSensitivity const&>(item).sensitivity >> 16);
            break;
        case PlayBackDataItem_FLAGS: {
            // Bits the summary does not show leave the part empty, as no bit does.
            unsigned int const flags = static_cast<PlayBackDataFlags const&>(item).flags;
            bool any = false;
            for (FlagLabel const& flag : flagLabels)
                if (flag.shown && (flags & flag.mask)) {
                    text << flag.label << ", ";
                    any = true;
                }
            if (any)
                text.pop_back(2);
            break;
        }
        case PlayBackDataItem_SCALER_UPPER_BOUND:
            text << static_cast<std::int32_t>(static_cast<PlayBackScalerUpperBound const&>(item).upper);
            break;
        case PlayBackDataItem_SCALER_LOWER_BOUND:
            text << static_cast<std::int32_t>(static_cast<PlayBackScalerLowerBound const&>(item).lower);
            break;
        case PlayBackDataItem_SCALE_BUTTON_ACTION:
            text << static_cast<std::int32_t>(static_cast<PlayBackScalerButtonAction const&>(item).action);
            break;
        case PlayBackDataItem_SCALE_BUTTON_VALUE:
            text << static_cast<std::int32_t>(static_cast<PlayBackScalerButtonValue const&>(item).value);
            break;
        default:
            break;
        }
        text << ", ";
    }
    text.pop_back(2);
    return text;
}

qor::gtext GetTimeString(unsigned int ms)
{
    qor::gtext text(textRoom);
    if (ms == invalidTime)
        text << "-1";
    else
        _Millisecs2Text(text, ms, 2);
    return text;
}

unsigned int GetStringTime(wchar_t const* text)
{
    qor::gtext time(text ? text : L"");
    if (time == L"-1")
        return invalidTime;
    return _Text2Millisecs(time);
}

void playbackcommandsLinkControl() {}

xtti::member_map const PlayBackDataItem::member_list = XTTI_MEMBERS(PlayBackDataItem);

#define LUMADEX_ITEM_MEMBERS(C, member, type, label, base_label)                                                       \
    xtti::member_map const C::member_list =                                                                            \
        XTTI_MEMBERS(C, XTTI_MEMBER(member, type, label),                                                              \
                     XTTI_BASE(PlayBackDataItem, PlayBackDataItem::TypeCode, base_label, L"PlayBackDataItem"))

LUMADEX_ITEM_MEMBERS(PlayBackDataIndex, index, 22, 432, 433);
LUMADEX_ITEM_MEMBERS(PlayBackDataValue, value, 45, 1319, 1320);
LUMADEX_ITEM_MEMBERS(PlayBackDataTime, fade, 51, 1083, 1084);
LUMADEX_ITEM_MEMBERS(PlayBackDataFlags, flags, 22, 1626, 1627);
LUMADEX_ITEM_MEMBERS(PlayBackWheelSensitivity, sensitivity, 45, 1080, 1081);
LUMADEX_ITEM_MEMBERS(PlayBackScalerUpperBound, upper, 1471, 3002, 3001);
LUMADEX_ITEM_MEMBERS(PlayBackScalerLowerBound, lower, 1472, 3004, 3003);
LUMADEX_ITEM_MEMBERS(PlayBackScalerButtonAction, action, 1474, 3008, 3007);
LUMADEX_ITEM_MEMBERS(PlayBackScalerButtonValue, value, 1476, 3010, 3009);

#undef LUMADEX_ITEM_MEMBERS

xtti::member_map const PlayBackTask::member_list =
    XTTI_MEMBERS(PlayBackTask, XTTI_MEMBER(command, 407, 468), XTTI_MEMBER(data, 432, 469));

} // namespace Lumadex

// Codes, names and values are shared by every stored show, in this order.
XTTI_ENUM(Lumadex_PlayBackCommand, Lumadex::PlayBackCommand, 407, "PlayBackCommand", 0, 0, 0, L"Go", L"Assert",
          L"Release", L"Halt", L"Back", L"Restart", L"Goto cmdline", L"Goto", L"Skip forward", L"Skip back",
          L"Flash at", L"PlayBackCommand_FLASH_OFF", L"I fader", L"IPCB crossfader", L"Manual crossfader",
          L"Cue Xf rate", L"Rate", L"Thruster", L"Thruster Restore", L"Thruster Store", L"Chase rate",
          L"Chase crossfade", L"Play", L"PlayBackCommand_PAUSE", L"Inhibit", L"Solo", L"None", L"Switch map",
          L"Effect rate", L"Cue Fx rate", L"Effect size", L"Playback Rate Scaler", L"Effect Rate Scaler",
          L"Effect Size Scaler", L"Scale Playback Rate", L"Scale Effect Rate", L"Scale Effect Size",
          L"Scale Fader Assignment", L"Flash Full", L"Flash Zero", L"Flash Opposite", L"Forward Control",
          L"PlayBackCommand_BUTTON_RATE_SCALE_INVERT", L"PlayBackCommand_BUTTON_FX_RATE_SCALE_INVERT",
          L"PlayBackCommand_BUTTON_FX_SIZE_SCALE_INVERT", L"PlayBackCommand_BUTTON_FADER_SCALE_INVERT",
          L"PlayBackCommand_BUTTON_THRUSTER_MODE", L"PlayBackCommand_TAP_SYNC", L"PlayBackCommand_INTENSITY",
          L"PlayBackCommand_INTENSITY_DELTA", L"PlayBackCommand_RATE_DELTA", L"PlayBackCommand_EFFECT_RATE_DELTA",
          L"PlayBackCommand_EFFECT_SIZE_DELTA", L"PlayBackCommand_CHASE_CROSSFADE_DELTA",
          L"PlayBackCommand_RATE_SCALE_DELTA", L"PlayBackCommand_EFFECT_RATE_SCALE_DELTA",
          L"PlayBackCommand_EFFECT_SIZE_SCALE_DELTA", L"PlayBackCommand_RATE_RESET",
          L"PlayBackCommand_EFFECT_RATE_RESET", L"PlayBackCommand_EFFECT_SIZE_RESET");
XTTI_ENUM(Lumadex_PlayBackDataItemType, Lumadex::PlayBackDataItemType, 867, "PlayBackDataItemType", 0, 0, 0,
          L"PlayBackDataItem_INDEX", L"PlayBackDataItem_VALUE", L"PlayBackDataItem_TIME", L"PlayBackDataItem_HALTDATA",
          L"PlayBackDataItem_WHEELSENSITIVITY", L"PlayBackDataItem_GODATA", L"PlayBackDataItem_FLAGS",
          L"PlayBackDataItem_SCALER_UPPER_BOUND", L"PlayBackDataItem_SCALER_LOWER_BOUND",
          L"PlayBackDataItem_SCALE_BUTTON_ACTION", L"PlayBackDataItem_SCALE_BUTTON_VALUE");
XTTI_CLASS(Lumadex_PlayBackDataItem, Lumadex::PlayBackDataItem, 408, "PlayBackDataItem",
           Lumadex::PlayBackDataItem::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PlayBackDataIndex, Lumadex::PlayBackDataIndex, 409, "PlayBackDataIndex",
           Lumadex::PlayBackDataIndex::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PlayBackDataValue, Lumadex::PlayBackDataValue, 799, "PlayBackDataValue",
           Lumadex::PlayBackDataValue::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PlayBackDataTime, Lumadex::PlayBackDataTime, 750, "PlayBackDataTime",
           Lumadex::PlayBackDataTime::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PlayBackDataFlags, Lumadex::PlayBackDataFlags, 872, "PlayBackDataFlags",
           Lumadex::PlayBackDataFlags::member_list, lifecycle, class_compare, class_text);
XTTI_CLASS(Lumadex_PlayBackWheelSensitivity, Lumadex::PlayBackWheelSensitivity, 749, "PlayBackWheelSensitivity",
           Lumadex::PlayBackWheelSensitivity::member_list, lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_PlayBackScalerUpperBoundEntryType, Lumadex::PlayBackScalerUpperBoundEntryType, 1471,
          "PlayBackScalerUpperBoundEntryType", 0, 0, 0, L"2x", L"4x", L"8x", L"16x");
XTTI_CLASS(Lumadex_PlayBackScalerUpperBound, Lumadex::PlayBackScalerUpperBound, 1469, "PlayBackScalerUpperBound",
           Lumadex::PlayBackScalerUpperBound::member_list, lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_PlayBackScalerLowerBoundEntryType, Lumadex::PlayBackScalerLowerBoundEntryType, 1472,
          "PlayBackScalerLowerBoundEntryType", 0, 0, 0, L"1/2x", L"1/4x", L"1/8x", L"1/16x", L"0x");
XTTI_CLASS(Lumadex_PlayBackScalerLowerBound, Lumadex::PlayBackScalerLowerBound, 1470, "PlayBackScalerLowerBound",
           Lumadex::PlayBackScalerLowerBound::member_list, lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_PlayBackScalerButtonActionType, Lumadex::PlayBackScalerButtonActionType, 1474,
          "PlayBackScalerButtonActionType", 0, 0, 0, L"Multiply", L"Set");
XTTI_CLASS(Lumadex_PlayBackScalerButtonAction, Lumadex::PlayBackScalerButtonAction, 1473, "PlayBackScalerButtonAction",
           Lumadex::PlayBackScalerButtonAction::member_list, lifecycle, class_compare, class_text);
XTTI_ENUM(Lumadex_PlayBackScalerButtonValueType, Lumadex::PlayBackScalerButtonValueType, 1476,
          "PlayBackScalerButtonValueType", 0, 0, 0, L"1x", L"2x", L"4x", L"8x", L"16x", L"1/2x", L"1/4x", L"1/8x",
          L"1/16x", L"0x");
XTTI_CLASS(Lumadex_PlayBackScalerButtonValue, Lumadex::PlayBackScalerButtonValue, 1475, "PlayBackScalerButtonValue",
           Lumadex::PlayBackScalerButtonValue::member_list, lifecycle, class_compare, class_text);
// The generic list's forms, but a stored list keeps one item of each type.
xtti::type_reg Lumadex_PlayBackData_type_reg(
    431, "qor::owner_dlist< PlayBackDataItem >", sizeof(Lumadex::PlayBackData), nullptr, nullptr,
    [] {
        xtti::reg_spec s = Lumadex::ItemList::spec();
        s.glue.load = &Lumadex::PlayBackData_load;
        s.glue.load_text = &Lumadex::PlayBackData_load_text;
        return s;
    }(),
    Lumadex::PlayBackDataItem::TypeCode);
XTTI_TYPE_CODE(Lumadex::PlayBackData, 431)
xtti::typedef_reg Lumadex_PlayBackData_alias(432, 431);
XTTI_CLASS(Lumadex_PlayBackTask, Lumadex::PlayBackTask, 433, "PlayBackTask", Lumadex::PlayBackTask::member_list);
