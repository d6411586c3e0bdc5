#pragma once

#include <string>

namespace Hardware::Midi {

// The sound system's list of MIDI devices, as the OSS sequencer
// "/dev/sequencer" reports it; tests put a table of their own in its place.
class Sequencer {
public:
    virtual ~Sequencer() = default;

    // Opens the sequencer write-only and non-blocking: 0, or the errno.
    virtual int Open() = 0;
    virtual void Close() = 0;
    // SNDCTL_SEQ_NRMIDIS: 0 with the number of MIDI devices, or the errno.
    virtual int GetDeviceCount(int& count) = 0;
    // SNDCTL_MIDI_INFO of one device: 0 with its name, or the errno.
    virtual int GetDeviceName(int index, std::string& name) = 0;

    // The machine's sequencer.
    static Sequencer& System();
};

// The sequencer the device lists are read from: the machine's unless a test
// installed another. Null puts the machine's back. Install it before any
// port is used.
void SetSequencer(Sequencer* sequencer);
Sequencer& GetSequencer();

} // namespace Hardware::Midi
