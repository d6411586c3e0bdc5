/*
 * Checks the settings of a schema and the order in which the manager keeps its schemas. The order
 * is compared as a text of ids, and reference counts show whether the manager has let go of a
 * schema it replaced or removed.
 */
#include "system/comm/schema/comm_schema.h"
#include "system/comm/schema/comm_schema_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Comm::Schema;
using Comm::SchemaManager;
using Comm::SchemaRef;

std::string Ids(SchemaManager const& manager)
{
    std::string ids;
    // GetSchema returns a copy of the list, which the loop keeps alive until it ends. The copy's
    // extra counts are gone once Ids returns, so they don't disturb the count checks.
    for (SchemaRef const& schema : manager.GetSchema()) {
        if (!ids.empty())
            ids += ' ';
        ids += std::to_string(schema->GetId());
    }
    return ids;
}

SchemaRef Delegating(unsigned int id, unsigned int master)
{
    SchemaRef schema(new Schema(id, L"delegating"));
    schema->SetDelegatedIdMapper(master);
    return schema;
}

TEST(SchemaTest, DefaultsAndTheIdMapperSettings)
{
    Schema const blank;
    EXPECT_EQ(blank.GetId(), 0xFFFFFFFFu);
    EXPECT_TRUE(blank.GetName().empty());
    EXPECT_TRUE(blank.GetCacheOnSync());
    EXPECT_EQ(blank.GetArchiveSize(), 0xFFFFFFFBu);
    EXPECT_EQ(blank.GetIdMapperType(), Schema::NoIdMapper);
    EXPECT_EQ(blank.GetFirstDynamicId(), 0xFFFFFFFFu);
    EXPECT_EQ(blank.GetMasterId(), 0xFFFFFFFFu);

    struct Case {
        char const* name;
        void (*set)(Schema&);
        unsigned int archiveSize;
        Schema::IdMapperType type;
        unsigned int firstDynamicId;
        unsigned int masterId;
    };
    // The order of the calls matters for the archive size: SetNoIdMapper puts a size of 8192 back
    // to the default, while a size set after it stays. The other two setters leave the size alone
    // but clear what the earlier mapper had set, so master 6 is gone after the switch to a simple
    // mapper.
    Case const cases[] = {
        {"a size, then none",
         [](Schema& s) {
             s.SetArchiveSize(8192);
             s.SetNoIdMapper();
         },
         0xFFFFFFFB, Schema::NoIdMapper, 0xFFFFFFFB, 0xFFFFFFFF},
        {"none, then a size",
         [](Schema& s) {
             s.SetNoIdMapper();
             s.SetArchiveSize(8192);
         },
         8192, Schema::NoIdMapper, 0xFFFFFFFB, 0xFFFFFFFF},
        {"delegated, then simple",
         [](Schema& s) {
             s.SetDelegatedIdMapper(6);
             s.SetSimpleIdMapper(1);
         },
         0xFFFFFFFB, Schema::SimpleIdMapper, 1, 0xFFFFFFFF},
        {"a size, then delegated",
         [](Schema& s) {
             s.SetArchiveSize(100);
             s.SetDelegatedIdMapper(6);
         },
         100, Schema::DelegatedIdMapper, 0xFFFFFFFF, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Schema s(17, L"Cues");
        c.set(s);
        EXPECT_EQ(s.GetArchiveSize(), c.archiveSize);
        EXPECT_EQ(s.GetIdMapperType(), c.type);
        EXPECT_EQ(s.GetFirstDynamicId(), c.firstDynamicId);
        EXPECT_EQ(s.GetMasterId(), c.masterId);
    }

    // Only the id counts: a different name leaves the schemas equal, and the same name doesn't
    // make them so.
    EXPECT_TRUE(Schema(17, L"Cues") == Schema(17, L"Cue lists"));
    EXPECT_FALSE(Schema(17, L"Cues") == Schema(18, L"Cues"));
}

TEST(SchemaTest, AMasterComesBeforeTheSchemasThatDelegateToIt)
{
    struct Case {
        char const* name;
        std::vector<SchemaRef> added;
        std::string order;
    };
    // The master moves only as far forward as it must: 5 doesn't delegate to 2 and stays in front,
    // giving "5 2 17". A master registered first is already in place, and the schema that
    // delegates to it is simply appended.
    Case const cases[] = {
        {"master last", {Delegating(17, 2), SchemaRef(new Schema(2, L"master"))}, "2 17"},
        {"master first", {SchemaRef(new Schema(2, L"master")), Delegating(17, 2)}, "2 17"},
        {"another before",
         {SchemaRef(new Schema(5, L"other")), Delegating(17, 2), SchemaRef(new Schema(2, L"master"))},
         "5 2 17"},
        {"two delegating", {Delegating(17, 2), Delegating(18, 2), SchemaRef(new Schema(2, L"master"))}, "2 17 18"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SchemaManager manager;
        for (SchemaRef const& schema : c.added)
            EXPECT_TRUE(manager.AddSchema(schema));
        EXPECT_EQ(Ids(manager), c.order);
    }
}

TEST(SchemaTest, ASchemaOfAHeldIdReplacesItInItsPlace)
{
    SchemaManager manager;
    SchemaRef first(new Schema(17, L"first"));
    manager.AddSchema(SchemaRef(new Schema(3, L"three")));
    manager.AddSchema(first);
    manager.AddSchema(SchemaRef(new Schema(20, L"twenty")));
    // Adding the same schema again must not add a second entry: its count stays at 2, one for the
    // local reference and one for the list.
    manager.AddSchema(first);
    EXPECT_EQ(Ids(manager), "3 17 20");
    EXPECT_EQ(first->_refcount(), 2u);

    SchemaRef second(new Schema(17, L"second"));
    manager.AddSchema(second);
    EXPECT_EQ(Ids(manager), "3 17 20");
    // Compares the objects themselves, since the order of ids looks the same whether or not the
    // entry was replaced.
    EXPECT_EQ(manager.GetSchema(17).get(), second.get());
    // The list dropped its reference when the entry was replaced, so only the local one remains.
    EXPECT_EQ(first->_refcount(), 1u);

    EXPECT_FALSE(manager.RemoveSchema(99));
    EXPECT_FALSE(manager.GetSchema(99));
    EXPECT_EQ(Ids(manager), "3 17 20");
    EXPECT_TRUE(manager.RemoveSchema(17));
    EXPECT_EQ(Ids(manager), "3 20");
    EXPECT_EQ(second->_refcount(), 1u);
}

} // namespace
