#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/library/lumadex_wheel_template.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"

namespace Lumadex {

// A kind of the show by which the programmer's wheels group functions,
// filed by number in the show's kind directory.
class UserKind : public DirectoryItem {
public:
    unsigned int GetArrayId() const override { return USERKIND_ID_SPACE; }
    // Object 15 of the directories array.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 15); }

    // The wheelsets a built-in kind starts with, from a table of the program:
    // for Intensity, Position, Colour and Beam each row once with four wheels,
    // then once more with an empty fifth; none for any other kind.
    WheelsetTemplates GetDefaultWheelsetsForKind(UserKindId kind) const;
};

} // namespace Lumadex
