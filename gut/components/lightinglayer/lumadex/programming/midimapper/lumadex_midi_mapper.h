#pragma once

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/keyinput/keycodes.h"
#include "system/keyinput/wheelmapper.h"
#include "system/os/oslog.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace Lumadex {

// What the notes and controllers of each channel type stand for. In the
// header with the lookups, which the MIDI controller makes for every message.
namespace MidiMapperKeys {

inline constexpr unsigned char NoBar = 255;

// Notes 0 to 76 of a programming-keys channel.
inline constexpr std::array<unsigned, 77> programming{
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

inline constexpr unsigned softKeyCount = 48;
// Note 58 chooses the main controls, which belong to the console's bar.
inline constexpr unsigned char mainChooseNote = 58;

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
inline constexpr std::array<unsigned, 67> playback = PlaybackKeys();

// What each note of a channel gives, by the channel's type, so that a
// lookup is one load after the type's and one branch: the key in the low
// byte, the bar in the high one; all ones for a note that maps to nothing.
// Types from 16 on have no keys.
inline constexpr std::uint16_t NoNoteKey = 0xFFFF;
inline constexpr unsigned keyedTypes = 16;
inline constexpr unsigned keyedNotes = 128;
using NoteKeyRow = std::array<std::uint16_t, keyedNotes>;

constexpr std::uint16_t NoteKey(unsigned key, unsigned bar)
{
    return static_cast<std::uint16_t>(key | bar << 8);
}

constexpr std::array<NoteKeyRow, keyedTypes> NoteKeys()
{
    std::array<NoteKeyRow, keyedTypes> rows{};
    for (unsigned type = 0; type < keyedTypes; ++type) {
        NoteKeyRow& row = rows[type];
        for (unsigned note = 0; note < keyedNotes; ++note)
            row[note] = NoNoteKey;
        if (type == 1) {
            for (unsigned note = 0; note < programming.size(); ++note)
                row[note] = NoteKey(programming[note], NoBar);
        } else if (type == 2) {
            for (unsigned note = 0; note < softKeyCount; ++note)
                row[note] = NoteKey(PHYS_FP_TOOL_DR_0 + note, NoBar);
        } else if (type >= 3 && type <= 11) {
            for (unsigned note = 0; note < playback.size(); ++note) {
                unsigned const key = playback[note];
                // The keys of a playback bar; the main choose note's bar is 0.
                bool const barKey = key >= PHYS_FP_CHOOSE && key <= PHYS_FP_FLASH;
                row[note] = NoteKey(key, !barKey ? NoBar : note == mainChooseNote ? 0 : type - 3);
            }
        }
    }
    return rows;
}
inline constexpr std::array<NoteKeyRow, keyedTypes> noteKeys = NoteKeys();
// Every key fits its byte, and none reads as no key.
constexpr bool KeysFitTheirByte()
{
    for (NoteKeyRow const& row : noteKeys)
        for (unsigned note = 0; note < keyedNotes; ++note)
            if (row[note] != NoNoteKey && (row[note] & 0xFF) == 0xFF)
                return false;
    unsigned highest = PHYS_FP_TOOL_DR_0 + softKeyCount - 1;
    for (unsigned key : programming)
        highest = key > highest ? key : highest;
    for (unsigned key : playback)
        highest = key > highest ? key : highest;
    return highest < 0xFF;
}
static_assert(KeysFitTheirByte());

// Two notes a wheel, one controller a fader.
inline constexpr unsigned encoderNoteCount = 24;
inline constexpr unsigned faderCount = 12;

} // namespace MidiMapperKeys

// "MidiMapper", every severity: a root context.
inline Os::Log::Context* MidiMapperLogContext()
{
    static Os::Log::Context context("MidiMapper", Os::Log::All);
    return &context;
}

// What the notes of a MIDI channel do.
enum MidiChannelType : std::uint32_t {
    MidiChannelType_Unassigned = 0,
    MidiChannelType_ProgrammingKeys = 1,
    MidiChannelType_SoftKeys = 2,
    MidiChannelType_ConsolePlaybacks = 3,
    MidiChannelType_Wing1Playbacks = 4, // to wing 8 at 11
    MidiChannelType_Wing8Playbacks = 11,
    MidiChannelType_CommentMacros = 12,
    MidiChannelType_Wheels = 13,
};

// One channel's type.
class MidiMap {
public:
    static constexpr xtti::type_code TypeCode = 1261;

