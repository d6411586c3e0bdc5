/*
 * Walks the show's DMX map universe by universe and groups neighbouring fixtures into media
 * servers. Both public searches end in Find, which resolves each entry to its fixture, has Learn
 * describe a type the first time its id turns up, and then ends, extends or opens a run. Closed
 * runs are appended to the result, so servers come out in map order. The type cache and the open
 * run are locals of Find.
 */
#include "gearbox/linking/composite_fixture_selector.h"

#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/linking_log.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/object/comm_object_ref.h"

#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GearBox {

namespace {

// The current show's DMX map, object 0 of its public objects; empty
// without one.
Comm::ConstObjectRef<Lumadex::DmxMap> ShowDmxMap()
{
    Comm::ArrayRef const publicObjects = Lumadex::GetArray();
    if (!publicObjects)
        return {};
    return Comm::ConstObjectRef<Lumadex::DmxMap>(publicObjects->GetObject(0, throw_off));
}

} // namespace

// A missing type is remembered too, with exists false and a null name, so a caller must test
// exists before reading the name.
void CompositeFixtureSelector::Learn(SeenType& seen, Comm::ArrayRef const& types, std::uint32_t typeId) const
{
    Comm::ConstObjectRef<Lumadex::Type> const type(types ? types->GetObject(typeId, throw_off)
                                                         : Comm::ObjectRef<Comm::Object>());
    seen.exists = bool(type);
    if (type) {
        qor::cstring name;
        NarrowTypeName(type->name, name);
        seen.rows = m_compositeTypes.Find(name);
        // The text is moved away here, so the row lookup above has to come first.
        seen.name = std::make_shared<qor::cstring const>(std::move(name));
    }
}

CompositeFixturePtrList CompositeFixtureSelector::FindByRx(Comm::ObjectId const& rxId) const
{
    return Find(false, rxId);
}

CompositeFixturePtrList CompositeFixtureSelector::FindAll() const
{
    OS_LOG(CompositeLogContext(), Os::Log::Debug, "CompositeFixtureSelector::FindAll");
    // With all set the id is never compared; it only fills the parameter.
    return Find(true, Comm::invalid_object_id);
}

CompositeFixturePtrList CompositeFixtureSelector::Find(bool all, Comm::ObjectId rxId) const
{
    CompositeFixturePtrList result;
    Comm::ConstObjectRef<Lumadex::DmxMap> const map = ShowDmxMap();
    if (!map)
        return result;
    Os::Log::Context const& log = CompositeLogContext();
    Comm::ArrayRef const fixtures = Lumadex::Fixture::parray;
    Comm::ArrayRef const types = Lumadex::Type::parray;
    // A show's types are few beside its fixtures: each is looked up, named
    // and matched once a search.
    std::unordered_map<std::uint32_t, SeenType> seen;
    // A neighbour of the same type skips the hash lookup. The pointer stays good while seen grows,
    // because an unordered_map keeps its elements in place when it rehashes.
    SeenType* last = nullptr;
    std::uint32_t lastTypeId = 0;
    // The open run's parts, moved whole into its composite when it closes;
    // empty while no run is open.
    std::vector<CompositeFixture::Part> run;
    // Means something only while run is not empty: closing leaves the old row behind and the next
    // opening overwrites it.
    std::size_t runRow = CompositeTypeTable::NoRow;
    auto const close = [&] {
        // Moves the parts, not the vector, so run keeps its buffer for the next server. The clear
        // is still needed, as the emptied parts count towards its size.
        result.push_back(std::make_shared<CompositeFixture>(std::vector<CompositeFixture::Part>(
            std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()))));
        run.clear();
    };
    char const* const search = all ? "CompositeFixtureSelector::FindAll " : "CompositeFixtureSelector::FindByRx ";

    for (Lumadex::DmxMapUniverse const& universe : map->GetUniverses()) {
        if (!all) {
            OS_LOG(log, Os::Log::Debug,
                   "CompositeFixtureSelector::FindByRx obId " << unsigned(universe.obId) << ", id " << unsigned(rxId));
            // Skips rather than stops: every universe with this id adds its servers.
            if (unsigned(universe.obId) != unsigned(rxId))
                continue;
        }
        for (Lumadex::DmxMapFixture const& entry : universe.fixtures) {
            Comm::ConstObjectRef<Lumadex::Fixture> const fixture(fixtures ? fixtures->GetObject(entry.fixId, throw_off)
                                                                          : Comm::ObjectRef<Comm::Object>());
            if (!fixture) {
                OS_LOG(log, Os::Log::Error, "Invalid Fixure");
                continue;
            }
            // The null test is needed on the first entry, as lastTypeId starts at 0 and a type id
            // of 0 would look already known.
            if (!last || lastTypeId != fixture->typeId) {
                auto const [at, first] = seen.try_emplace(fixture->typeId);
                last = &at->second;
                lastTypeId = fixture->typeId;
                if (first)
                    Learn(*last, types, fixture->typeId);
            }
            SeenType const& known = *last;
            if (!known.exists) {
                OS_LOG(log, Os::Log::Error, "Invalid Type");
                continue;
            }
            qor::cstring const& typeName = *known.name;
            CompositeTypeTable::Rows const& rows = known.rows;
            unsigned int const typeId = fixture->typeId;
            OS_LOG(log, Os::Log::Debug,
                   search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << typeId << ", typeName "
                          << typeName.c_str());
            if (rows.first == CompositeTypeTable::NoRow) {
                if (!run.empty()) {
                    close();
                    OS_LOG(log, Os::Log::Debug,
                           search << "Ending FixtureId " << unsigned(entry.fixId) << ", typeId " << typeId);
                }
                continue;
            }
            // Taken before the close below, so a fixture that ends one run and opens the next
            // still counts as not opening in the log; run.empty() is asked again for the row.
            bool const opening = run.empty();
            // The row is fixed by the run's first type and not reconsidered. If that type is in
            // rows 2 and 3, the run is held to row 2, and a next type listed in row 3 alone closes
            // it although row 3 lists both.
            if (!opening && !rows.Has(runRow))
                close();
            if (run.empty())
                runRow = rows.first;
            // Shares the cached name, so a part costs a pointer copy and keeps the text alive
            // after seen is gone.
            run.emplace_back(entry.startChan, entry.footprint, fixture->typeId, known.name, entry.fixId,
                             fixture->userNum, entry.patchPointId, universe.universeId, unsigned(universe.obId));
            if (!opening)
                OS_LOG(log, Os::Log::Debug,
                       search << "Ending FixtureId " << unsigned(entry.fixId) << ", typeId " << typeId);
            else if (all)
                OS_LOG(log, Os::Log::Debug,
                       search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << typeId << ", typeName "
                              << typeName.c_str());
            else
                OS_LOG(log, Os::Log::Debug, search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << typeId);
        }
        // Nothing carries over into the next universe.
        if (!run.empty())
            close();
    }
    return result;
}

} // namespace GearBox
