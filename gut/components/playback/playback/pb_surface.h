#pragma once

#include "cloud/cloud_object.h"

namespace pb {

// The fader surfaces of the consoles. So far only their group.
class Surface {
public:
    // Group 259, set by the library's start.
    static cloud::HGroup parray;
};

} // namespace pb
