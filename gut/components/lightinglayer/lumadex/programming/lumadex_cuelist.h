#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_playback_options.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Comm {
class Database;
}

namespace Lumadex {

// A cuelist: a numbered item of the show that files its cues, in number
// order, in its cues directory; it counts what its cues program and how it
// plays them.
class Cuelist : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 429;
    static constexpr unsigned int DefaultZone = 9;
    // Language text of the cues directory's name.
    static constexpr unsigned int CuesText = 102;

    // In the default zone; the cues directory without a database, so that
    // it reaches no cues until a load or a server binds it.
    Cuelist();
    explicit Cuelist(Comm::Database const& database);
    Cuelist(Comm::Database const& database, DirectoryItemInit const& init);
    ~Cuelist() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetDefaultZoneId() const override { return DefaultZone; }
    unsigned int GetArrayId() const override { return CUELIST_ID_SPACE; }
    // Every cuelist is filed in the show's cuelist directory.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 0); }
    Directory* GetItemDirectory() override { return &cues; }
    Directory const* GetItemDirectory() const override { return &cues; }

    // The process's one schema of the array, made on the first call; it
    // keeps the cuelist directory sound whenever a server initialises the
    // array.
    static Comm::SchemaRef GetSchema();
    // The class's way into its array; set and released with the show's
    // array pointers.
    static qor::counted_ref<Comm::Array> parray;

    Cues cues;
    // The number of the list's cues that program each of the kinds I, P, C,
    // B and E.
    std::int16_t kindUsageI = 0;
    std::int16_t kindUsageP = 0;
    std::int16_t kindUsageC = 0;
    std::int16_t kindUsageB = 0;
    std::int16_t kindUsageE = 0;
    std::uint32_t timecodeCueCount = 0;
    CuelistOptions options;

    static xtti::member_map const member_list;

private:
    explicit Cuelist(DirectoryItemInit const& init);
};

// The show's directory of its cuelists, object 0 of the directories.
class CuelistDirectory : public PublicDirectory {
public:
    static constexpr xtti::type_code TypeCode = 430;

    CuelistDirectory() : PublicDirectory(CUELIST_ID_SPACE, DirectoryId(1, 0), L"List") {}

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    static xtti::member_map const member_list;
};

// Keeps the unit of the cuelists and its registrations linked.
void CuelistLinkControl();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Cuelist);
XTTI_DECLARE(Lumadex::CuelistDirectory);
