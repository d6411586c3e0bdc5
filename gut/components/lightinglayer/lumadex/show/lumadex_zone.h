#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// A security zone: its object id in the zone array is its bit in every zone
// set. Zones 0 to 9 are standard and restored whenever the show is served;
// zone 1 is the attic.
class Zone : public DirectoryItem {
public:
    static constexpr xtti::type_code TypeCode = 371;
    static constexpr unsigned int ArrayId = ZONE_ID_SPACE;
    static constexpr unsigned int StandardCount = 10;

    // In zone 0, named nothing, numbered 0.
    Zone() : DirectoryItem(DirectoryItemInit{.zone = DefaultZone}) {}
    explicit Zone(DirectoryItemInit const& init) : DirectoryItem(init) {}
    ~Zone() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }
    unsigned int GetArrayId() const override { return ArrayId; }
    // Object 14 of the directories array.
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, 14); }

    // The process's one schema of the array, made on the first call.
    static Comm::SchemaRef GetSchema();
    // The zone array of the current show; empty when the show has none.
    static Comm::ArrayRef GetArray();

    static xtti::member_map const member_list;
};

// "Zone", under the library's context.
Os::Log::Context const& ZoneLogContext();

} // namespace Lumadex

XTTI_DECLARE(Lumadex::Zone);
