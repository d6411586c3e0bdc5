/*
 * Checks how a fixture type is copied from a library database into the edit session of a show,
 * together with its definition, its body and the parameters and functions it needs. Most tests
 * fill a library and a show in memory, open both, call Type::Copy and then read the result from
 * the session, where nothing has been committed yet. Manufacturers are numbers that count only
 * within their own database's name table, so the copy has to translate them by name. A failed copy
 * must return no id, report the cause and leave the session as it was. The last test runs against
 * databases on disk and commits.
 */
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_meta_type.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/show/lumadex_show_schema.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"
#include "system/comm/database/comm_array_iterator.h"
#include "testsupport/lumadex/LibraryCopy.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using Lumadex::Function;
using Lumadex::Kind;
using Lumadex::ManufacturerInfo;
using Lumadex::MetaType;
using Lumadex::Parameter;
using Lumadex::Type;
using Lumadex::TypeBody;
using Lumadex::Unit;
using Calls = std::vector<std::string>;

// What Type::Copy returns in place of an id when it fails.
constexpr unsigned int failed = 0xFFFFFFFF;
constexpr unsigned int spot = 5;

// Builds a manufacturer table, in which a name's position is its number: the first name is 0.
ManufacturerInfo* Table(std::vector<std::wstring> const& names)
{
    auto* table = new ManufacturerInfo;
    for (std::wstring const& name : names)
        table->manufacturers.push_back(name.c_str());
    return table;
}

Type* Made(unsigned short manufacturer, unsigned short product, wchar_t const* name = L"Spot")
{
    auto* type = new Type;
    type->manuUid = manufacturer;
    type->prodUid = product;
    type->name = name;
    return type;
}

// Makes a body that lists these parameters in the given order. The accessory flag is set so that a
// copy can be told from a newly made body.
TypeBody* Owning(std::initializer_list<unsigned int> parameters)
{
    auto* body = new TypeBody;
    for (unsigned int id : parameters)
        body->ownedParamIds.push_back(id);
    body->isAccessory = true;
    return body;
}

// Sets up a library with one complete type and a show with a different manufacturer table. Tests
// add their own objects first and then open the databases.
class TypeCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Robe has number 3 in the library, while the show has it in lower case at number 7, so a
        // copy that took the number over unchanged would name another manufacturer.
        m_copy.InLibrary(Library::ArrayId, Library::ManufacturersId, Table({L"Acme", L"Zub", L"Lumen", L"Robe"}));
        m_copy.InShow(Library::ArrayId, Library::ManufacturersId,
                      Table({L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"robe"}));
        m_copy.InLibrary(Function::ArrayId, 12, new Function(L"Dimmer", Kind::Intensity, 0, 1));
        m_copy.InLibrary(Function::ArrayId, 13, new Function(L"Pan", Kind::Position, 0, 1));
        // Parameter 20 gets function 12 and parameter 21 gets function 13, which lets a copied
        // parameter be recognised by its function whatever its new id.
        for (unsigned int id : {20u, 21u}) {
            auto* parameter = new Parameter;
            parameter->funcId = id - 8;
            m_copy.InLibrary(Parameter::ArrayId, id, parameter);
        }
        m_copy.InLibrary(Type::ArrayId, spot, Made(3, 42));
        // Listed against the order of the ids, so that a copy which sorted the parameters would
        // show.
        m_copy.InLibrary(TypeBody::ArrayId, spot, Owning({21, 20}));
        auto* definition = new MetaType;
        // The definition has manufacturer and product numbers of its own, which the copy has to
        // translate as well as those of the type.
        definition->manuId = 3;
        definition->productId = 42;
        definition->name = L"Spot definition";
        m_copy.InLibrary(MetaType::ArrayId, spot, definition);
    }
    unsigned int Copy(unsigned int id, bool newProduct = false)
    {
        return Type::Copy(id, m_copy.Library(), m_copy.Show(), newProduct, m_progress);
    }
    // Reads from the session, so it sees objects that aren't committed. The reference is empty
    // when the copy made no such object.
    template <class T>
    Comm::ConstObjectRef<T> Copied(unsigned int id) const
    {
        return m_copy.InSession<T>(T::ArrayId, id);
    }

    testsupport::LibraryCopy m_copy;
    testsupport::RecordingProgress m_progress;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(TypeCopyTest, TheTypeItsDefinitionAndItsBodyStandUnderOneNewId)
{
    m_copy.Open();
    unsigned int const id = Copy(spot);
    ASSERT_NE(id, failed);
    // The show's table names the manufacturer at 7, letter case aside.
    EXPECT_EQ(Copied<Type>(id)->manuUid, 7);
    EXPECT_EQ(Copied<Type>(id)->prodUid, 42);
    // Type, definition and body are all looked up with the one returned id.
    EXPECT_EQ(Copied<MetaType>(id)->manuId, 7u);
    EXPECT_EQ(Copied<MetaType>(id)->productId, 42u);
    EXPECT_EQ(Copied<MetaType>(id)->name, L"Spot definition");
    Comm::ConstObjectRef<TypeBody> const body = Copied<TypeBody>(id);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->isAccessory);
    ASSERT_EQ(body->ownedParamIds.size(), 2u);
    // New parameters, in the library body's order.
    EXPECT_EQ(Copied<Parameter>(body->ownedParamIds[0])->funcId, 13u);
    EXPECT_EQ(Copied<Parameter>(body->ownedParamIds[1])->funcId, 12u);
    // The function is found under its library id, unlike the parameters, which are reached through
    // the ids in the new body.
    EXPECT_TRUE(Copied<Function>(12));
    Calls const calls = m_progress.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "text 0 Copying type Spot");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "move 1"), 3);
    // Progress texts that begin with \"text 2\" carry error reports, as the failure test shows, so
    // a successful copy must have none. rfind with position 0 tests for a prefix.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](std::string const& c) { return c.rfind("text 2", 0) == 0; }),
              0);
}

