#pragma once

#include <cstdint>

namespace pb {

// Where the playbacks' MIDI and OSC output goes. The MIDI and OSC
// controllers live in layers above the playbacks, so they fill this table
// when the library loads; an unfilled entry sends nothing, as a node
// without the controller would.
struct ShowControlSinks {
    // Whether the controller exists.
    bool (*midiIs)() = nullptr;
    bool (*midiSendRaw)(unsigned char const* data, unsigned int length) = nullptr;
    bool (*midiSendNote)(bool on, unsigned char channel, unsigned char note, unsigned char velocity) = nullptr;
    // The command code and its data; the controller frames them.
    bool (*midiSendMsc)(unsigned char const* data, unsigned long length) = nullptr;
    bool (*oscIs)() = nullptr;
    // `row` is a row of the OSC address table.
    void (*oscSendCue)(std::uint32_t row, int list, float cue) = nullptr;
    // `scene` is the scene's whole number.
    void (*oscSendScene)(std::uint32_t row, int scene) = nullptr;
};

// The process's one table: filled by static initialisers, replaced only by
// tests before the threads that send start.
ShowControlSinks& ShowControl();

} // namespace pb
