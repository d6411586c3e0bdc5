// The schedule over a small fixture library on disk (manufacturers
// "alpha" 1, "X" 2, "Zeta" 3 and "Acme" 4; five types, "X"'s only one in
// the attic, and a sixth of "Acme" in the attic) and a show in memory that
// knows "Acme" under another id: the lists, and fixtures added in one
// commit or not at all, the refusals in the order the request is read.

#include "lightinglayer/lumadex/basics/lumadex_kind.h"
#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_array.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "web/webZub/tests/PatchRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

namespace {

using Lumadex::Type;

// A show in memory whose store refuses commits while told to.
class RefusingShow : public testsupport::MemoryDatabase {
public:
    using MemoryDatabase::MemoryDatabase;
    // A refusal returns before the base class is reached, so the commit's changes are never stored
    // and the handler sees an ordinary refused result.
    Comm::StoreResult PersistCommit(Comm::SchemaObjectMap const& changes) override
    {
        if (refuse)
            return Comm::StoreResult::Refused("the test refuses");
        return MemoryDatabase::PersistCommit(changes);
    }
    // Atomic because the test flips it from its own thread while the engine may be running a
    // handler that commits.
    std::atomic<bool> refuse{false};
};

// A name's position in the table is the manufacturer's number: in the library's table below
// "alpha" sits at 1 and "Acme" at 4. The table comes from new and is not freed here; the caller
// hands it on.
Lumadex::ManufacturerInfo* Table(std::initializer_list<wchar_t const*> names)
{
    auto* table = new Lumadex::ManufacturerInfo;
    for (wchar_t const* name : names)
        table->manufacturers.push_back(name);
    return table;
}

// The product number, not the id a type is stored under, is what the requests call "id": the
// "Spot" stored under 10 is asked for as 7. The manufacturer is a position in the library's table.
Type* Made(unsigned short manufacturer, unsigned short product, wchar_t const* name, bool attic = false)
{
    auto* type = new Type;
    type->manuUid = manufacturer;
    type->prodUid = product;
    type->name = name;
    if (attic)
        type->Attic();
    return type;
}

// A body that owns one parameter. A type without a body can be listed but not copied into the
// show, which the refusal test relies on.
Lumadex::TypeBody* Owning(unsigned int parameter)
{
    auto* body = new Lumadex::TypeBody;
    body->ownedParamIds.push_back(parameter);
    return body;
}

// Each test gets a library written to disk and an empty show, both reached by the handlers through
// process-wide statics. SetUp fills those statics and the destructor clears them, so no test sees
// the show of the one before.
class ScheduleTest : public webzubtest::PatchRig {
protected:
    void SetUp() override
    {
        PatchRig::SetUp();
        std::string const path = m_scratch / "library";
        ASSERT_TRUE(testsupport::WriteLibrary(std::wstring(path.begin(), path.end()), [](Comm::EditSession& session) {
            // The objects refer to each other by id: the bodies of types 10 and 11 own parameter
            // 3, and that parameter names function 40. The ids given to AddUnder must agree with
            // these references.
            auto* dimmer = new Lumadex::Function(L"Dimmer", Lumadex::Kind::Intensity, 0, 0);
            Lumadex::Feature level;
            level.Set(L"Level", 0, 0);
            dimmer->features.push_back(level);
            auto* parameter = new Lumadex::Parameter;
            parameter->funcId = 40;
            using testsupport::AddUnder;
            // The chain stops at the first object that can't be added and its false fails the
            // assertion around it. Types 12 to 15 get no body on purpose: they are there for the
            // lists and for the failing copy.
            return AddUnder(session, ::Library::ArrayId, ::Library::ManufacturersId,
                            Table({L"none", L"alpha", L"X", L"Zeta", L"Acme"})) &&
                   AddUnder(session, Lumadex::Unit::ArrayId, 0, new Lumadex::Unit(L"Percent", L"%", 0, 100)) &&
                   AddUnder(session, Lumadex::Function::ArrayId, 40, dimmer) &&
                   AddUnder(session, Lumadex::Parameter::ArrayId, 3, parameter) &&
                   AddUnder(session, Type::ArrayId, 10, Made(4, 7, L"Spot")) &&
                   AddUnder(session, Lumadex::TypeBody::ArrayId, 10, Owning(3)) &&
                   AddUnder(session, Type::ArrayId, 11, Made(4, 8, L"Wash")) &&
                   AddUnder(session, Lumadex::TypeBody::ArrayId, 11, Owning(3)) &&
                   AddUnder(session, Type::ArrayId, 12, Made(1, 1, L"Par")) &&
                   AddUnder(session, Type::ArrayId, 13, Made(3, 2, L"Strobe")) &&
                   AddUnder(session, Type::ArrayId, 14, Made(2, 3, L"Old", true)) &&
                   AddUnder(session, Type::ArrayId, 15, Made(4, 9, L"Retired", true));
        }));
        // The path has to be set before Get, so that the library asked for is the one just
        // written.
        Lumadex::FixtureLibrary::SetPath(std::wstring(path.begin(), path.end()).c_str());
        ASSERT_TRUE(Lumadex::FixtureLibrary::Get());

        m_show->SetName(L"show");
        // The schemas, and the manufacturer table after them, go in before Initialize, and the
        // arrays are fetched only after it.
        for (unsigned int array : {11u, 12u, 13u, 14u, 15u, 33u, 36u, 40u, 47u}) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x10000);
            schema->SetSimpleIdMapper(0);
            m_show->RegisterSchema(schema);
        }
        // "Acme" is at position 1 here and at 4 in the library. A handler that carried the
        // library's number over unchanged would point past the end of this table of two.
        m_show->stored[::Library::ArrayId][::Library::ManufacturersId] =
            Comm::ObjectRef<Comm::Object>(Table({L"Other", L"Acme"}));
        ASSERT_TRUE(m_show->Initialize(::Task::NullProgress));
        Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_show.get()));
        // The fixture class keeps its array in a static, so it must point at this test's show and
        // be released again with it.
        Lumadex::Fixture::parray = m_show->GetArray(Lumadex::Fixture::ArrayId);
    }
    // The engine stops first so that no request can still use the statics being cleared. Leaving
    // that to a base class would be too late, since m_show is destroyed before any base destructor
    // runs.
    ~ScheduleTest() override
    {
        m_engine.stopIt();
        Lumadex::Fixture::parray = Comm::ArrayRef();
        Lumadex::Database::Clean();
    }

    std::string Add(std::string const& body) { return PostJson("/zub/schedule/addfixtures", body); }
    // The show's fixtures: user number by id, and the products of their types.
    std::vector<unsigned int> Numbers(unsigned short product)
    {
        std::vector<unsigned int> numbers;
        Comm::ObjectMap fixtures;
        m_show->GetArray(Lumadex::Fixture::ArrayId)->GetCache(fixtures);
        for (auto const& [id, object] : fixtures) {
            auto const* fixture = dynamic_cast<Lumadex::Fixture const*>(object.get());
            // With throw_off a missing type comes back as a null reference, which the test below
            // skips instead of ending in an exception.
            Comm::ConstObjectRef<Type> const type(
                m_show->GetArray(Type::ArrayId)->GetObject(fixture->typeId, throw_off));
            // Only the first user number is taken. The comparisons with Range depend on order, so
            // they also check that the numbers rise in the order the cache gives the fixtures.
            if (type && type->prodUid == product)
                numbers.push_back(fixture->userNum.at(0));
        }
        return numbers;
    }
    // Counts the show's copies of types, which reveals a second copy of a type that should have
    // been reused.
    std::size_t Types()
    {
        Comm::ObjectMap types;
        m_show->GetArray(Type::ArrayId)->GetCache(types);
        return types.size();
    }

    qor::counted_ref<RefusingShow> m_show{new RefusingShow(0, false)};
};

