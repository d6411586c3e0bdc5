#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"

#include <cstdint>

namespace Lumadex {

// A cuelist: the directory of its cues, and how it plays.
class Cuelist : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 429;

    Cuelist() : cues(CUE_ID_SPACE, DirectoryId(), L"Cue") {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return CUELIST_ID_SPACE; }
    // Filed in the show's cuelist directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 0); }
    Directory* GetItemDirectory() override { return &cues; }
    Directory const* GetItemDirectory() const override { return &cues; }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Cues cues;
    CuelistOptions options;
    // The number of cues that program each of the kinds I, P, C, B and E.
    std::uint16_t kindUsageI = 0;
    std::uint16_t kindUsageP = 0;
    std::uint16_t kindUsageC = 0;
    std::uint16_t kindUsageB = 0;
    std::uint16_t kindUsageE = 0;
};

} // namespace Lumadex
