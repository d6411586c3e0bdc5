#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"

namespace Lumadex {

// A named set of functions users choose parameters by, filed by number.
class UserKind : public DirectoryItem {
public:
    unsigned int GetArrayId() const override { return USERKIND_ID_SPACE; }
};

} // namespace Lumadex
