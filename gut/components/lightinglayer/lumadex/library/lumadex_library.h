#pragma once

#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "system/comm/database/comm_array.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/comm/schema/comm_schema.h"
#include "system/os/oslog.h"
#include "system/qorlib/counted_ref.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

namespace Comm {
class Database;
}

namespace Task {
class Progress;
}

// The one-of-a-kind objects of a library or a show: the manufacturer table
// (object 0), the default page (3) and the default preferences (4).
class Library {
public:
    static constexpr unsigned int ArrayId = 33;
    static constexpr unsigned int ManufacturersId = 0;
    static constexpr unsigned int DefaultPageId = 3;
    static constexpr unsigned int DefaultPreferencesId = 4;

    Library() = delete;

    // The process's one schema of the array, made on the first call. A
    // server that initialises it adds each of the three objects it lacks.
    static Comm::SchemaRef GetSchema();
    // The way into the array; set and released with the show's array pointers.
    static qor::counted_ref<Comm::Array> parray;

    // The makers of the default page and the default preferences that the
    // schema adds: hooks of this layer that programming/ (the page) and
    // network/ (the preferences), which hold those classes, fill when the
    // library loads; unfilled, the object is not added.
    static Comm::Object* (*makeDefaultPage)();
    static Comm::Object* (*makeDefaultPreferences)();
};

namespace Lumadex {

// The names of the manufacturers of a database's types, by id: entry i names
// manufacturer i. Id 100 is always "User Created", the maker of the types
// users build. Ids are stored in 16 bits, so the table ends at 0xFFFE.
class ManufacturerInfo : public ShowItem {
public:
    static constexpr xtti::type_code TypeCode = 270;
    static constexpr unsigned int UserId = 100;
    static constexpr unsigned int InvalidId = 0xFFFFFFFF;
    static constexpr unsigned int MaxId = 0xFFFE;

    static xtti::member_map const member_list;

    ManufacturerInfo() = default;
    ManufacturerInfo(ManufacturerInfo const&) = default;
    ManufacturerInfo& operator=(ManufacturerInfo const&) = default;
    ~ManufacturerInfo() override = default;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    using ShowItem::GetName;
    // "User Created" for UserId; empty past the table.
    qor::gstring const& GetName(unsigned int id) const;
    // UserId for exactly "User Created"; else the first entry equal to the
    // name ignoring letter case; InvalidId for none.
    unsigned int GetId(qor::gstring const& name) const;
    // The id GetId finds, else the id of the name appended; InvalidId,
    // logged, when the table is full.
    unsigned int AddName(qor::gstring const& name);
    // Appends each name of the other table that this one lacks by exact
    // comparison, so that the ids given out keep their meaning; a name past
    // the last id is logged and left out.
    void Merge(ManufacturerInfo const& other);

    // The table of the database, as its selected session sees it when there
    // is one; null, logged, without it.
    static Comm::ObjectRef<ManufacturerInfo> Get(Comm::Database const& database);
    static qor::gstring GetName(Comm::Database& database, unsigned int id);
    static unsigned int GetId(Comm::Database& database, qor::gstring const& name);
    // Adds the name through the selected session, which records the table
    // as changed even when it held the name; InvalidId on any failure.
    static unsigned int AddName(Comm::Database& database, qor::gstring const& name);
    // The target's id for the manufacturer that the source's table names
    // `id`, added to the target's table where missing, for a copy between
    // the two; InvalidId after reporting why to the progress and in `log`.
    static unsigned int Translate(unsigned int id, Comm::Database& source, Comm::Database& target,
                                  Task::Progress& progress, Os::Log::Context const& log);

    qor::vector<qor::gstring> manufacturers;

private:
    // Appends, after "User Created" when the name would take its id; false,
    // logged, when the table is full.
    bool Append(qor::gstring const& name);
};

// The manufacturer and product names of the built-in pixel-map layer type.
extern qor::gstring const PixelMapLayerManufacturer;
extern qor::gstring const PixelMapLayerProduct;

// "Library" below "Lumadex".
Os::Log::Context const& LibraryLogContext();

// Keeps this unit's registrations linked.
void LibraryLinkControl();

} // namespace Lumadex

XTTI_DECLARE(qor::vector<qor::gstring>);
XTTI_DECLARE(Lumadex::ManufacturerInfo);
