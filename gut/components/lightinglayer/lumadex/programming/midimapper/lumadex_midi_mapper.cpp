#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/keyinput/keycodes.h"
#include "system/keyinput/messagemapper.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

#include <array>
#include <utility>

namespace Lumadex {

namespace {

constexpr unsigned char noBar = 255;

// Notes 0 to 76 of a programming-keys channel.
constexpr std::array<unsigned, 77> programmingKeys{
    PHYS_FP_0,
    PHYS_FP_1,
    PHYS_FP_2,
    PHYS_FP_3,
    PHYS_FP_4,
    PHYS_FP_5,
    PHYS_FP_6,
    PHYS_FP_7,
    PHYS_FP_8,
    PHYS_FP_9,
    PHYS_FP_PERIOD,
    PHYS_FP_BACKSPACE,
    PHYS_FP_SLASH,
    PHYS_FP_MINUS,
    PHYS_FP_PLUS,
    PHYS_FP_THRU,
    PHYS_FP_FULL,
    PHYS_FP_AT,
    PHYS_FP_ENTER,
    PHYS_FP_LEFT,
    PHYS_FP_RIGHT,
    PHYS_FP_UP,
    PHYS_FP_DOWN,
    PHYS_FP_WEX,
    PHYS_FP_FAN,
    PHYS_FP_OPEN,
    PHYS_FP_SETUP,
    PHYS_FP_GOTO,
    PHYS_FP_SET,
    PHYS_FP_UPDATE,
    PHYS_FP_MERGE,
    PHYS_FP_RECORD,
    PHYS_FP_DELETE,
    PHYS_FP_MOVE,
    PHYS_FP_COPY,
    PHYS_FP_MACRO,
    PHYS_FP_LIST,
    PHYS_FP_PAGE,
    PHYS_FP_LIVE,
    PHYS_FP_SCENE,
    PHYS_FP_CUE,
    PHYS_FP_INTENSITY,
    PHYS_FP_POSITION,
    PHYS_FP_COLOUR,
    PHYS_FP_BEAM,
    PHYS_FP_EFFECTS,
    PHYS_FP_TIME,
    PHYS_FP_GROUP,
    PHYS_FP_FIXTURE,
    PHYS_FP_USER_KEY_0,
    PHYS_FP_USER_KEY_1,
    PHYS_FP_USER_KEY_2,
    PHYS_FP_USER_KEY_3,
    PHYS_FP_USER_KEY_4,
    PHYS_FP_USER_KEY_5,
    PHYS_FP_USER_KEY_6,
    PHYS_FP_USER_KEY_7,
    PHYS_FP_USER_KEY_8,
    PHYS_FP_USER_KEY_9,
    PHYS_FP_USER_KEY_10,
    PHYS_FP_USER_KEY_11,
    PHYS_FP_HIGHLIGHT,
    PHYS_FP_BLIND,
    PHYS_FP_CLEAR,
    PHYS_FP_CLICK_UL,
    PHYS_FP_CLICK_UR,
    PHYS_FP_CLICK_DL,
    PHYS_FP_CLICK_DR,
    PHYS_FP_BACK,
    PHYS_FP_ALL,
    PHYS_FP_NEXT,
    PHYS_FP_I_WHEEL_UPPER,
    PHYS_FP_I_WHEEL_LOWER,
    PHYS_FP_TOOL_TOUCH,
    PHYS_FP_TOOL_PARK,
    PHYS_FP_TOOL_VIEW,
    PHYS_FP_TOOL_KNOCKOUT,
};

constexpr unsigned softKeyCount = 48;
// Note 58 chooses the main controls, which belong to the console's bar.
constexpr unsigned char mainChooseNote = 58;

// Notes 0 to 66 of a playback channel: ten groups of five keys, then the
// main controls.
constexpr std::array<unsigned, 67> PlaybackKeys()
{
    std::array<unsigned, 67> keys{};
    constexpr unsigned group[] = {PHYS_FP_CHOOSE, PHYS_FP_PLAY, PHYS_FP_PAUSE, PHYS_FP_GOBACK, PHYS_FP_FLASH};
    for (unsigned note = 0; note < 50; ++note)
        keys[note] = group[note % 5];
    constexpr unsigned mains[] = {PHYS_FP_MAINGO,         PHYS_FP_MAINHALT, PHYS_FP_MAINBACK,
                                  PHYS_FP_SKIPBCK,        PHYS_FP_SKIPFWD,  PHYS_FP_WEX,
                                  PHYS_FP_RELEASE,        PHYS_FP_ASSERT,   PHYS_FP_CHOOSE,
                                  PHYS_FP_NEXTPAGE,       PHYS_FP_PREVPAGE, PHYS_FP_THRUSTER_UPPER,
                                  PHYS_FP_THRUSTER_LOWER, PHYS_FP_GM_DBO,   PHYS_FP_GM_FLASH,
                                  PHYS_FP_GRANDMASTER,    PHYS_FP_GOTO};
    for (unsigned i = 0; i < std::size(mains); ++i)
        keys[50 + i] = mains[i];
    return keys;
}
constexpr std::array<unsigned, 67> playbackKeys = PlaybackKeys();

bool IsBarKey(unsigned key)
{
    return key >= PHYS_FP_CHOOSE && key <= PHYS_FP_FLASH;
}

constexpr unsigned encoderNoteCount = 24;
constexpr char const* encoderNames[12] = {"I WHEEL", "TBALL PAN",  "TBALL TILT",   "TBALL RING",
                                          "WHEEL 1", "WHEEL 2",    "WHEEL 3",      "WHEEL 4",
                                          "WHEEL 5", "RATE WHEEL", "CENTER WHEEL", "CENTER RING"};
constexpr unsigned faderCount = 12;

char const* EncoderName(unsigned note)
{
    return note < encoderNoteCount ? encoderNames[note / 2] : "INVALID ENCODER";
}

} // namespace

Os::Log::Context* MidiMapperLogContext()
{
    static Os::Log::Context context("MidiMapper", Os::Log::All);
    return &context;
}

Os::Log::Context* MidiMapperLogLogContext()
{
    static Os::Log::Context context("Manager", *MidiMapperLogContext(), true);
    return &context;
}

Os::Log::Context* MidiMapperErrorLogContext()
{
    static Os::Log::Context context("Manager", *MidiMapperLogContext(), true);
    return &context;
}

void MidiMapperLinkControl() {}

MidiNoteMacroItem::MidiNoteMacroItem(TriggerMacros const& macros, unsigned char note) : midiNote(note)
{
    AppendCopies(triggerMacros, macros);
}

MidiMapper::MidiMapper()
{
    ClearAllMidiChannelTypes();
}

MidiChannelType MidiMapper::GetTypeForChannel(unsigned char channel) const
{
    if (!HasAllChannels() || channel >= ChannelCount)
        return MidiChannelType_Unassigned;
    return m_midiChannelMapList[channel].m_midiChannelType;
}

unsigned MidiMapper::GetChannelForType(MidiChannelType type) const
{
    if (!HasAllChannels())
        return NoChannel;
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        if (m_midiChannelMapList[channel].m_midiChannelType == type)
            return channel;
    return NoChannel;
}

bool MidiMapper::SetMidiChannelType(unsigned char channel, MidiChannelType type)
{
    if (!HasAllChannels() || channel >= ChannelCount || type > MidiChannelType_Wheels ||
        m_midiChannelMapList[channel].m_midiChannelType == type)
        return false;
    m_midiChannelMapList[channel].m_midiChannelType = type;
    return true;
}

void MidiMapper::ClearAllMidiChannelTypes()
{
    m_midiChannelMapList = MidiMapList();
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        m_midiChannelMapList.push_back(MidiMap());
}

bool MidiMapper::GetKeyForMidiNote(unsigned char channel, unsigned char note, unsigned int& key,
                                   unsigned char& bar) const
{
    key = 0xFFFFFFFF;
    bar = noBar;
    if (!HasAllChannels() || channel >= ChannelCount)
        return false;
    MidiChannelType const type = m_midiChannelMapList[channel].m_midiChannelType;
    char const* mapped = nullptr;
    if (type == MidiChannelType_ProgrammingKeys) {
        if (note >= programmingKeys.size())
            return false;
        key = programmingKeys[note];
        mapped = " mapped to programming key=";
    } else if (type == MidiChannelType_SoftKeys) {
        if (note >= softKeyCount)
            return false;
        key = PHYS_FP_TOOL_DR_0 + note;
        mapped = " mapped to soft key=";
    } else if (type >= MidiChannelType_ConsolePlaybacks && type <= MidiChannelType_Wing8Playbacks) {
        if (note >= playbackKeys.size())
            return false;
        key = playbackKeys[note];
        if (IsBarKey(key))
            bar = note == mainChooseNote ? 0 : static_cast<unsigned char>(type - MidiChannelType_ConsolePlaybacks);
        mapped = " mapped to playback key=";
    } else {
        return false;
    }
    if (bar != noBar)
        OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
               "MidiMapper: Midi Note=" << unsigned(note) << mapped << MessageMapper::GetNameForPhysicalId(key).c_str()
                                        << " for playback bar= " << unsigned(bar));
    else
        OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
               "MidiMapper: Midi Note=" << unsigned(note) << mapped
                                        << MessageMapper::GetNameForPhysicalId(key).c_str());
    return true;
}

