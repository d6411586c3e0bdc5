#include "lightinglayer/lumadex/show/lumadex_zone.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"

namespace Lumadex {

namespace {

// The standard zones by object id: names are texts of the language table,
// zone 1 (the attic) has no number, and each zone lies in zone 0.
DirectoryItemInit const standard_zones[Zone::StandardCount] = {
    {.name = 1001u, .whole = 0, .zone = 0}, {.name = 1002u, .whole = 65535, .zone = 0},
    {.name = 1003u, .whole = 1, .zone = 0}, {.name = 1004u, .whole = 2, .zone = 0},
    {.name = 1005u, .whole = 3, .zone = 0}, {.name = 1006u, .whole = 4, .zone = 0},
    {.name = 1007u, .whole = 5, .zone = 0}, {.name = 1008u, .whole = 6, .zone = 0},
    {.name = 1009u, .whole = 7, .zone = 0}, {.name = 1010u, .whole = 8, .zone = 0},
};

// The zone array, given back whichever standard zones it lacks; zones that
// are there keep their edits.
class ZoneSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override
    {
        Comm::ArrayRef const zones = server.GetArray(Zone::ArrayId);
        if (!zones) {
            OS_LOG(ZoneLogContext(), Os::Log::Error, "Zone array not found");
            return false;
        }
        for (unsigned int id = 0; id < Zone::StandardCount; ++id) {
            if (Comm::ConstObjectRef<Zone>(zones->GetObject(id, throw_off)))
                continue;
            Comm::object_reference at;
            at.id = id;
            zones->AddObject(at, Comm::ObjectRef<Comm::Object>(new Zone(standard_zones[id])), throw_off);
        }
        return true;
    }
};

} // namespace

Comm::SchemaRef Zone::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<ZoneSchema>(ArrayId);
    return schema;
}

Comm::ArrayRef Zone::GetArray()
{
    return Database::Get()->GetArray(ArrayId);
}

Os::Log::Context const& ZoneLogContext()
{
    static Os::Log::Context const context("Zone", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

xtti::member_map const Zone::member_list =
    XTTI_MEMBERS(Zone, XTTI_BASE(DirectoryItem, DirectoryItem::TypeCode, 394, L"DirectoryItem"));

} // namespace Lumadex

// Codes and names are shared by every stored show.
XTTI_CLASS(Zone, Lumadex::Zone, 371, "Zone", Lumadex::Zone::member_list, heap);
