#pragma once

// The show reads that the parts of the cuelist playback share. Engine
// thread only; every read is without exceptions and gives a null reference
// for what is not there.

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <vector>

namespace listreads {

enum ListCommand : std::uint32_t {
    Go = 2,
    JumpGo = 3,
    LiveUpdate = 18,
    ItemUpdate = 19,
    ChaseXfade = 20,
};

inline constexpr std::uint32_t SyncFadeMs = 5000;
inline constexpr std::uint32_t TriggerWait = 1;
inline constexpr std::uint32_t TriggerFollow = 2;

// The coordinator's frame time.
Os::TimeMs ListNow();
Comm::ConstObjectRef<Lumadex::Cuelist> CuelistOf(std::int32_t number);
Comm::ConstObjectRef<Lumadex::Cue> CueOf(unsigned cue);
// The directory number, whole part high, as cues are ordered.
std::uint32_t NumberOf(Lumadex::Cue const& cue);
std::uint32_t TimeOf(Lumadex::Time const& time);
std::vector<unsigned> CuesOf(Lumadex::Cuelist const& list);

} // namespace listreads
