#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/qorlib/decimal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// What a cuelist or a scene says to MIDI Show Control and OSC peers and what
// a cuelist hears from them: the announcement's data and its way out, the action each
// command or address asks for, and the cue a command names.
namespace pb {

// Options of a cuelist's show control.
inline constexpr std::uint32_t ListIgnoresMsc = 0x80000;
inline constexpr std::uint32_t ListSilentMsc = 0x100000;
// The last data byte of a scene's announcement: the number is a scene's.
inline constexpr unsigned char SceneMscMark = 0x05;

// Show Control command codes a cuelist announces and obeys.
enum MscListCode : unsigned int {
    MscListGo = 0x01,
    MscListStop = 0x02,
    MscListResume = 0x03,
    MscListTimedGo = 0x04,
    MscListLoad = 0x05,
    MscListGoOff = 0x0B,
    MscListStandbyPlus = 0x11,
    MscListStandbyMinus = 0x12,
};

// Rows of the OSC address table a cuelist obeys and announces on.
enum OscListRow : unsigned int {
    OscListMscGo = 3,
    OscListMscStop = 4,
    OscListMscResume = 5,
    OscListMscLoad = 8,
    OscListMscGoOff = 9,
    OscListStandbyPlus = 10,
    OscListStandbyMinus = 11,
    OscListTimedGo = 12,
    OscListGo = 13,
    OscListHalt = 14,
    OscListResume = 15,
    OscListRelease = 16,
};

// The data of one announcement, before the controller frames it: the
// command, five zero time bytes for a timed go, the cue's number as text
// for the commands that carry one, 0x00, the cuelist's number as text,
// 0x00.
struct MscAnnouncement {
    // A number's text is at most "65535.9999"; an unreadable list's is
    // "4294967295".
    static constexpr std::size_t MaxLength = 1 + 5 + 10 + 1 + 10 + 1;

    std::array<unsigned char, MaxLength> bytes{};
    std::size_t length = 0;
};

// `list` is the cuelist's number, none when the cuelist cannot be read.
MscAnnouncement BuildMscAnnouncement(unsigned int command, decimal cue, std::optional<decimal> list);

// Sends the announcement unless the cuelist's options silence it or there
// is no MIDI controller; true when handed to the controller.
bool SendListMsc(std::uint32_t listOptions, unsigned int command, decimal cue, std::optional<decimal> list);
// The OSC announcement of the address table's row, with the cuelist's
// whole number (-1 when it cannot be read) and the cue as a float (0 for
// none); nothing without an OSC controller.
void SendListOsc(std::uint32_t row, std::optional<decimal> list, decimal cue);

// A scene's announcement: the command, 0x00, the scene's number as text,
// 0x00 and the scene mark 0x05.
MscAnnouncement BuildSceneMscAnnouncement(unsigned int command, decimal scene);
// As the cuelist's, with the scene's options and number.
bool SendSceneMsc(std::uint32_t sceneOptions, unsigned int command, decimal scene);
// The scene's status on the OSC address table's row, with its whole number.
void SendSceneOsc(std::uint32_t row, decimal scene);

// What a command from a peer asks of a cuelist.
enum class ListAction {
    None,
    Go,
    TimedGo,
    Halt,
    Resume,
    Standby,
    Release
};
ListAction MscListAction(unsigned int command);
// `address` is a row of the OSC address table.
ListAction OscListAction(unsigned int address);

// The cue with exactly that number, walking a list's cues in order from an
// unplaced iterator and stopping at a greater one; none when it is not
// there or an entry on the way cannot be read.
std::optional<unsigned int> FindListCue(Lumadex::DirectoryIterator<Lumadex::Cue> cues, decimal number);

} // namespace pb