// Both ends are included: Range(1, 4) gives 1, 2, 3, 4.
std::vector<unsigned int> Range(unsigned int first, unsigned int last)
{
    std::vector<unsigned int> numbers;
    for (unsigned int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

TEST_F(ScheduleTest, TheListsNameEachManufacturerOnceAndTheTypesWithTheShowsCounts)
{
    // Capitals sort before small letters, so "alpha" comes last. "X" is absent because its only
    // type is in the attic, and "none" because no type uses position 0.
    EXPECT_EQ(Json("/zub/schedule/listmanufacturers", {}, {}, "GET"),
              R"({"list":[{"id":4,"mfr":"Acme"},{"id":3,"mfr":"Zeta"},{"id":1,"mfr":"alpha"}],"status":"ok"})");
    // "Retired", product 9, is left out for being in the attic. The counts are 0 because the show
    // is still empty.
    EXPECT_EQ(Json("/zub/schedule/listfixtures?manufacturer=4", {}, {}, "GET"),
              R"({"list":[{"count":0,"id":7,"name":"Spot"},{"count":0,"id":8,"name":"Wash"}],)"
              R"("manufacturer":4,"status":"ok"})");
    // A missing, unreadable, negative or zero manufacturer is no error: each is answered as
    // manufacturer 0 with an empty list.
    for (char const* query : {"", "?manufacturer=x", "?manufacturer=-1", "?manufacturer=0"})
        EXPECT_EQ(Json(std::string("/zub/schedule/listfixtures") + query, {}, {}, "GET"),
                  R"({"list":[],"manufacturer":0,"status":"ok"})")
            << query;
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":7,"count":3}]})"), R"({"status":"ok"})");
    // The same list with the manufacturer in a form body instead of the query; Spot's count now
    // shows the three fixtures just added.
    EXPECT_EQ(Json("/zub/schedule/listfixtures", "application/x-www-form-urlencoded", "manufacturer=4"),
              R"({"list":[{"count":3,"id":7,"name":"Spot"},{"count":0,"id":8,"name":"Wash"}],)"
              R"("manufacturer":4,"status":"ok"})");
}

