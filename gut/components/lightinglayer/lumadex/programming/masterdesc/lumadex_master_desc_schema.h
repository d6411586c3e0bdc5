#pragma once

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/object/comm_types.h"
#include "system/comm/schema/comm_schema.h"

#include <map>
#include <utility>
#include <vector>

namespace Comm {
class Server;
}

namespace Lumadex {

// The schema of the master templates: a server's start makes the seven
// built-in templates a show lacks and repairs the stored ones, whose
// controls decide what a show's masters do.
class MasterDescSchema : public Comm::Schema {
public:
    // Ids of the built-in templates; user templates follow.
    static constexpr Comm::ObjectId VirtualId = 0;
    static constexpr Comm::ObjectId FixtureId = 1;
    static constexpr Comm::ObjectId CuelistId = 2;
    static constexpr Comm::ObjectId SceneId = 3;
    static constexpr Comm::ObjectId GmKeyId = 4;
    static constexpr Comm::ObjectId ChaseId = 5;
    static constexpr Comm::ObjectId BatchId = 6;

    // What a template's controls must do: control to command.
    using ControlTable = std::map<PlayBackControl, PlayBackCommand>;
    using ControlPairs = std::vector<std::pair<PlayBackControl, PlayBackCommand>>;

    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;

    // New built-in templates, in no array yet.
    static Comm::ObjectRef<MasterDescriptor> defaultCueListMaster();
    static Comm::ObjectRef<MasterDescriptor> defaultChaseMaster();
    static Comm::ObjectRef<MasterDescriptor> defaultSceneMaster();
    static Comm::ObjectRef<MasterDescriptor> defaultBatchMaster();
    // The array's built-in template replaced by a new one; false, with an
    // Error, when it cannot be added, and at once for an empty reference.
    static bool resetCueListMaster(Comm::ArrayRef& array);
    static bool resetChaseMaster(Comm::ArrayRef& array);
    static bool resetSceneMaster(Comm::ArrayRef& array);
    static bool resetBatchMaster(Comm::ArrayRef& array);

    // The template's first mapping made to satisfy the table: wrong commands
    // changed, missing controls appended (and a mapping made for a template
    // without one); written back under `id` when anything changed.
    static void checkTheMap(Comm::ArrayRef array, ControlTable const& table, Comm::ObjectId id,
                            Comm::ObjectRef<MasterDescriptor>& ref);
    // The wheels of the user templates that scenes and cuelists name, each
    // template repaired once against the tables of every use it has.
    static void checkAllDescriptorsControlAssignments(Comm::Server& server);
    // Every template's release controls made to agree with their press
    // controls, the releases of scaler presses given their press's data.
    static void checkAllDescriptorsClickAssignments(Comm::Server& server);

    // A descriptor per pair appended to the mapping, with its command's
    // default data items.
    static void makeControlDescriptors(ControlMapping& mapping, ControlPairs const& pairs);
};

} // namespace Lumadex