bool MidiMapper::ExternalInputAllowed(char const* refusal)
{
    TriggerServices const& services = TriggerServices::Get();
    if (services.ThirdPartyInputsSupported() || services.WingPresent())
        return true;
    OS_LOG(*MidiMapperLogContext(), Os::Log::Error, refusal);
    return false;
}

bool MidiMapper::GetEncoderForMidiNote(unsigned char, unsigned char note, unsigned char velocity,
                                       WheelMapper::WheelId& wheel, short& delta) const
{
    if (!ExternalInputAllowed("Encoder adjustments via Midi require an Z4 wing"))
        return false;
    if (note >= encoderNoteCount)
        return false;
    wheel = note / 2;
    delta = static_cast<short>(note % 2 ? -velocity : velocity);
    OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
           "MidiMapper: Midi Note=" << unsigned(note) << " mapped to encoder=" << EncoderName(note)
                                    << " delta = " << int(delta) << "\n");
    return true;
}

qor::string<wchar_t> MidiMapper::GetEncoderNameForNote(unsigned char, unsigned char note) const
{
    qor::string<wchar_t> name;
    for (char const* c = EncoderName(note); *c; ++c)
        name.push_back(static_cast<wchar_t>(*c));
    return name;
}

bool MidiMapper::GetFaderForController(unsigned char, unsigned char controller, unsigned int&, unsigned char& level,
                                       unsigned char& bar) const
{
    if (!ExternalInputAllowed("Fader adjustments via Midi require an Z4 wing"))
        return false;
    if (controller >= faderCount)
        return false;
    bar = 0;
    if (level < 64)
        level = static_cast<unsigned char>(level * 2);
    else if (level < 128)
        level = static_cast<unsigned char>(level * 2 + 1);
    return true;
}

