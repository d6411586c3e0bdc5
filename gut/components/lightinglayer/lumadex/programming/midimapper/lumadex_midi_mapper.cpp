/*
 * Edits, stores, saves and logs a console's MIDI mapping, while the lookups made for every message
 * stay inline in the header. Those inline lookups call in here when Debug logging is on or when
 * the external input gate refuses. The channel operations rest on the channel list holding exactly
 * 16 entries: the constructor sets that up, a binary load restores it, and with another length
 * they refuse instead of indexing. The note macros sit in a separate list that does not depend on
 * the channels. The registrations at the end describe both lists and their elements to the archive
 * code by numeric type codes.
 */
#include "lightinglayer/lumadex/programming/midimapper/lumadex_midi_mapper.h"

#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/keyinput/messagemapper.h"
#include "system/os/oslog.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive.h"
#include "system/xtti/containers.h"

#include <utility>

namespace Lumadex {

namespace {

// One name per wheel, not per note: notes 0 and 1 share "I WHEEL", and note 23 gives index 11,
// "CENTER RING". The length has to stay half of encoderNoteCount.
constexpr char const* encoderNames[12] = {"I WHEEL", "TBALL PAN",  "TBALL TILT",   "TBALL RING",
                                          "WHEEL 1", "WHEEL 2",    "WHEEL 3",      "WHEEL 4",
                                          "WHEEL 5", "RATE WHEEL", "CENTER WHEEL", "CENTER RING"};

char const* EncoderName(unsigned note)
{
    // The range is tested before the index is used, since note 24 would already reach index 12,
    // one past the last name.
    return note < MidiMapperKeys::encoderNoteCount ? encoderNames[note / 2] : "INVALID ENCODER";
}

} // namespace

Os::Log::Context* MidiMapperLogLogContext()
{
    // Built on the first call, so the parent context is constructed before its child whatever
    // order the units start in.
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
    // The answer for a bad channel or an incomplete list is the same as for a channel that has no
    // type, so callers cannot tell these apart.
    if (!HasAllChannels() || channel >= ChannelCount)
        return MidiChannelType_Unassigned;
    return m_midiChannelMapList[channel].m_midiChannelType;
}

unsigned MidiMapper::GetChannelForType(MidiChannelType type) const
{
    if (!HasAllChannels())
        return NoChannel;
    // Scanning upwards makes the lowest channel win: with the type on channels 12 and 5 the result
    // is 5.
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        if (m_midiChannelMapList[channel].m_midiChannelType == type)
            return channel;
    return NoChannel;
}

bool MidiMapper::SetMidiChannelType(unsigned char channel, MidiChannelType type)
{
    // Setting the type a channel already has is refused too, so true means that the mapping
    // changed. The enum is unsigned, so the upper bound alone covers the range.
    if (!HasAllChannels() || channel >= ChannelCount || type > MidiChannelType_Wheels ||
        m_midiChannelMapList[channel].m_midiChannelType == type)
        return false;
    m_midiChannelMapList[channel].m_midiChannelType = type;
    return true;
}

void MidiMapper::ClearAllMidiChannelTypes()
{
    // Starting from an empty list also repairs one of the wrong length, which resetting the
    // entries in place would not.
    m_midiChannelMapList = MidiMapList();
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        m_midiChannelMapList.push_back(MidiMap());
}

bool MidiMapper::FindKeyLogged(unsigned char channel, unsigned char note, unsigned int& key, unsigned char& bar) const
{
    // Success here proves that the list is complete and the channel in range, which the unchecked
    // index below relies on.
    if (!FindKey(channel, note, key, bar))
        return false;
    MidiChannelType const type = m_midiChannelMapList[channel].m_midiChannelType;
    // Only types 1 to 11 have keys, so what is left after the first two is a playback type.
    char const* const mapped = type == MidiChannelType_ProgrammingKeys ? " mapped to programming key="
                               : type == MidiChannelType_SoftKeys      ? " mapped to soft key="
                                                                       : " mapped to playback key=";
    if (bar != MidiMapperKeys::NoBar)
        OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
               "MidiMapper: Midi Note=" << unsigned(note) << mapped << MessageMapper::GetNameForPhysicalId(key).c_str()
                                        << " for playback bar= " << unsigned(bar));
    else
        OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
               "MidiMapper: Midi Note=" << unsigned(note) << mapped
                                        << MessageMapper::GetNameForPhysicalId(key).c_str());
    return true;
}

