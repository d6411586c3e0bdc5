#pragma once

#include "cloud/cloud_object.h"

namespace pb {

// The highlights of the consoles. So far only their group.
class Highlight {
public:
    // Group 263.
    static cloud::HGroup parray;

    static void Initialize();
    static void Finalize();
};

} // namespace pb