void MidiMapper::AddTriggerMacroForMidiNote(TriggerMacros const& macros, unsigned char note)
{
    if (note >= 128)
        return;
    RemoveTriggerMacroForMidiNote(note);
    m_midiNoteMacroList.push_back(MidiNoteMacroItem(macros, note));
}

bool MidiMapper::RemoveTriggerMacroForMidiNote(unsigned char note)
{
    MidiNoteMacroList kept;
    for (MidiNoteMacroItem const& item : m_midiNoteMacroList)
        if (item.midiNote != note)
            kept.push_back(item);
    bool const removed = kept.size() != m_midiNoteMacroList.size();
    if (removed)
        m_midiNoteMacroList = std::move(kept);
    return removed;
}

bool MidiMapper::GetTriggerMacroForMidiNote(unsigned char note, TriggerMacros& macros) const
{
    for (MidiNoteMacroItem const& item : m_midiNoteMacroList) {
        if (item.midiNote != note)
            continue;
        if (&macros != &item.triggerMacros) {
            macros.clear();
            AppendCopies(macros, item.triggerMacros);
        }
        return true;
    }
    return false;
}

void MidiMapper::RemoveAllTriggerMacros()
{
    m_midiNoteMacroList = MidiNoteMacroList();
}

void MidiMapper::save(qor::ostream& s) const
{
    xtti::save_class(s, this, xtti::TypeReg(TypeCode));
}

