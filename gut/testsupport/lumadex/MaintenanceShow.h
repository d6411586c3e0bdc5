#pragma once

// Header-only: include from tests and benchmarks that link liblumadex.

#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/show/lumadex_static_arrays.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/object/comm_object_ref.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace testsupport {

// A small show for the maintenance operations, current while it lives: the
// arrays it is given under the names the show's schema table gives them
// (so that texts naming an array read as in a show), in the order given,
// which is the schema list's, each taking any id below 2^26. The test
// stores its objects, each dangling reference it needs (an object in the
// attic, a head without its body, a reference to an object that is gone),
// then opens it: the show's classes then reach their arrays.
class MaintenanceShow {
public:
    // Every array the maintenance operations read, in the show's order.
    static std::vector<unsigned int> AllArrays()
    {
        return {0,  1,  2,  3,  4,  5,  6,  7,  8,  11, 12, 13, 14, 15, 23,
                24, 25, 26, 35, 36, 39, 40, 41, 42, 45, 46, 47, 49, 50};
    }

    MaintenanceShow() : MaintenanceShow(AllArrays()) {}
    explicit MaintenanceShow(std::vector<unsigned int> const& arrays) : m_show(std::vector<unsigned int>{})
    {
        for (unsigned int array : arrays) {
            Lumadex::ShowSchemaRow const* row = Lumadex::FindShowSchemaRow(array);
            Comm::SchemaRef const schema(new Comm::Schema(array, row ? row->name : L"array"));
            schema->SetArchiveSize(0x4000000);
            schema->SetSimpleIdMapper(0);
            m_show.Register(schema);
        }
    }
    ~MaintenanceShow()
    {
        if (m_open)
            Lumadex::CleanupStaticArrayPointers();
    }
    MaintenanceShow(MaintenanceShow const&) = delete;
    MaintenanceShow& operator=(MaintenanceShow const&) = delete;

    // Before Open: the object under the id; handed back to be filled.
    template <class T>
    T* Store(unsigned int array, unsigned int id, T* object)
    {
        m_show.Store(array, id, object);
        return object;
    }
    // The item moved to the attic, for Store.
    template <class T>
    static T* InAttic(T* item)
    {
        item->Attic();
        return item;
    }

    void Open()
    {
        m_show.Open();
        Lumadex::SetupStaticArrayPointers();
        m_open = true;
    }

    // The committed object, as the array holds it; empty when it is not there.
    template <class T = Comm::Object>
    Comm::ConstObjectRef<T> Committed(unsigned int array, unsigned int id) const
    {
        Comm::ArrayRef const a = m_show.Array(array);
        return a ? Comm::ConstObjectRef<T>(a->GetObject(id, throw_off)) : Comm::ConstObjectRef<T>();
    }
    // The ids the array holds.
    std::set<unsigned int> Ids(unsigned int array) const
    {
        std::set<unsigned int> ids;
        if (Comm::ArrayRef const a = m_show.Array(array))
            a->GetObjectIds(ids);
        return ids;
    }

    // A session selected on this thread for the show, as the console selects
    // one before it runs an operation.
    std::unique_ptr<Comm::EditControl> Session() const
    {
        return std::make_unique<Comm::EditControl>(m_show.Database());
    }

    CurrentShow& Show() { return m_show; }
    Comm::ArrayRef Array(unsigned int id) const { return m_show.Array(id); }

private:
    CurrentShow m_show;
    bool m_open = false;
};

} // namespace testsupport
