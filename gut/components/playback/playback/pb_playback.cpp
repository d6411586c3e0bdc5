#include "playback/playback/pb_playback.h"

namespace pb {

cloud::HGroup Playback::parray;

} // namespace pb
