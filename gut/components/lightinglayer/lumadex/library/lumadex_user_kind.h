#pragma once

#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

namespace Lumadex {

// A kind of the show by which the programmer's wheels group functions.
class UserKind {
public:
    // The wheelsets a built-in kind starts with, from a table of the program:
    // for Intensity, Position, Colour and Beam each row once with four wheels,
    // then once more with an empty fifth; none for any other kind.
    WheelsetTemplates GetDefaultWheelsetsForKind(UserKindId kind) const;
};

} // namespace Lumadex
