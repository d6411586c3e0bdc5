/*
 * Turns list and scene events into Show Control byte messages and OSC sends, and maps command
 * numbers and OSC address rows back to one shared set of list actions. A message is built front to
 * back in an MscAnnouncement, whose length is the write cursor, so the order of the appends is the
 * layout of the message. Finished messages go out through the callbacks that ShowControl()
 * returns, fetched again for each send and tested before use. The code here keeps no state of its
 * own.
 */
#include "playback/vantor/playbacks/pb_list_show_control.h"

#include "playback/vantor/playbacks/pb_show_control_sinks.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/qorlib/text.h"

namespace pb {

namespace {

// Decides only whether the cue field has text. The field's terminator is written either way, so
// the list stays the second field.
bool CarriesCue(unsigned int command)
{
    switch (command) {
    case MscListGo:
    case MscListTimedGo:
    case MscListLoad:
    case MscListStandbyPlus:
    case MscListStandbyMinus:
        return true;
    default:
        return false;
    }
}

// Text that does not fit is cut off without a report. A character outside 7-bit ASCII becomes
// 0xFF.
void Append(MscAnnouncement& out, qor::text_base<char> const& text)
{
    for (char const* c = text.c_str(); *c && out.length < MscAnnouncement::MaxLength; ++c)
        out.bytes[out.length++] = static_cast<unsigned char>(*c) < 0x80 ? static_cast<unsigned char>(*c) : 0xFF;
}

void End(MscAnnouncement& out)
{
    if (out.length < MscAnnouncement::MaxLength)
        out.bytes[out.length++] = 0x00;
}

} // namespace

// Layout: command, five time bytes for a timed go only, cue text, 0, list text, 0. A stop
// therefore reads command, 0, list, 0.
MscAnnouncement BuildMscAnnouncement(unsigned int command, decimal cue, std::optional<decimal> list)
{
    MscAnnouncement out;
    out.bytes[out.length++] = static_cast<unsigned char>(command);
    // The time of a timed go: 00:00:00:00.00.
    if (command == MscListTimedGo)
        out.length += 5;
    if (CarriesCue(command)) {
        qor::text_base<char> text(127, 0);
        text << cue;
        Append(out, text);
    }
    End(out);
    qor::text_base<char> text(127, 0);
    if (list)
        text << *list;
    else
        text << static_cast<std::uint32_t>(0xFFFFFFFF);
    Append(out, text);
    End(out);
    return out;
}

// True only when the sink reports success; a list with the silent bit set sends nothing.
bool SendListMsc(std::uint32_t listOptions, unsigned int command, decimal cue, std::optional<decimal> list)
{
    ShowControlSinks const& sinks = ShowControl();
    if ((listOptions & ListSilentMsc) || !sinks.midiIs || !sinks.midiIs() || !sinks.midiSendMsc)
        return false;
    MscAnnouncement const data = BuildMscAnnouncement(command, cue, list);
    return sinks.midiSendMsc(data.bytes.data(), data.length);
}

void SendListOsc(std::uint32_t row, std::optional<decimal> list, decimal cue)
{
    ShowControlSinks const& sinks = ShowControl();
    if (!sinks.oscIs || !sinks.oscIs() || !sinks.oscSendCue)
        return;
    // Only the whole part of the list number is sent, and -1 stands for no list.
    int const number = list ? list->whole : -1;
    // The fraction counts ten-thousandths: whole 12 with fraction 5000 gives 12.5. A whole part of
    // 0xFFFF goes out as 0.
    float const value = cue.whole == 0xFFFF ? 0.0f : static_cast<float>(cue.whole + cue.fraction / 10000.0);
    sinks.oscSendCue(row, number, value);
}

MscAnnouncement BuildSceneMscAnnouncement(unsigned int command, decimal scene)
{
    MscAnnouncement out;
    out.bytes[out.length++] = static_cast<unsigned char>(command);
    // Ends an empty first field, so the scene number lands where a list message has its list.
    End(out);
    qor::text_base<char> text(127, 0);
    text << scene;
    Append(out, text);
    End(out);
    out.bytes[out.length++] = SceneMscMark;
    return out;
}

bool SendSceneMsc(std::uint32_t sceneOptions, unsigned int command, decimal scene)
{
    ShowControlSinks const& sinks = ShowControl();
    if ((sceneOptions & ListSilentMsc) || !sinks.midiIs || !sinks.midiIs() || !sinks.midiSendMsc)
        return false;
    MscAnnouncement const data = BuildSceneMscAnnouncement(command, scene);
    return sinks.midiSendMsc(data.bytes.data(), data.length);
}

void SendSceneOsc(std::uint32_t row, decimal scene)
{
    ShowControlSinks const& sinks = ShowControl();
    if (sinks.oscIs && sinks.oscIs() && sinks.oscSendScene)
        sinks.oscSendScene(row, scene.whole);
}

// Load and both standby commands give the same action, so the direction is not passed on.
ListAction MscListAction(unsigned int command)
{
    switch (command) {
    case MscListGo:
        return ListAction::Go;
    case MscListTimedGo:
        return ListAction::TimedGo;
    case MscListStop:
        return ListAction::Halt;
    case MscListResume:
        return ListAction::Resume;
    case MscListLoad:
    case MscListStandbyPlus:
    case MscListStandbyMinus:
        return ListAction::Standby;
    case MscListGoOff:
        return ListAction::Release;
    default:
        return ListAction::None;
    }
}

ListAction OscListAction(unsigned int address)
{
    switch (address) {
    case OscListMscGo:
    case OscListGo:
        return ListAction::Go;
    case OscListTimedGo:
        return ListAction::TimedGo;
    case OscListMscStop:
    case OscListHalt:
        return ListAction::Halt;
    case OscListMscResume:
    case OscListResume:
        return ListAction::Resume;
    case OscListMscLoad:
    case OscListStandbyPlus:
    case OscListStandbyMinus:
        return ListAction::Standby;
    case OscListMscGoOff:
    case OscListRelease:
        return ListAction::Release;
    default:
        return ListAction::None;
    }
}

// The iterator is a copy, so the caller's position stays put. It is advanced before the first
// read, so it must start ahead of the first cue to be searched.
std::optional<unsigned int> FindListCue(Lumadex::DirectoryIterator<Lumadex::Cue> cues, decimal number)
{
    std::uint32_t const wanted = Lumadex::NumberKey(number);
    while (cues.next()) {
        std::uint32_t const key = Lumadex::NumberKey(cues->number);
        if (key == wanted)
            return cues.GetId();
        // Relies on ascending keys: with 10, 20, 40, a search for 30 ends at 40. Among equal keys
        // the first wins.
        if (key > wanted)
            break;
    }
    return std::nullopt;
}

} // namespace pb