    MidiChannelType m_midiChannelType = MidiChannelType_Unassigned;

    static xtti::member_map const member_list;
};

// The trigger macros one note fires.
class MidiNoteMacroItem {
public:
    static constexpr xtti::type_code TypeCode = 1268;

    MidiNoteMacroItem() = default;
    MidiNoteMacroItem(TriggerMacros const& macros, unsigned char note);

    TriggerMacroList triggerMacros;
    unsigned char midiNote = 0;

    static xtti::member_map const member_list;
};

using MidiMapList = qor::vector<MidiMap>;
using MidiNoteMacroList = qor::vector<MidiNoteMacroItem>;

// A console's MIDI mapping, stored with its node data: a type for each of
// the 16 channels, which turns a note into a key and playback bar or an
// encoder wheel and delta, a controller change into a fader level; and the
// trigger macros of each note that has some.
class MidiMapper {
public:
    static constexpr xtti::type_code TypeCode = 1248;
    static constexpr unsigned ChannelCount = 16;
    static constexpr unsigned NoChannel = 0xFFFFFFFF;

    MidiMapper();

    MidiChannelType GetTypeForChannel(unsigned char channel) const;
    // The lowest channel of the type, or NoChannel.
    unsigned GetChannelForType(MidiChannelType type) const;
    bool SetMidiChannelType(unsigned char channel, MidiChannelType type);
    void ClearAllMidiChannelTypes();

    // A physical key and a playback bar (255 for none); all bits set and 255
    // when the note maps to nothing.
    bool GetKeyForMidiNote(unsigned char channel, unsigned char note, unsigned int& key, unsigned char& bar) const;
    // Each wheel has two notes: the even one turns it up by the velocity,
    // the odd one down. Needs a machine or a wing that takes MIDI input.
    bool GetEncoderForMidiNote(unsigned char channel, unsigned char note, unsigned char velocity,
                               WheelMapper::WheelId& wheel, short& delta) const;
    qor::string<wchar_t> GetEncoderNameForNote(unsigned char channel, unsigned char note) const;
    // Controllers 0 to 11 are the faders, which the caller holds; the level
    // widens from 7 bits to 8, the bar is 0.
    bool GetFaderForController(unsigned char channel, unsigned char controller, unsigned int& fader,
                               unsigned char& level, unsigned char& bar) const;

    // Replaces the note's macros by copies of these, its item moving last.
    void AddTriggerMacroForMidiNote(TriggerMacros const& macros, unsigned char note);
    bool RemoveTriggerMacroForMidiNote(unsigned char note);
    bool GetTriggerMacroForMidiNote(unsigned char note, TriggerMacros& macros) const;
    void RemoveAllTriggerMacros();

    // The class form; a binary load brings the channels back to 16.
    void save(qor::ostream& s) const;
    void load(qor::istream& s);

    MidiMapList m_midiChannelMapList;
    MidiNoteMacroList m_midiNoteMacroList;