void MidiMapper::load(qor::istream& s)
{
    xtti::load_class(s, this, xtti::TypeReg(TypeCode));
    if (HasAllChannels())
        return;
    MidiMapList channels;
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        channels.push_back(channel < m_midiChannelMapList.size() ? m_midiChannelMapList[channel] : MidiMap());
    m_midiChannelMapList = std::move(channels);
}

} // namespace Lumadex

XTTI_ENUM(Lumadex_MidiChannelType, Lumadex::MidiChannelType, 1257, "MidiChannelType", 0, 0, 0, L"Unassigned",
          L"Programming Keys", L"Soft Keys", L"Console Playbacks", L"Wing 1 Playbacks", L"Wing 2 Playbacks",
          L"Wing 3 Playbacks", L"Wing 4 Playbacks", L"Wing 5 Playbacks", L"Wing 6 Playbacks", L"Wing 7 Playbacks",
          L"Wing 8 Playbacks", L"Comment Macros", L"Wheels");

xtti::member_map const Lumadex::MidiMap::member_list =
    XTTI_MEMBERS(Lumadex::MidiMap, XTTI_MEMBER(m_midiChannelType, 1257, 2678));
XTTI_CLASS(Lumadex_MidiMap, Lumadex::MidiMap, 1261, "MidiMap", Lumadex::MidiMap::member_list, lifecycle, class_compare);

xtti::data_label_reg const triggerMacrosLabel(2686, L"TriggerMacros");
xtti::member_map const Lumadex::MidiNoteMacroItem::member_list =
    XTTI_MEMBERS(Lumadex::MidiNoteMacroItem, XTTI_MEMBER(triggerMacros, 921, 2686), XTTI_MEMBER(midiNote, 17, 2687));
XTTI_CLASS(Lumadex_MidiNoteMacroItem, Lumadex::MidiNoteMacroItem, 1268, "MidiNoteMacroItem",
           Lumadex::MidiNoteMacroItem::member_list, lifecycle, class_compare);

XTTI_VECTOR(Lumadex_MidiMapList, Lumadex::MidiMapList, 1267, "qor::vector<MidiMap>", 1261);
xtti::typedef_reg const MidiMapList_reg(1265, 1267);
XTTI_VECTOR(Lumadex_MidiNoteMacroList, Lumadex::MidiNoteMacroList, 1269, "qor::vector<MidiNoteMacroItem>", 1268);
xtti::typedef_reg const MidiNoteMacroList_reg(1270, 1269);

xtti::member_map const Lumadex::MidiMapper::member_list = XTTI_MEMBERS(
    Lumadex::MidiMapper, XTTI_MEMBER(m_midiChannelMapList, 1265, 2683), XTTI_MEMBER(m_midiNoteMacroList, 1270, 2688));
XTTI_CLASS(Lumadex_MidiMapper, Lumadex::MidiMapper, 1248, "MidiMapper", Lumadex::MidiMapper::member_list, lifecycle,
           class_compare, stream);