TEST_F(TypeCopyTest, TheManufacturerAndTheUsersProductIds)
{
    // Manufacturer 1 is Zub in the library's table, a name the show doesn't have.
    m_copy.InLibrary(Type::ArrayId, 6, Made(1, 9));
    m_copy.InLibrary(TypeBody::ArrayId, 6, Owning({20}));
    m_copy.InLibrary(Type::ArrayId, 7, Made(ManufacturerInfo::UserId, 9));
    m_copy.InLibrary(TypeBody::ArrayId, 7, Owning({20}));
    // These two types occupy the user product ids 0 and 1 in the show before any copy is made.
    m_copy.InShow(Type::ArrayId, 30, Made(ManufacturerInfo::UserId, 0));
    m_copy.InShow(Type::ArrayId, 31, Made(ManufacturerInfo::UserId, 1));
    m_copy.Open();

    // A name the show lacks is appended to its table.
    unsigned int const zub = Copy(6);
    ASSERT_NE(zub, failed);
    // The show's eight names are numbered 0 to 7, so the appended one gets 8.
    EXPECT_EQ(Copied<Type>(zub)->manuUid, 8);
    EXPECT_EQ(ManufacturerInfo::GetName(m_copy.Show(), 8), L"Zub");
    // No definition in the library: none in the show, and no message.
    EXPECT_FALSE(Copied<MetaType>(zub));

    // The order matters: the copy that keeps product id 9 comes first, so that 9 is already taken
    // when the second copy looks for a new one.
    unsigned int const kept = Copy(7, false);
    unsigned int const renewed = Copy(7, true);
    ASSERT_NE(kept, failed);
    ASSERT_NE(renewed, failed);
    // The user's manufacturer id is the same in both databases and is not looked up by name.
    EXPECT_EQ(Copied<Type>(kept)->manuUid, ManufacturerInfo::UserId);
    EXPECT_EQ(Copied<Type>(kept)->prodUid, 9);
    // 0 and 1 are the show's, 9 the copy's just made.
    EXPECT_EQ(Copied<Type>(renewed)->prodUid, 2);
    for (std::string const& call : m_progress.Calls())
        EXPECT_NE(call.rfind("text 2", 0), 0u) << call;
}

TEST_F(TypeCopyTest, ATypeWithoutParametersCopiesWithAnEmptyBody)
{
    // A body that lists no parameters is a valid source, unlike a missing body, which makes the
    // copy fail.
    m_copy.InLibrary(Type::ArrayId, 6, Made(0, 1, L"Hazer"));
    m_copy.InLibrary(TypeBody::ArrayId, 6, Owning({}));
    m_copy.Open();
    unsigned int const id = Copy(6);
    ASSERT_NE(id, failed);
    ASSERT_TRUE(Copied<TypeBody>(id));
    EXPECT_TRUE(Copied<TypeBody>(id)->ownedParamIds.empty());
}

