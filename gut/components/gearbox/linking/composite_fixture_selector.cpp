#include "gearbox/linking/composite_fixture_selector.h"

#include "gearbox/linking/composite_type.h"
#include "gearbox/linking/linking_log.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/object/comm_object_ref.h"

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

CompositeFixturePtrList CompositeFixtureSelector::FindByRx(Comm::ObjectId const& rxId) const
{
    return Find(false, rxId);
}

CompositeFixturePtrList CompositeFixtureSelector::FindAll() const
{
    OS_LOG(CompositeLogContext(), Os::Log::Debug, "CompositeFixtureSelector::FindAll");
    return Find(true, Comm::invalid_object_id);
}

CompositeFixturePtrList CompositeFixtureSelector::Find(bool all, Comm::ObjectId rxId) const
{
    CompositeFixturePtrList result;
    Comm::ConstObjectRef<Lumadex::DmxMap> const map = ShowDmxMap();
    if (!map)
        return result;
    Comm::ArrayRef const fixtures = Lumadex::Fixture::parray;
    Comm::ArrayRef const types = Lumadex::Type::parray;
    char const* const search = all ? "CompositeFixtureSelector::FindAll " : "CompositeFixtureSelector::FindByRx ";
    qor::cstring typeName;

    for (Lumadex::DmxMapUniverse const& universe : map->GetUniverses()) {
        if (!all) {
            OS_LOG(CompositeLogContext(), Os::Log::Debug,
                   "CompositeFixtureSelector::FindByRx obId " << unsigned(universe.obId) << ", id " << unsigned(rxId));
            if (unsigned(universe.obId) != unsigned(rxId))
                continue;
        }
        CompositeFixturePtr current;
        std::size_t currentRow = CompositeTypeTable::NoRow;

        for (Lumadex::DmxMapFixture const& entry : universe.fixtures) {
            Comm::ConstObjectRef<Lumadex::Fixture> const fixture(fixtures ? fixtures->GetObject(entry.fixId, throw_off)
                                                                          : Comm::ObjectRef<Comm::Object>());
            if (!fixture) {
                OS_LOG(CompositeLogContext(), Os::Log::Error, "Invalid Fixure");
                continue;
            }
            Comm::ConstObjectRef<Lumadex::Type> const type(types ? types->GetObject(fixture->typeId, throw_off)
                                                                 : Comm::ObjectRef<Comm::Object>());
            if (!type) {
                OS_LOG(CompositeLogContext(), Os::Log::Error, "Invalid Type");
                continue;
            }
            NarrowTypeName(type->name, typeName);
            CompositeTypeTable::Rows const rows = m_compositeTypes.Find(typeName);
            OS_LOG(CompositeLogContext(), Os::Log::Debug,
                   search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << unsigned(fixture->typeId)
                          << ", typeName " << typeName.c_str());
            if (!current && rows.first == CompositeTypeTable::NoRow)
                continue;
            if (current && rows.first == CompositeTypeTable::NoRow) {
                result.push_back(std::move(current));
                current.reset();
                OS_LOG(CompositeLogContext(), Os::Log::Debug,
                       search << "Ending FixtureId " << unsigned(entry.fixId) << ", typeId "
                              << unsigned(fixture->typeId));
                continue;
            }
            CompositeFixture::Part const part(entry.startChan, entry.footprint, fixture->typeId, typeName, entry.fixId,
                                              fixture->userNum, entry.patchPointId, universe.universeId,
                                              unsigned(universe.obId));
            if (!current) {
                current = std::make_shared<CompositeFixture>();
                current->AddPart(part);
                currentRow = rows.first;
                if (all)
                    OS_LOG(CompositeLogContext(), Os::Log::Debug,
                           search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << unsigned(fixture->typeId)
                                  << ", typeName " << typeName.c_str());
                else
                    OS_LOG(CompositeLogContext(), Os::Log::Debug,
                           search << "FixtureId " << unsigned(entry.fixId) << ", typeId " << unsigned(fixture->typeId));
                continue;
            }
            if (rows.Has(currentRow)) {
                current->AddPart(part);
            } else {
                result.push_back(std::move(current));
                current = std::make_shared<CompositeFixture>();
                current->AddPart(part);
                currentRow = rows.first;
            }
            OS_LOG(CompositeLogContext(), Os::Log::Debug,
                   search << "Ending FixtureId " << unsigned(entry.fixId) << ", typeId " << unsigned(fixture->typeId));
        }
        if (current)
            result.push_back(std::move(current));
    }
    return result;
}

} // namespace GearBox