// The count in a request is the total wanted, not the number to add: with four present, a count of
// 6 adds two.
TEST_F(ScheduleTest, FixturesAreAddedUpToTheCountInOneCommit)
{
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":7,"count":4}]})"), R"({"status":"ok"})");
    EXPECT_EQ(Numbers(7), Range(1, 4));
    EXPECT_EQ(Types(), 1u);
    // Asking for the total already there is refused, as the count must be strictly greater.
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":7,"count":4}]})"),
              R"({"error":"count must exceed current patch count","status":"fail"})");
    // More of a type the show holds take that type, numbered on.
    EXPECT_EQ(Add(R"({"manufacturer":"4","list":[{"id":"7","count":6}]})"), R"({"status":"ok"})");
    // The manufacturer and the id were sent as strings this time and were read like numbers.
    EXPECT_EQ(Numbers(7), Range(1, 6));
    EXPECT_EQ(Types(), 1u);
    // The same type twice in one request: the second counts what the first added.
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":8,"count":1},{"id":8,"count":3}]})"), R"({"status":"ok"})");
    // The first entry adds one and the second tops it up to three, so there are three Wash
    // fixtures and not four.
    EXPECT_EQ(Numbers(8), Range(1, 3));
    EXPECT_EQ(Types(), 2u);
}

TEST_F(ScheduleTest, AFailureLaterInTheListLeavesNothingOfTheRequest)
{
    ASSERT_EQ(Add(R"({"manufacturer":4,"list":[{"id":7,"count":4}]})"), R"({"status":"ok"})");
    // The first entry is valid on its own and would add two Wash fixtures; the unknown product 99
    // after it has to discard them, along with the copied type.
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":8,"count":2},{"id":99,"count":1}]})"),
              R"({"error":"bogus id and/or manufacturer","status":"fail"})");
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":8,"count":2},{"id":7,"count":2}]})"),
              R"({"error":"count must exceed current patch count","status":"fail"})");
    EXPECT_EQ(Numbers(7), Range(1, 4));
    EXPECT_TRUE(Numbers(8).empty());
    EXPECT_EQ(Types(), 1u);

    // This request passes every check and fails only when the store is asked to commit, the last
    // point at which something could be left behind.
    m_show->refuse = true;
    EXPECT_EQ(Add(R"({"manufacturer":4,"list":[{"id":8,"count":2}]})"), R"({"error":"commit failed","status":"fail"})");
    m_show->refuse = false;
    // Read through the array's cache, so the refused objects must be gone from memory too, not
    // just missing from the store.
    EXPECT_TRUE(Numbers(8).empty());
    EXPECT_EQ(Types(), 1u);
}

TEST_F(ScheduleTest, TheRefusalsComeInTheOrderTheRequestIsRead)
{
    // Many bodies lack several things at once, and the error shows which is looked for first:
    // manufacturer, list, id, then count. An empty list or a string counts as a missing list. The
    // size limit covers the whole request: 6000 and 4001 make 10001 and are refused, though each
    // alone is below 10000.
    struct Case {
        char const* body;
        char const* error;
    } const cases[] = {
        {R"({})", "manufacturer property missing"},
        {R"({"list":[]})", "manufacturer property missing"},
        {R"({"list":[{"id":7}]})", "manufacturer property missing"},
        {R"({"manufacturer":4})", "list property missing"},
        {R"({"manufacturer":4,"list":[]})", "list property missing"},
        {R"({"manufacturer":4,"list":"a"})", "list property missing"},
        {R"({"manufacturer":4,"list":[5]})", "id property missing"},
        {R"({"manufacturer":4,"list":[{"count":2}]})", "id property missing"},
        {R"({"manufacturer":4,"list":[{"id":7}]})", "count property missing"},
        {R"({"manufacturer":4,"list":[{"id":7,"count":0}]})", "count must exceed current patch count"},
        {R"({"manufacturer":4,"list":[{"id":7,"count":2},{"id":8}]})", "count property missing"},
        {R"({"manufacturer":4,"list":[{"id":8,"count":10001}]})", "count too large"},
        {R"({"manufacturer":4,"list":[{"id":8,"count":6000},{"id":7,"count":4001}]})", "count too large"},
        {R"({"manufacturer":2,"list":[{"id":4,"count":1}]})", "bogus id and/or manufacturer"},
        {R"({"manufacturer":9,"list":[{"id":7,"count":1}]})", "bogus id and/or manufacturer"},
        // A type in the attic is still found; this one has no body to copy.
        {R"({"manufacturer":2,"list":[{"id":3,"count":1}]})", "Lumadex::Type::Copy failed"},
        {R"({"manufacturer":)", "JSON parse failed"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Add(c.body), std::string(R"({"error":")") + c.error + R"(","status":"fail"})") << c.body;
    // The body lacks its list as well, yet the answer is about the content type: that is checked
    // before the body is read.
    EXPECT_EQ(Json("/zub/schedule/addfixtures", "text/plain", R"({"manufacturer":4})"),
              R"({"error":"please send me application/json","status":"fail"})");
    // Some refused requests began with a valid entry, so this also shows that none of them left a
    // type behind.
    EXPECT_EQ(Types(), 0u);
    EXPECT_TRUE(Numbers(7).empty());
}

} // namespace
