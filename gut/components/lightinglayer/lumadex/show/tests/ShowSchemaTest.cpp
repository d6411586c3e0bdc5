/*
 * Checks the schemas of the show's arrays against a table of literal values, so that a changed id,
 * name, archive size, id mapper or cache setting fails a test. Each row holds a pointer to a
 * GetSchema function together with the values its schema must report. The first test walks the
 * table and compares the values. The registration test puts the schemas into an in-memory database
 * and uses the same table to check that the database holds those very objects, with masters ahead
 * of the arrays that depend on them. The others look at the class of the public schema, two node
 * array ids, and that repeated calls share one schema.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/link/lumadex_link_array.h"
#include "lightinglayer/lumadex/library/lumadex_compound_type.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_preview_package_array.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/library/lumadex_user_kind_array.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"
#include "lightinglayer/lumadex/programming/lumadex_batch_array.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_group.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_macro.h"
#include "lightinglayer/lumadex/programming/lumadex_macro_step.h"
#include "lightinglayer/lumadex/programming/lumadex_palette.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_array.h"
#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "lightinglayer/lumadex/programming/lumadex_scene_body.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_conv_table.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_path.h"
#include "lightinglayer/lumadex/resources/lumadex_crossfade_table.h"
#include "lightinglayer/lumadex/resources/lumadex_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_curve.h"
#include "lightinglayer/lumadex/resources/lumadex_effect_table.h"
#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_public_schema.h"
#include "lightinglayer/lumadex/show/lumadex_report_query_array.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"
#include "lightinglayer/lumadex/show/lumadex_show_security_group.h"
#include "lightinglayer/lumadex/show/lumadex_show_user_array.h"
#include "lightinglayer/lumadex/show/lumadex_view_item.h"
#include "lightinglayer/lumadex/show/lumadex_zone.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Comm::Schema;
// Short names that keep the table readable. The tests also compare against them to decide what a
// row's mapperParam means.
constexpr auto Simple = Schema::SimpleIdMapper;
constexpr auto Delegated = Schema::DelegatedIdMapper;
constexpr auto NoMapper = Schema::NoIdMapper;

struct Row {
    // A pointer to the function and not the schema itself, so filling the table creates no schema
    // during static initialization. The call happens inside the tests, where a null result can be
    // reported.
    Comm::SchemaRef (*get)();
    unsigned int array;
    wchar_t const* name;
    unsigned int archiveSize;
    Schema::IdMapperType mapper;
    // The mapper decides the reading. For types, Simple with 0 means that dynamic ids start at 0;
    // for typebodies, Delegated with 12 means that array 12, types, is the master. With NoMapper
    // the value is not compared with anything.
    unsigned int mapperParam; // first dynamic id, or the master array
    bool cache;
};

// The show's arrays as the classes describe them, in registration order.
Row const rows[] = {
    {&Lumadex::LogicalNodeArray::GetSchema, 29, L"equipment_list", 0x10000, Simple, 0, true},
    {&Lumadex::PhysicalNodeArray::GetSchema, 30, L"physicalnodes", 0x10000, Simple, 0, true},
    {&Lumadex::GetSchema, 0, L"public_objects", 0xFFFFFFFB, NoMapper, 0, true},
    {&Security::GetSchema, 32, L"security_objects", 0xFFFFFFFB, NoMapper, 0, true},
    {&Library::GetSchema, 33, L"library_objects", 0xFFFFFFFB, NoMapper, 0, true},
    {&Lumadex::Type::GetSchema, 12, L"types", 0x10000, Simple, 0, true},
    {&Lumadex::TypeBody::GetSchema, 36, L"typebodies", 0x10000, Delegated, 12, false},
    {&Lumadex::MetaType::GetSchema, 40, L"metatypes", 0xFFFFFFFB, Delegated, 12, false},
    {&Lumadex::Fixture::GetSchema, 13, L"fixtures", 0x4000000, Simple, 0, true},
    {&Lumadex::Function::GetSchema, 11, L"functions", 0xFFFFFFFB, NoMapper, 0, true},
    {&Lumadex::Parameter::GetSchema, 15, L"parameters", 0x80000000, Simple, 0, false},
    {&Lumadex::Unit::GetSchema, 14, L"units", 0x100, Simple, 0, true},
    {&Lumadex::UserKindArray::GetSchema, 43, L"user_kind_array", 0xFFFF, Simple, 8, true},
    {&Lumadex::LinkArray::GetSchema, 44, L"link_array", 0xFFFF, Simple, 1, true},
    {&Lumadex::ConvTable::GetSchema, 18, L"convtables", 0x10000, Delegated, 17, true},
    {&Lumadex::ConvCurve::GetSchema, 17, L"convcurves", 0x10000, Simple, 2, true},
    {&Lumadex::Curve::GetSchema, 16, L"curves", 0x10000, Simple, 0, true},
    {&Lumadex::CrossfadeTable::GetSchema, 20, L"crossfadetables", 64, Delegated, 19, true},
    {&Lumadex::EffectTable::GetSchema, 22, L"effecttables", 0x10000, Delegated, 21, true},
    {&Lumadex::CrossfadePath::GetSchema, 19, L"crossfadepaths", 64, Simple, 11, true},
    {&Lumadex::EffectCurve::GetSchema, 21, L"effectcurves", 0x10000, Simple, 13, true},
    {&Lumadex::ViewItem::GetSchema, 7, L"viewitems", 0x1000, Simple, 7, true},
    {&Lumadex::Palette::GetSchema, 4, L"palettes", 0x10000, Simple, 7, true},
    {&Lumadex::PaletteBody::GetSchema, 24, L"palettebodies", 0x10000, Delegated, 4, true},
    {&Lumadex::Scene::GetSchema, 5, L"scenes", 0x10000, Simple, 3, true},
    {&Lumadex::SceneBody::GetSchema, 25, L"scenebodies", 0x10000, Delegated, 5, false},
    {&Lumadex::Group::GetSchema, 6, L"groups", 0x1000, Simple, 1, true},
    {&Lumadex::GroupBody::GetSchema, 26, L"groupbodies", 0x1000, Delegated, 6, true},
    {&Lumadex::Page::GetSchema, 8, L"pages", 0x10000, Simple, 2, true},
    {&Lumadex::Cue::GetSchema, 3, L"cues", 0x10000, Simple, 1, true},
    {&Lumadex::CueBody::GetSchema, 23, L"cuebodies", 0x10000, Delegated, 3, false},
    {&Lumadex::Cuelist::GetSchema, 2, L"cuelists", 0x10000, Simple, 1, true},
    {&Lumadex::MacroStep::GetSchema, 41, L"macrosteps", 0x10000, Simple, 0, true},
    {&Lumadex::Macro::GetSchema, 42, L"macros", 0x10000, Simple, 1, true},
    {&Lumadex::ShowUserArray::GetSchema, 9, L"showusers", 0x10000, Simple, 5, true},
    {&Lumadex::ShowSecurityGroup::GetSchema, 28, L"showsecuritygroups", 0x10000, Simple, 11, true},
    {&Lumadex::Zone::GetSchema, 10, L"zones", 0x100, Simple, 10, true},
    {&Lumadex::MasterDescriptor::GetSchema, 31, L"masterdescriptors", 0x10000, Simple, 7, true},
    {&Lumadex::Preferences::GetSchema, 35, L"preferences", 0xFFFFFFFB, Delegated, 9, true},
    {&Lumadex::PreferencesBody::GetSchema, 39, L"preferencesbodies", 0xFFFFFFFB, Delegated, 35, false},
    {&Lumadex::FileEntryArray::GetSchema, 46, L"FileEntry", 0xFFFFFFFB, Simple, 1, false},
    {&Lumadex::FileContentArray::GetSchema, 45, L"FileContent", 0xFFFFFFFB, Simple, 2, false},
    {&Lumadex::PreviewPackageArray::GetSchema, 47, L"PreviewPackage", 0xFFFFFFFB, Simple, 1, true},
    {&Lumadex::ReportQueryArray::GetSchema, 48, L"report_query", 0xFFFFFFFB, Simple, 1, false},
    {&Lumadex::PlotArray::GetSchema, 49, L"plot_array", 0xFFFF, Simple, 1, true},
    {&Lumadex::Directory::GetSchema, 1, L"directories", 0xFFFFFFFB, NoMapper, 0, true},
    {&Lumadex::CompoundType::GetSchema, 50, L"compound_types", 0x10000, Simple, 0, true},
    {&Lumadex::BatchArray::GetSchema, 51, L"batches", 0x10000, Simple, 1, true},
};

// A new array needs a row here, and the totals of 48 and the lists of unused ids in this and the
// registration test must follow.
TEST(ShowSchemaTest, EverySchemaMatchesItsRow)
{
    std::set<unsigned int> arrays;
    for (Row const& row : rows) {
        Comm::SchemaRef const schema = row.get();
        // ASSERT and not EXPECT, because the following lines dereference the schema. A null one
        // ends the test here, with the array's id in the message.
        ASSERT_TRUE(schema) << row.array;
        EXPECT_EQ(schema->GetId(), row.array);
        // Wrapping the name in a std::wstring makes this a comparison of text. Two bare wide
        // pointers would be compared by address.
        EXPECT_EQ(std::wstring(schema->GetName().c_str()), row.name) << row.array;
        EXPECT_EQ(schema->GetArchiveSize(), row.archiveSize) << row.array;
        EXPECT_EQ(schema->GetIdMapperType(), row.mapper) << row.array;
        // The first dynamic id is compared for simple mappers alone: cues, for example, must
        // report 1. In a delegated row the same field is a master's id, such as 3 for cuebodies,
        // and would be wrong here.
        if (row.mapper == Simple) {
            EXPECT_EQ(schema->GetFirstDynamicId(), row.mapperParam) << row.array;
        }
        if (row.mapper == Delegated) {
            EXPECT_EQ(schema->GetMasterId(), row.mapperParam) << row.array;
        }
        EXPECT_EQ(schema->GetCacheOnSync(), row.cache) << row.array;
        // The insert reports false when the id is already in the set, so two rows with the same
        // array id fail at the second one.
        EXPECT_TRUE(arrays.insert(row.array).second) << row.array;
    }
    // Ids run from 0 to 51, which is 52 numbers, and 27, 34, 37 and 38 are not in use, leaving 48.
    // The loop below also asks for 52, the first id past the end, where the lookup has to give
    // null.
    EXPECT_EQ(arrays.size(), 48u);
    for (unsigned int unused : {27u, 34u, 37u, 38u, 52u})
        EXPECT_EQ(Lumadex::FindShowSchemaRow(unused), nullptr) << unused;
}

// The node, public-object and library schemas make the arrays and keep
// them where their models need them.
TEST(ShowSchemaTest, TheSchemasOfTheirOwnClassesAreThoseOfTheirArrays)
{
    // The public objects need their own schema class, and a general schema with the right id would
    // pass the row test. The cast gives null for any other class. The temporary reference keeps
    // the schema alive until the comparison is done.
    EXPECT_NE(dynamic_cast<Lumadex::LumadexSchema const*>(Lumadex::GetSchema().get()), nullptr);
    EXPECT_EQ(Lumadex::PhysicalNodeArray::GetSchema()->GetId(), 30u);
    EXPECT_EQ(Lumadex::LogicalNodeArray::GetSchema()->GetId(), 29u);
}

TEST(ShowSchemaTest, RegistrationDescribesExactlyTheShowsArraysOnceEach)
{
    qor::counted_ref<Comm::Database> const database(new testsupport::MemoryDatabase(0, false));
    // Registers twice in the same database. The second round must succeed as well and still find
    // 48 schemas, not 96, so repeating the registration adds nothing.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(Lumadex::RegisterShowSchema(database));
        Comm::SchemaManager::SchemaList const registered = database->GetSchema();
        // Checks the number before the contents. Together with the lookup of each row below, it
        // leaves no room for a schema that the table does not know.
        ASSERT_EQ(registered.size(), std::size(rows));
        for (Row const& row : rows) {
            // Compares addresses, not values: the database must hold the very object that the
            // class hands out, and an equal copy would fail.
            EXPECT_EQ(database->GetSchema(row.array).get(), row.get().get()) << row.array;
        }
        // Filled while the list is walked, so at any point it holds just the ids that came
        // earlier. That turns a simple lookup into a check of the order.
        std::set<unsigned int> ids;
        for (Comm::SchemaRef const& schema : registered) {
            // Every master comes before the arrays that share its id mapper.
            if (schema->GetIdMapperType() == Delegated) {
                // For preferencesbodies (39) the master is preferences (35), whose own master is
                // showusers (9), so the list must bring 9, 35 and 39 in that order. The order of
                // the table is not used: it names convtables (18) before its master convcurves
                // (17), while the database's list must have 17 first.
                EXPECT_EQ(ids.count(schema->GetMasterId()), 1u) << schema->GetId();
            }
            // Added after the check, so an array that named itself as its master would not pass.
            ids.insert(schema->GetId());
        }
        // The list has 48 entries, and 48 different ids among them mean that no array was
        // registered twice.
        EXPECT_EQ(ids.size(), 48u);
        for (unsigned int unused : {27u, 34u, 37u, 38u, 52u, 53u})
            EXPECT_EQ(ids.count(unused), 0u) << unused;
    }
}

TEST(ShowSchemaTest, EachArrayHasOneSchemaInTheProcess)
{
    // Both references live until the comparison is over. If a call made a new schema each time,
    // the two would exist side by side and could not share an address.
    for (Row const& row : rows)
        EXPECT_EQ(row.get().get(), row.get().get()) << row.array;
    // MakeShowSchema builds a separate object, here for array 3, the cues. Code that relies on the
    // shared schema, as the address check after registration does, must go through GetSchema.
    EXPECT_NE(Lumadex::MakeShowSchema(3).get(), Lumadex::Cue::GetSchema().get());
}

} // namespace
