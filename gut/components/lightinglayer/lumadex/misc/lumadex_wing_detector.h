#pragma once

#include "lightinglayer/lumadex/misc/lumadex_wing_status_message.h"
#include "system/os/oscriticalsection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>

namespace pb {

// The connected USB playback wings of the kinds that carry faders and
// encoders (the Z4 wings), by wing id, for the whole process. Every wing
// status message the console's dispatch receives passes through Update;
// MIDI and OSC input ask Z4WingPresent from any thread.
class WingDetector {
public:
    // The process's detector, made empty on the first call and kept until
    // the process ends.
    static WingDetector& Get();

    // A detector of its own, empty; the process's one is Get's.
    WingDetector() = default;
    WingDetector(WingDetector const&) = delete;
    WingDetector& operator=(WingDetector const&) = delete;

    bool Z4WingPresent() const;
    // A disconnect removes the wing whatever its type; a connect adds a
    // wing of a supported type once, however many sections report it.
    void Update(UsbWingMessage::WingStatusMessage const& message);

    static bool IsZ4Type(std::uint32_t type);

private:
    // Guards every update of a set with its count.
    static Os::CriticalSection m_lock;

    std::set<std::uint32_t> m_wings;
    // The set's size as the last update left it: MIDI and OSC input ask at
    // every fader move, and a read of it needs no lock.
    std::atomic<std::size_t> m_count{0};
};

} // namespace pb
