#pragma once

#include "lightinglayer/lumadex/misc/lumadex_id_collections.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace qor {
class bitvec;
}

namespace Lumadex {

// Who refers to a palette or a group: the cues, scenes, palettes and groups
// whose programming names it, each id once, in the order they were added.
// A user's kind is the number of its array; any other number leaves the
// record as it is.
class UsageRecords {
public:
    static constexpr xtti::type_code TypeCode = 434;

    static xtti::member_map const member_list;

    // Appends the id unless the kind's vector holds it.
    void AddUsage(unsigned int userKind, unsigned int id);
    // Appends the id unless it is the kind's latest: enough in a record
    // rebuilt from empty one user after another, where a user met again can
    // only be the one being added, and linear where the search is not.
    void AddRebuiltUsage(unsigned int userKind, unsigned int id);
    // Removes the first occurrence of the id; the later ones move down.
    void RemoveUsage(unsigned int userKind, unsigned int id);
    // Empties every vector and frees its storage.
    void Clear();
    // The ids of all four kinds together.
    unsigned int UsageCount() const;

    // The same ids of each kind, in whatever order; a record that holds the
    // invalid id equals none.
    bool operator==(UsageRecords const& other) const;

    // Records the user in the palettes and groups whose bits are set in the
    // added vectors and takes it out of those set in the removed ones, in
    // the selected edit session; any vector may be null. An object without
    // a record gets one only when the user is added, and ids without a
    // palette or group are passed over.
    static void Update(unsigned int userKind, unsigned int userId, qor::bitvec const* palettesAdded,
                       qor::bitvec const* palettesRemoved, qor::bitvec const* groupsAdded,
                       qor::bitvec const* groupsRemoved);
    // As Update with additions alone, while the records are rebuilt after
    // they were emptied: a record in the attic, which was not emptied, is
    // searched whole.
    static void Rebuild(unsigned int userKind, unsigned int userId, qor::bitvec const* palettes,
                        qor::bitvec const* groups);

    xtti::type_code GetTypeCode_private() const { return TypeCode; }

    qor::vector<CueId> cueIdVector;
    qor::vector<SceneId> sceneIdVector;
    qor::vector<PaletteId> palIdVector;
    qor::vector<GroupId> groupIdVector;
};

using UsageRecordsPtr = qor::ptr<UsageRecords>;

} // namespace Lumadex

XTTI_DECLARE(Lumadex::UsageRecords);
XTTI_DECLARE(Lumadex::UsageRecordsPtr);
