#pragma once

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "system/keyinput/wheelmapper.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Os::Log {
class Context;
}

namespace Lumadex {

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
    // The gate of the encoder and fader lookups, logging what refuses.
    static bool ExternalInputAllowed(char const* refusal);
};

// "MidiMapper", every severity; and its two "Manager" children.
Os::Log::Context* MidiMapperLogContext();
Os::Log::Context* MidiMapperLogLogContext();
Os::Log::Context* MidiMapperErrorLogContext();

// Keeps the unit and its registrations linked.
void MidiMapperLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::MidiChannelType);
XTTI_DECLARE(Lumadex::MidiMap);
XTTI_DECLARE(Lumadex::MidiNoteMacroItem);
XTTI_DECLARE(Lumadex::MidiMapList);
XTTI_DECLARE(Lumadex::MidiNoteMacroList);
XTTI_DECLARE(Lumadex::MidiMapper);
