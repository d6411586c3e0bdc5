#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "testsupport/lumadex/ShowServer.h"

#include <gtest/gtest.h>

namespace testsupport {

// A fixture library served from a directory of its own, as stored values
// find it through their stream's database: the built-in units (0 "Percent"
// to 5 "Seconds"), the discrete unit 8 "Shutter" with the settings "Closed",
// "Open" and "Strobe", the unit 11 "Rate" from 0 to 100 shown with no and
// with two decimal places, the function 12 "Gobo Wheel" with a feature on
// each (and one on a unit the library lacks), and what a test adds; the
// curves and crossfade paths that features name are there with their
// built-in ids mapped, so that no stored id goes astray. While `UseAsShow` is
// in force it is also the library the display texts read.
class LibraryServer {
public:
    static constexpr unsigned int Percent = 0;
    static constexpr unsigned int Degrees = 1;
    static constexpr unsigned int Metres = 3;
    static constexpr unsigned int Hertz = 4;
    static constexpr unsigned int Seconds = 5;
    static constexpr unsigned int Shutter = 8;
    static constexpr unsigned int Rate = 11;
    static constexpr unsigned int Gobo = 12;
    // The features of the gobo wheel.
    enum GoboFeature : unsigned int {
        Slot,     // "Slot", on the shutter
        Speed,    // "Speed", on the rate, with two decimal places
        Prism,    // "Prism 2 Rotation", in degrees
        Iris,     // "Iris", in metres, its name hidden
        Ghost,    // "Ghost", on unit 20, which the library lacks
        Far,      // "Far", in hertz, through a control data entry the unit lacks
        Features, // how many
    };

    LibraryServer()
    {
        EXPECT_TRUE(m_server.Open());
        auto const* mappers = dynamic_cast<Comm::IdMapperManager const*>(
            m_server.Server().GetDatastoreManager().GetService(Comm::DatastoreManager::IdMapperManagerId).get());
        for (unsigned int array : {curves, paths})
            for (unsigned int id = 0; id < Lumadex::CrossfadePathId::FIRST_DYNAMIC_ID; ++id)
                EXPECT_TRUE(mappers->GetIdMapper(array)->Map(id, id));
        auto* shutter = new Lumadex::Unit(L"Shutter", nullptr, 0, 0);
        shutter->type = Lumadex::UnitType::Discrete;
        for (char const* setting : {"Closed", "Open", "Strobe"})
            shutter->AddUnitSetting(setting, Lumadex::Kind(Lumadex::Kind::Beam));
        Add(Lumadex::Unit::ArrayId, Shutter, shutter);
        auto* rate = new Lumadex::Unit(L"Rate", L"/s", 0, 100 * 16384);
        rate->controlDataVec.push_back(Lumadex::UnitControlData{0, 0x10000, 0x1000});
        rate->controlDataVec.push_back(Lumadex::UnitControlData{2, 0x10000, 0x1000});
        Add(Lumadex::Unit::ArrayId, Rate, rate);

        auto* gobo = new Lumadex::Function(L"Gobo Wheel", Lumadex::Kind::Beam, 0, 0);
        struct {
            wchar_t const* name;
            unsigned int unit;
            unsigned int controlId;
        } const features[] = {{L"Slot", Shutter, 0}, {L"Speed", Rate, 1}, {L"Prism 2 Rotation", Degrees, 0},
                              {L"Iris", Metres, 0},  {L"Ghost", 20, 0},   {L"Far", Hertz, 7}};
        for (auto const& f : features) {
            Lumadex::Feature feature;
            feature.Set(f.name, f.unit, 0);
            feature.unitControlId = f.controlId;
            feature.hideName = f.unit == Metres;
            gobo->AddFeature(feature, 0);
        }
        Add(Lumadex::Function::ArrayId, Gobo, gobo);
    }
    ~LibraryServer()
    {
        Lumadex::Unit::parray = Comm::ArrayRef();
        Lumadex::Function::parray = Comm::ArrayRef();
    }
    LibraryServer(LibraryServer const&) = delete;
    LibraryServer& operator=(LibraryServer const&) = delete;

    // The object stored under the id, committed.
    void Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::object_reference at;
        at.id = id;
        EXPECT_TRUE(Array(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off));
    }

    // The show's static pointers to the units and functions lead here.
    void UseAsShow()
    {
        Lumadex::Unit::parray = Array(Lumadex::Unit::ArrayId);
        Lumadex::Function::parray = Array(Lumadex::Function::ArrayId);
    }

    Comm::Database& Database() const { return m_server.Server(); }
    Comm::ArrayRef Array(unsigned int id) const { return m_server.Array(id); }

private:
    static constexpr unsigned int curves = 17;
    static constexpr unsigned int paths = 19;

    ShowServer m_server{{Lumadex::Unit::GetSchema(), Lumadex::Function::GetSchema(), Lumadex::MakeShowSchema(curves),
                         Lumadex::MakeShowSchema(paths)},
                        L"library"};
};

} // namespace testsupport
