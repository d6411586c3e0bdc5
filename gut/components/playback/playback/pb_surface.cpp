#include "playback/playback/pb_surface.h"

namespace pb {

cloud::HGroup Surface::parray;

} // namespace pb
