#pragma once

#include "lightinglayer/lumadex/basics/lumadex_directory_item.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/resources/lumadex_interpolation_table.h"
#include "system/comm/database/comm_database.h"

namespace Lumadex {

// A numbered item that names a curve, which the server samples into a
// table of the item's kind under the item's id. Self gives its ArrayId,
// the DirectoryObject it is filed in and its tableKind.
template <class Self>
class CurveItem : public DirectoryItem {
public:
    CurveItem() = default;
    CurveItem(CurveId curve, DirectoryItemInit const& init) : DirectoryItem(init), curveId(curve) {}

    unsigned int GetArrayId() const override { return Self::ArrayId; }
    DirectoryId GetDirectoryId() const override { return DirectoryId(1, Self::DirectoryObject); }

    // Samples the curve into the table `tableId` of the kind's array in the
    // database; failures are logged.
    void RebuildTable(Comm::ObjectId tableId, Comm::Database& database) const
    {
        RebuildInterpolationTable(Self::tableKind, curveId, GetSequence(), tableId, database);
    }
    // The same into the session, which the caller commits; false when it
    // took nothing.
    bool StageTable(Comm::ObjectId tableId, Comm::Database& database, Comm::EditSession& session) const
    {
        return StageInterpolationTable(Self::tableKind, curveId, GetSequence(), tableId, database, session);
    }
    // The table of every item of the kind that has no valid one.
    static void BuildTables(Comm::Database& database) { BuildInterpolationTables<Self>(Self::tableKind, database); }

    // None: 0xFFFFFFFF.
    CurveId curveId;
};

} // namespace Lumadex