bool MidiMapper::FindEncoderLogged(unsigned char note, unsigned char velocity, WheelMapper::WheelId& wheel,
                                   short& delta)
{
    if (!FindEncoder(note, velocity, wheel, delta))
        return false;
    OS_LOG(*MidiMapperLogContext(), Os::Log::Debug,
           "MidiMapper: Midi Note=" << unsigned(note) << " mapped to encoder=" << EncoderName(note)
                                    << " delta = " << int(delta) << "\n");
    return true;
}

// Returns false so that the inline callers can log and refuse in one return statement, with their
// outputs untouched.
bool MidiMapper::RefuseExternalInput(char const* refusal)
{
    OS_LOG(*MidiMapperLogContext(), Os::Log::Error, refusal);
    return false;
}

// The channel plays no part. Widening character by character is enough because the names are plain
// ASCII, and a bad note still gives a text.
qor::string<wchar_t> MidiMapper::GetEncoderNameForNote(unsigned char, unsigned char note) const
{
    qor::string<wchar_t> name;
    for (char const* c = EncoderName(note); *c; ++c)
        name.push_back(static_cast<wchar_t>(*c));
    return name;
}

void MidiMapper::AddTriggerMacroForMidiNote(TriggerMacros const& macros, unsigned char note)
{
    if (note >= 128)
        return;
    // Removing first keeps a single item for the note. Adding 10, 20 and 10 again leaves the order
    // 20, 10.
    RemoveTriggerMacroForMidiNote(note);
    m_midiNoteMacroList.push_back(MidiNoteMacroItem(macros, note));
}

bool MidiMapper::RemoveTriggerMacroForMidiNote(unsigned char note)
{
    // Copies the items to keep in their order, which drops every item of the note, even duplicates
    // that a loaded list may hold.
    MidiNoteMacroList kept;
    for (MidiNoteMacroItem const& item : m_midiNoteMacroList)
        if (item.midiNote != note)
            kept.push_back(item);
    bool const removed = kept.size() != m_midiNoteMacroList.size();
    // Without a match the list is left alone, so references into it stay valid.
    if (removed)
        m_midiNoteMacroList = std::move(kept);
    return removed;
}

bool MidiMapper::GetTriggerMacroForMidiNote(unsigned char note, TriggerMacros& macros) const
{
    for (MidiNoteMacroItem const& item : m_midiNoteMacroList) {
        if (item.midiNote != note)
            continue;
        // A caller may pass the stored item's own list; clearing it first would destroy the macros
        // about to be copied.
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
    // The class form is read as stored, so the list can have any length by now. With 3 channels
    // stored, 13 unassigned ones are added; with 20, the last four are dropped.
    if (HasAllChannels())
        return;
    MidiMapList channels;
    for (unsigned channel = 0; channel < ChannelCount; ++channel)
        channels.push_back(channel < m_midiChannelMapList.size() ? m_midiChannelMapList[channel] : MidiMap());
    m_midiChannelMapList = std::move(channels);
}

} // namespace Lumadex

// The labels stand in the order of the enum's values, from 0 for Unassigned to 13 for Wheels, so a
// new type needs its label at the matching place.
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

// The list is registered as 1267 with elements of 1261, and 1265 is an alias for it. The mapper's
// member refers to the alias; the note list below follows the same pattern with 1269, 1268 and
// 1270.
XTTI_VECTOR(Lumadex_MidiMapList, Lumadex::MidiMapList, 1267, "qor::vector<MidiMap>", 1261);
xtti::typedef_reg const MidiMapList_reg(1265, 1267);
XTTI_VECTOR(Lumadex_MidiNoteMacroList, Lumadex::MidiNoteMacroList, 1269, "qor::vector<MidiNoteMacroItem>", 1268);
xtti::typedef_reg const MidiNoteMacroList_reg(1270, 1269);

xtti::member_map const Lumadex::MidiMapper::member_list = XTTI_MEMBERS(
    Lumadex::MidiMapper, XTTI_MEMBER(m_midiChannelMapList, 1265, 2683), XTTI_MEMBER(m_midiNoteMacroList, 1270, 2688));
// Alone among these classes it is registered with stream, and it alone has save and load of its
// own. The code must equal TypeCode, by which both look the registration up.
XTTI_CLASS(Lumadex_MidiMapper, Lumadex::MidiMapper, 1248, "MidiMapper", Lumadex::MidiMapper::member_list, lifecycle,
           class_compare, stream);
