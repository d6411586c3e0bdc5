#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_output_box.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/server/comm_server.h"
#include "system/qorlib/exception.h"
#include "task/progress/NullProgress.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

namespace Lumadex {

namespace {

constexpr unsigned int PublicArrayId = 0;
constexpr unsigned int DmxMapObjectId = 0;
constexpr unsigned int LogicalNodeArrayId = 29;
// The output boxes' lists hold 16-bit fixture ids.
constexpr unsigned int MaxListedFixId = 0xFFFF;

// The fixture array; its start-up rebuilds what show files do not hold: the
// DMX map's universes and entries and the output boxes' fixture lists, and
// completes the parameters' un-mutex sets.
class FixtureSchema : public Comm::Schema {
public:
    using Comm::Schema::Schema;

    bool Initialize(Comm::Server& server) const override;
};

bool Missing(char const* text)
{
    OS_LOG(FixtureLogContext(), Os::Log::Critical, text);
    return false;
}

// The parameters that are mutually exclusive with some parameter that
// excludes the one at `position`, but not with it; each shared parameter is
// completed once, by the first fixture that reaches it. `reached` holds the
// parameters looked at already, so that the fixtures of one type, which
// share their parameters, fetch each only once. The completed copies go
// into `session`: the sets read only the stored parameters' mutex sets,
// which the completion leaves alone.
void CompleteUnmutexSets(Comm::Array& parameters, Fixture const& fixture, std::unordered_set<unsigned int>& reached,
                         Comm::EditSession& session)
{
    SharedParamIds const& shared = fixture.sharedParamIds;
    for (unsigned int position = 0; position < shared.size(); ++position) {
        if (!reached.insert(shared[position].paramId).second)
            continue;
        Comm::ConstObjectRef<Parameter> const stored(parameters.GetObject(shared[position].paramId, throw_off));
        if (!stored || stored->unmutexParams.size() != 0)
            continue;
        auto* parameter = static_cast<Parameter*>(stored->Clone());
        Comm::ObjectRef<Comm::Object> const update(parameter);
        qor::bitvec const& mutex = parameter->mutexParams;
        qor::bitvec& unmutex = parameter->unmutexParams;
        unmutex.init(mutex.size(), false);
        // Bit positions are positions of the type body's parameters; a set
        // longer than the fixture's list names nobody past its end.
        unsigned int const positions = std::min<unsigned int>(mutex.size(), shared.size());
        for (unsigned int i = 0; i < positions; ++i) {
            if (!mutex.test(i))
                continue;
            Comm::ConstObjectRef<Parameter> const other(parameters.GetObject(shared[i].paramId, throw_off));
            if (other)
                unmutex |= other->mutexParams;
        }
        unmutex -= mutex;
        if (position < unmutex.size())
            unmutex.reset(position);
        session.UpdateObject(Parameter::ArrayId, shared[position].paramId, update, throw_off);
    }
}

// One empty universe per DMX output of every output box, in id order.
void AddUniverses(Comm::ArrayRef const& nodes, DmxMap& map)
{
    Comm::ConstIterator<OutputBox> it(nodes);
    Comm::ObjectIsType<OutputBox> const ofOutputBoxes;
    while (it.next(ofOutputBoxes, throw_off)) {
        unsigned int const outputs = it->GetOutputCount(VirtualDevice::DMX);
        for (unsigned int universe = 0; universe < outputs; ++universe)
            map.universes.push_back(new DmxMapUniverse(it.GetId(), universe));
    }
}

bool FixtureSchema::Initialize(Comm::Server& server) const
{
    Comm::ArrayRef const fixtures = server.GetArray(Fixture::ArrayId);
    if (!fixtures)
        return Missing("Fixture array not found");
    if (!server.GetArray(TypeBody::ArrayId))
        return Missing("TypeBody array not found");
    Comm::ArrayRef const parameters = server.GetArray(Parameter::ArrayId);
    if (!parameters)
        return Missing("Parameters array not found");
    Comm::ArrayRef const publics = server.GetArray(PublicArrayId);
    if (!publics)
        return Missing("Public array not found");
    Comm::ArrayRef const nodes = server.GetArray(LogicalNodeArrayId);
    if (!nodes)
        return Missing("LogicalNode array not found");
    Comm::ConstObjectRef<DmxMap> const stored(publics->GetObject(DmxMapObjectId, throw_off));
    if (!stored)
        return Missing("DMX map object not found");

    auto* map = static_cast<DmxMap*>(stored->Clone());
    Comm::ObjectRef<Comm::Object> const mapRef(map);
    map->universes.clear();

    Comm::ObjectIsType<Fixture> const ofFixtures;
    {
        // One commit for every completed parameter, not one each: a show's
        // start-up would otherwise write thousands of journal and black-box
        // records, pushing older events out of the black box.
        Comm::EditSession completed(server);
        std::unordered_set<unsigned int> reached;
        Comm::ConstIterator<Fixture> it(fixtures);
        while (it.next(ofFixtures, throw_off))
            if (!it->IsInAttic())
                CompleteUnmutexSets(*parameters, *it, reached, completed);
        // The sets stay incomplete on disk; the next start completes them again.
        if (completed.HasOutstandingEdits() && !completed.Commit(throw_off, Task::NullProgress))
            OS_LOG(FixtureLogContext(), Os::Log::Error, "The completed unmutex sets could not be committed");
    }

    AddUniverses(nodes, *map);

    // One session serves every patch check: the checks write nothing
    // through it, so there is nothing to commit between them.
    Comm::EditSession session(server);
    std::map<unsigned int, std::vector<unsigned short>> boxLists;
    unsigned int next = 0;
    Comm::ConstIterator<Fixture> it(fixtures);
    while (it.next(ofFixtures, throw_off)) {
        Fixture const& fixture = *it;
        if (fixture.IsInAttic())
            continue;
        Comm::ObjectId const fixId = it.GetId();
        for (PatchRecord const& record : fixture.patchRecords) {
            auto const* dmx = dynamic_cast<DMXRecord const*>(&record);
            if (!dmx)
                continue;
            // A stored record that collides or does not fit is left out of
            // the map, not the show: the fixture keeps it and the rest of the
            // show is still patched.
            try {
                map->CheckAdd(session, *dmx, fixId, fixture.typeId, next);
            } catch (qor::exception const& refused) {
                OS_LOG(FixtureLogContext(), Os::Log::Error,
                       "Patch of fixture " << fixId << " at " << dmx->toString().c_str()
                                           << " left out of the DMX map: " << refused.gwhat().c_str());
                continue;
            }
            if (fixId > MaxListedFixId) {
                OS_LOG(FixtureLogContext(), Os::Log::Error,
                       "Fixture ID " << fixId << " does not fit an output box's fixture list");
                continue;
            }
            boxLists[dmx->obId].push_back(static_cast<unsigned short>(fixId));
        }
    }
    if (session.HasOutstandingEdits() && !session.Commit(throw_off, Task::NullProgress))
        OS_LOG(FixtureLogContext(), Os::Log::Error, "The fixtures' DMX records could not be committed");

    publics->UpdateObject(DmxMapObjectId, mapRef, throw_off);

    for (auto const& [box, patched] : boxLists) {
        Comm::ConstObjectRef<OutputBox> const stored(nodes->GetObject(box, throw_off));
        if (!stored)
            continue;
        auto* copy = static_cast<OutputBox*>(stored->Clone());
        Comm::ObjectRef<Comm::Object> const update(copy);
        copy->patchedFixtures.clear();
        for (unsigned short fixture : patched)
            copy->patchedFixtures.push_back(fixture);
        nodes->UpdateObject(box, update, throw_off);
    }
    return true;
}

} // namespace

Comm::SchemaRef Fixture::GetSchema()
{
    static Comm::SchemaRef const schema = MakeShowSchema<FixtureSchema>(ArrayId);
    return schema;
}

} // namespace Lumadex