TEST_F(TypeCopyTest, FailuresReturnNoIdWithTheirReport)
{
    // Each of these types lacks something at a different point: type 6 has no body, type 8 has a
    // good parameter before a missing one, and type 9 names a preview package that isn't there.
    m_copy.InLibrary(Type::ArrayId, 6, Made(0, 1, L"No body"));
    m_copy.InLibrary(Type::ArrayId, 8, Made(0, 1, L"Bad parameter"));
    m_copy.InLibrary(TypeBody::ArrayId, 8, Owning({20, 99}));
    m_copy.InLibrary(Type::ArrayId, 9, Made(0, 1, L"Previewed"));
    auto* previewed = Owning({});
    previewed->m_previewPackageId = 3;
    m_copy.InLibrary(TypeBody::ArrayId, 9, previewed);
    m_copy.Open();
    struct Case {
        char const* what;
        unsigned int id;
        std::string report;
    };
    Case const cases[] = {
        {"no type", 77, "Type object for ID 77 not found in source database library"},
        {"no body", 6, "TypeBody object for ID 6 not found in source database library"},
        {"a missing parameter", 8, "Parameter object for ID 99 not found in source database library"},
        {"a missing preview package", 9, "PreviewPackage object for ID 3 not found in source database library"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the last call recorded belongs to this copy.
        m_progress.Clear();
        EXPECT_EQ(Copy(c.id), failed);
        Calls const calls = m_progress.Calls();
        ASSERT_FALSE(calls.empty());
        // The report is the last thing sent to the progress, and the same text appears in the
        // error log exactly once.
        EXPECT_EQ(calls.back(), "text 2 " + c.report);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.report), 1u);
        // Nothing stays in the session, whatever the copy added before the failure.
        for (unsigned int array :
             {Type::ArrayId, TypeBody::ArrayId, MetaType::ArrayId, Parameter::ArrayId, Function::ArrayId})
            EXPECT_EQ(m_copy.Edits(array), 0u) << "array " << array;
    }

    m_progress.Clear();
    // The type copied here succeeds in other tests, so the failure comes from the cancellation
    // alone. The copy stops before it sends even its first progress text.
    m_progress.SetCancelled(true);
    EXPECT_EQ(Copy(spot), failed);
    EXPECT_TRUE(m_progress.Calls().empty());
}

TEST_F(TypeCopyTest, AFailedCopyLeavesTheSessionAsTheCopyFoundIt)
{
    // A type of a manufacturer the show lacks, whose second parameter is
    // missing: its manufacturer's name, the type, its definition, its first
    // parameter and that parameter's function are added before it fails.
    m_copy.InLibrary(Type::ArrayId, 8, Made(1, 7, L"Bad parameter"));
    // The good parameter comes before the missing one, so there is something to take back when the
    // failure occurs.
    m_copy.InLibrary(TypeBody::ArrayId, 8, Owning({21, 99}));
    auto* definition = new MetaType;
    definition->manuId = 1;
    definition->name = L"Bad definition";
    m_copy.InLibrary(MetaType::ArrayId, 8, definition);
    m_copy.Open();
    // An earlier copy in the same session, which the failure must leave whole.
    unsigned int const first = Copy(spot);
    ASSERT_NE(first, failed);
    // Edits are counted for each array after the first copy, so the comparison below covers what
    // the failed copy added and also what it must not take away. The Library array is included for
    // the manufacturer table.
    std::map<unsigned int, std::size_t> before;
    for (unsigned int array :
         {Type::ArrayId, TypeBody::ArrayId, MetaType::ArrayId, Parameter::ArrayId, Function::ArrayId, Library::ArrayId})
        before[array] = m_copy.Edits(array);
    Comm::ConstObjectRef<ManufacturerInfo> const table =
        m_copy.InSession<ManufacturerInfo>(Library::ArrayId, Library::ManufacturersId);
    ASSERT_TRUE(table);
    // The names are copied out, so the comparison doesn't depend on whether the table object is
    // later changed or replaced.
    std::vector<qor::gstring> const names(table->manufacturers.begin(), table->manufacturers.end());
    // The failed type's manufacturer is one the show's table lacks.
    ASSERT_EQ(std::find(names.begin(), names.end(), qor::gstring(L"Zub")), names.end());

    EXPECT_EQ(Copy(8), failed);

    for (auto const& [array, edits] : before)
        EXPECT_EQ(m_copy.Edits(array), edits) << "array " << array;
    Comm::ConstObjectRef<ManufacturerInfo> const after =
        m_copy.InSession<ManufacturerInfo>(Library::ArrayId, Library::ManufacturersId);
    ASSERT_TRUE(after);
    // Compares names and order. An edit count alone would miss a name left behind in a table that
    // the session already held.
    EXPECT_EQ(std::vector<qor::gstring>(after->manufacturers.begin(), after->manufacturers.end()), names);
    EXPECT_TRUE(Copied<Type>(first));
    EXPECT_TRUE(Copied<TypeBody>(first));
    EXPECT_TRUE(Copied<MetaType>(first));

    // A copy that succeeds afterwards keeps what it added.
    unsigned int const again = Copy(spot);
    ASSERT_NE(again, failed);
    // Exactly one more type than after the first copy: the failed attempt in between left no
    // entry, and the undo doesn't reach this later copy.
    EXPECT_EQ(m_copy.Edits(Type::ArrayId), before[Type::ArrayId] + 1);
    EXPECT_TRUE(Copied<TypeBody>(again));
}

