// The services of the trigger macros and the MIDI mapper that the node model,
// the wing detector and the shared preferences give, installed when the
// library loads.

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_wing_detector.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_shared_preferences.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"
#include "system/comm/database/comm_database.h"

namespace Lumadex {

namespace {

// Holds no state: each query asks the arrays, the detector or the database again at the call, so
// one constant instance can answer for whichever show is current.
class NodeServices : public TriggerServices {
public:
    std::optional<ThisNodeRecord> ThisNode() const override
    {
        qor::counted_ref<PhysicalNodeArray> const array = PhysicalNodeArray::GetArray();
        if (!array)
            return std::nullopt;
        Comm::ObjectRef<PhysicalNode> const node = array->GetMyNode();
        if (!node)
            return std::nullopt;
        return ThisNodeRecord{node->constNodeData.GetLogicalNodeClassId().GetType(), node->nodeData.userNum};
    }

    std::uint32_t ThisLogicalNode() const override
    {
        qor::counted_ref<LogicalNodeArray> const array = LogicalNodeArray::GetArray();
        // A plain integer has no empty state as ThisNode's optional has, so 0xFFFFFFFF tells the
        // caller that there is no logical-node array.
        return array ? array->GetMyNodeId() : 0xFFFFFFFF;
    }

    bool WingPresent() const override { return pb::WingDetector::Get().Z4WingPresent(); }

    bool HasMidiNote(QString const& name) const override
    {
        // Checked first because Get() is dereferenced next. A missing database, public array or
        // preferences object gives the same false as an unknown note name.
        if (!Database::IsSet())
            return false;
        Comm::ArrayRef const publics = Database::Get()->GetArray(0);
        if (!publics)
            return false;
        Comm::ConstObjectRef<SharedPreferences> const shared(
            publics->GetObject(SharedPreferences::ObjectId, throw_off).GetObject());
        return shared && shared->midiNotes.count(name) > 0;
    }
};

// Defined before installed, since objects of one source file are initialised in order of
// definition. Its static storage keeps the installed pointer valid while the program runs.
NodeServices const services;
[[maybe_unused]] TriggerServices const* const installed = TriggerServices::Install(&services);

} // namespace

} // namespace Lumadex
