/*
 * Turns each object change in the fixture array into a full rebuild of the server list: the signal
 * reaches the slot directly, and the finished list goes to the stack in one call. Nothing is kept
 * between rebuilds, so the set of changes itself is not looked at.
 */
#include "programs/rx5k/KestrinePatchDetector.h"

#include "kestrine/kestrine_messages.h"
#include "kestrine/kestrine_stack.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/object/comm_object_map.h"
#include "system/qorlib/globals.h"

#include <QHostAddress>

#include <memory>

namespace KESTRINE {

kestrine_patch_detector* kestrine_patch_detector::Get()
{
    static kestrine_patch_detector detector;
    return &detector;
}

kestrine_patch_detector::kestrine_patch_detector() : QObject(nullptr)
{
    // A direct connection runs the slot on the emitting thread, so the rebuild is done before the
    // emitter goes on.
    Verify(connect(&*Lumadex::Fixture::parray, &Comm::Array::txObjectChange, this,
                   &kestrine_patch_detector::signalled, Qt::DirectConnection));
}

void kestrine_patch_detector::rebuild()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const nodes = Lumadex::LogicalNodeArray::GetArray();
    unsigned int const own = nodes ? nodes->GetMyNodeId() : Comm::invalid_object_id;
    Msg_ServerList list;
    Comm::ConstIterator<Lumadex::Fixture> it(Lumadex::Fixture::parray);
    Comm::ObjectIsType<Lumadex::Fixture> const fixtures;
    while (it.next(fixtures, throw_off)) {
        if (it->IsInAttic())
            continue;
        for (Lumadex::PatchRecord const& record : it->patchRecords) {
            // The cast gives null for records of another kind. A match points into the copy, which
            // is freed at the end of the pass.
            std::unique_ptr<Lumadex::PatchRecord> const copy(record.Clone());
            auto const* server = dynamic_cast<Lumadex::KestrineRecord const*>(copy.get());
            if (server && server->obId == Lumadex::OBId(own))
                list.addServer(QHostAddress(server->address.ipAddress.ip), server->address.portNum);
        }
    }
    // Sent even when the list is empty, so that losing the last patch also reaches the stack.
    kestrine_stack::Get()->controlServers(list);
}

void kestrine_patch_detector::signalled(Comm::ObjectMap const&)
{
    rebuild();
}

} // namespace KESTRINE