// From the process's fixture library into a show on disk, committed.
TEST(TypeCopyIntoShowTest, ACopiedTypeCommitsIntoAServedShow)
{
    // Uses a show that is served from disk, so what the test reads at the end has passed through a
    // commit.
    testsupport::ShowServer show;
    // The schema is registered before the show is opened.
    ASSERT_TRUE(Lumadex::RegisterShowSchema(qor::counted_ref<Comm::Database>(&show.Server())));
    ASSERT_TRUE(show.Open());
    std::string const path = show.Dir() / "library";
    // The callback fills the library in one session. The chained && stops at the first object that
    // can't be added, and the result then fails the assertion.
    ASSERT_TRUE(testsupport::WriteLibrary(std::wstring(path.begin(), path.end()), [](Comm::EditSession& session) {
        auto* gobo = new Function(L"Gobo", Kind::Beam, 0, 0);
        Lumadex::Feature open;
        open.Set(L"Open", 0, 0);
        gobo->features.push_back(open);
        auto* parameter = new Parameter;
        // The objects form a chain: type 5 has body 5, which owns parameter 3, which serves
        // function 40.
        parameter->funcId = 40;
        return testsupport::AddUnder(session, Library::ArrayId, Library::ManufacturersId, Table({L"Acme"})) &&
               testsupport::AddUnder(session, Unit::ArrayId, 0, new Unit(L"Percent", L"%", 0, 100)) &&
               testsupport::AddUnder(session, Function::ArrayId, 40, gobo) &&
               testsupport::AddUnder(session, Parameter::ArrayId, 3, parameter) &&
               testsupport::AddUnder(session, Type::ArrayId, 5, Made(0, 1)) &&
               testsupport::AddUnder(session, TypeBody::ArrayId, 5, Owning({3}));
    }));
    // The path has to be set before Get, which gives the process's library as a server.
    Lumadex::FixtureLibrary::SetPath(std::wstring(path.begin(), path.end()).c_str());
    Comm::ServerRef const library = Lumadex::FixtureLibrary::Get();
    ASSERT_TRUE(library);
    Comm::ConstIterator<Type> type(library->GetArray(Type::ArrayId));
    // The type is found by iterating, and the copy takes its id from the iterator instead of
    // assuming the 5 it was stored under.
    ASSERT_TRUE(type.next(Comm::ObjectIsType<Type>(), throw_off));

    // Declared outside the session's block because the committed objects are looked up with it
    // afterwards.
    unsigned int id = failed;
    {
        // The copy needs an open session on the show. The block closes it after the commit, before
        // the results are read.
        Comm::EditControl session(show.Server());
        id = Type::Copy(type.GetId(), *library, show.Server(), false, Task::NullProgress);
        ASSERT_NE(id, failed);
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    // Reads the show's own arrays, not the session, and follows the committed links from body to
    // parameter to function. A link that still held a library id without an object in the show
    // would break the chain.
    Comm::ConstObjectRef<TypeBody> const body(show.Array(TypeBody::ArrayId)->GetObject(id, throw_off));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->ownedParamIds.size(), 1u);
    Comm::ConstObjectRef<Parameter> const parameter(
        show.Array(Parameter::ArrayId)->GetObject(body->ownedParamIds[0], throw_off));
    ASSERT_TRUE(parameter);
    Comm::ConstObjectRef<Function> const function(
        show.Array(Function::ArrayId)->GetObject(parameter->funcId, throw_off));
    ASSERT_TRUE(function);
    EXPECT_EQ(function->name, L"Gobo");
    // The manufacturer is resolved through the show's table with the copied type's number, so the
    // name must have been committed along with the type.
    EXPECT_EQ(
        ManufacturerInfo::GetName(
            show.Server(), Comm::ConstObjectRef<Type>(show.Array(Type::ArrayId)->GetObject(id, throw_off))->manuUid),
        L"Acme");
}

} // namespace