    static xtti::member_map const member_list;

private:
    bool HasAllChannels() const { return m_midiChannelMapList.size() == ChannelCount; }
    // The lookup of GetKeyForMidiNote, which makes no call.
    bool FindKey(unsigned char channel, unsigned char note, unsigned int& key, unsigned char& bar) const;
    // The same with its Debug line: out of line and taken before the lookup,
    // so that the lookup keeps its values in registers.
    [[gnu::cold]] bool FindKeyLogged(unsigned char channel, unsigned char note, unsigned int& key,
                                     unsigned char& bar) const;
    // The wheel and delta of GetEncoderForMidiNote past its gate, and the
    // same with its Debug line, as for the keys.
    static bool FindEncoder(unsigned char note, unsigned char velocity, WheelMapper::WheelId& wheel, short& delta);
    [[gnu::cold]] static bool FindEncoderLogged(unsigned char note, unsigned char velocity, WheelMapper::WheelId& wheel,
                                                short& delta);
    // The gate's refusal, logged: false.
    [[gnu::cold]] static bool RefuseExternalInput(char const* refusal);
};

// Its two "Manager" children.
Os::Log::Context* MidiMapperLogLogContext();
Os::Log::Context* MidiMapperErrorLogContext();

// Keeps the unit and its registrations linked.
void MidiMapperLinkControl();

inline bool MidiMapper::FindKey(unsigned char channel, unsigned char note, unsigned int& key, unsigned char& bar) const
{
    namespace K = MidiMapperKeys;
    key = 0xFFFFFFFF;
    bar = K::NoBar;
    if (!HasAllChannels() || channel >= ChannelCount)
        return false;
    std::uint32_t const type = m_midiChannelMapList[channel].m_midiChannelType;
    if (type >= K::keyedTypes || note >= K::keyedNotes)
        return false;
    std::uint16_t const found = K::noteKeys[type][note];
    if (found == K::NoNoteKey)
        return false;
    key = found & 0xFF;
    bar = static_cast<unsigned char>(found >> 8);
    return true;
}

inline bool MidiMapper::GetKeyForMidiNote(unsigned char channel, unsigned char note, unsigned int& key,
                                          unsigned char& bar) const
{
    if (MidiMapperLogContext()->IsEnabled(Os::Log::Debug)) [[unlikely]]
        return FindKeyLogged(channel, note, key, bar);
    return FindKey(channel, note, key, bar);
}

// The gate is passed before the note is looked at.
inline bool MidiMapper::GetEncoderForMidiNote(unsigned char, unsigned char note, unsigned char velocity,
                                              WheelMapper::WheelId& wheel, short& delta) const
{
    if (!TriggerServices::Get().ExternalInputAllowed())
        return RefuseExternalInput("Encoder adjustments via Midi require an Z4 wing");
    if (MidiMapperLogContext()->IsEnabled(Os::Log::Debug)) [[unlikely]]
        return FindEncoderLogged(note, velocity, wheel, delta);
    return FindEncoder(note, velocity, wheel, delta);
}

inline bool MidiMapper::FindEncoder(unsigned char note, unsigned char velocity, WheelMapper::WheelId& wheel,
                                    short& delta)
{
    if (note >= MidiMapperKeys::encoderNoteCount)
        return false;
    wheel = note / 2;
    delta = static_cast<short>(note % 2 ? -velocity : velocity);
    return true;
}

inline bool MidiMapper::GetFaderForController(unsigned char, unsigned char controller, unsigned int&,
                                              unsigned char& level, unsigned char& bar) const
{
    if (!TriggerServices::Get().ExternalInputAllowed())
        return RefuseExternalInput("Fader adjustments via Midi require an Z4 wing");
    if (controller >= MidiMapperKeys::faderCount)
        return false;
    bar = 0;
    // 0-63 doubled, 64-127 doubled plus one, so that 127 reaches 255: the
    // half as a bit, since a stream of levels gives a branch on it no pattern.
    if (level < 128)
        level = static_cast<unsigned char>(level * 2 + (level >> 6));
    return true;
}

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MidiChannelType);
XTTI_DECLARE(Lumadex::MidiMap);
XTTI_DECLARE(Lumadex::MidiNoteMacroItem);
XTTI_DECLARE(Lumadex::MidiMapList);
XTTI_DECLARE(Lumadex::MidiNoteMacroList);
XTTI_DECLARE(Lumadex::MidiMapper);
