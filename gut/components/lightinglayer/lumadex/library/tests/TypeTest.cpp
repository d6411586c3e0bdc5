/*
 * Checks a fixture type record from three sides: its defaults and stored forms, the search for a
 * free user product id, and the initialisation of the type array's schema. One filled object goes
 * through the binary and the text archive and is compared field by field. The id searches run on a
 * library server made for the test, which holds the types the test adds to it. The schema tests
 * open a show server whose initialisation stays off unless the test turns it on before opening.
 */
#include "lightinglayer/lumadex/library/lumadex_type.h"

#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/comm/store/comm_datastore_file.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_id_mapper_manager.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::ManufacturerInfo;
using Lumadex::Type;
using Ref = Comm::ObjectRef<Comm::Object>;

// What the search returns when it has no id to give, either because all 256 are taken or because
// the database has no type array.
constexpr unsigned short noProduct = Type::NoProductId;

// Returns a bare pointer, which each caller hands straight on to an object reference or to the
// show's store; no test deletes it.
Type* MadeType(unsigned short manufacturer, unsigned short product)
{
    auto* type = new Type;
    type->manuUid = manufacturer;
    type->prodUid = product;
    return type;
}

TEST(TypeTest, ANewTypeAndItsStoredForms)
{
    Type const fresh;
    EXPECT_TRUE(fresh.name.empty());
    EXPECT_EQ(fresh.manuUid, 0);
    EXPECT_EQ(fresh.z2prodUid, 0xFFFF);
    EXPECT_EQ(fresh.status, Lumadex::TypeStatus_Alpha);
    EXPECT_EQ(fresh.defaultIconSize, Lumadex::FixtureIconSize_Medium);
    EXPECT_EQ(fresh.defaultIconImage, Lumadex::FixtureIconImage_Circle);
    EXPECT_FALSE(fresh.isAccessory);
    EXPECT_EQ(fresh.outputsU, 0);

    // The text form names the enumerations' values.
    testsupport::TempDir dir;
    std::string text = xtti_test::WriteArchive(
        dir, "type.xml", [&](xtti::xtti_file_ostream& out) { xtti::save_object_text(out, &fresh, 267, 267); }, true);
    // Wide characters of the Latin range, narrowed.
    std::erase(text, '\0');
    // The angle brackets make the match cover a whole element value, so a number, or a longer word
    // with this name in it, would not pass.
    EXPECT_NE(text.find(">Medium<"), std::string::npos) << text;
    EXPECT_NE(text.find(">Circle<"), std::string::npos) << text;
    EXPECT_NE(text.find(">Alpha<"), std::string::npos) << text;

    // The fields whose defaults are checked above get other values here, so one lost in an archive
    // would come back as its default and be noticed.
    Type stored;
    stored.manuUid = 7;
    stored.prodUid = 12;
    stored.z2prodUid = 99;
    stored.configUid = 2;
    stored.firmwareUid = 3;
    stored.revisionUid = 4;
    stored.status = Lumadex::TypeStatus_User;
    stored.name = L"Spot 575";
    stored.notes = L"16-bit mode";
    stored.isConventional = true;
    stored.isAccessory = true;
    stored.defaultIconSize = Lumadex::FixtureIconSize_Large;
    stored.defaultIconImage = Lumadex::FixtureIconImage_Triangle;
    stored.protocols.push_back(L"DMX");
    stored.protocols.push_back(L"RDM");
    stored.outputsU = 2;
    stored.personalityIDs = {L"b", L"a"};
    // Both passes start from the same object, so the two forms must carry the same fields.
    for (bool const asText : {false, true}) {
        SCOPED_TRACE(asText ? "text" : "binary");
        std::unique_ptr<Type> const back = testsupport::ArchiveRoundTrip(dir, stored, asText);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetName(), L"Spot 575");
        EXPECT_EQ(back->notes, L"16-bit mode");
        EXPECT_EQ(back->manuUid, 7);
        EXPECT_EQ(back->prodUid, 12);
        EXPECT_EQ(back->z2prodUid, 99);
        EXPECT_EQ(back->configUid, 2);
        EXPECT_EQ(back->firmwareUid, 3);
        EXPECT_EQ(back->revisionUid, 4);
        EXPECT_EQ(back->status, Lumadex::TypeStatus_User);
        EXPECT_TRUE(back->isConventional);
        EXPECT_TRUE(back->isAccessory);
        EXPECT_EQ(back->defaultIconSize, Lumadex::FixtureIconSize_Large);
        EXPECT_EQ(back->defaultIconImage, Lumadex::FixtureIconImage_Triangle);
        ASSERT_EQ(back->protocols.size(), 2u);
        EXPECT_EQ(back->protocols[1], L"RDM");
        EXPECT_EQ(back->outputsU, 2);
        EXPECT_EQ(back->personalityIDs, stored.personalityIDs);
    }
}

// A library server of types.
struct TypeLibrary {
    TypeLibrary()
    {
        // Set before the server opens, because opening is when the schema would be initialised.
        server.Server().SetInitializeSchema(false);
        EXPECT_TRUE(server.Open());
    }

    // A failed ASSERT returns from Add only; the calling test goes on with the types added up to
    // then.
    void Add(std::vector<std::pair<unsigned short, unsigned short>> const& types) const
    {
        for (auto const& [manufacturer, product] : types) {
            Comm::object_reference at;
            ASSERT_TRUE(server.Array(Type::ArrayId)->AddObject(at, Ref(MadeType(manufacturer, product)), throw_off));
        }
    }
    unsigned short FreeId() const { return Type::FindFreeUserProductId(server.Server()); }

    testsupport::ShowServer server{{Type::GetSchema()}, L"library"};
};

TEST(FreeProductIdTest, TheLowestIdNoUserTypeUses)
{
    unsigned short const user = ManufacturerInfo::UserId;
    // The answer is the lowest gap, not one past the highest: with 1 and 2 taken it is 0. Product
    // 300 of the user maker and product 0 of maker 7 both leave 0 free.
    struct Case {
        char const* what;
        std::vector<std::pair<unsigned short, unsigned short>> types;
        unsigned short expected;
    } const cases[] = {
        {"no user type", {}, 0},
        {"0, 1 and 2 taken", {{user, 0}, {user, 1}, {user, 2}}, 3},
        {"1 and 2 taken", {{user, 1}, {user, 2}}, 0},
        {"above 255 and other makers", {{user, 300}, {7, 0}}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so that the types of one case do not take ids in the next.
        TypeLibrary const library;
        library.Add(c.types);
        EXPECT_EQ(library.FreeId(), c.expected);
    }
}

// The search runs over the database it is given, as its selected session
// sees it, whatever the current show holds.
TEST(FreeProductIdTest, TheTargetsTypesAndItsSessionsCountNotTheCurrentShows)
{
    TypeLibrary const library;
    library.Add({{ManufacturerInfo::UserId, 0}});
    testsupport::CurrentShow show{Type::ArrayId};
    show.Store(Type::ArrayId, 0, MadeType(ManufacturerInfo::UserId, 1));
    show.Open();
    // The library holds 0 and the current show holds 1. Only a search of the library alone gives
    // 1: the show alone would give 0, and both together 2.
    EXPECT_EQ(library.FreeId(), 1);
    Comm::EditControl session(library.server.Server());
    Comm::object_reference at;
    ASSERT_TRUE(
        library.server.Array(Type::ArrayId)->multi_add(at, Ref(MadeType(ManufacturerInfo::UserId, 1)), throw_off));
    // The session is still open and has committed nothing, yet its type takes id 1, so the search
    // moves on to 2.
    EXPECT_EQ(library.FreeId(), 2);
}

TEST(FreeProductIdTest, AFullNumberingIsNoIdAndIsReported)
{
    testsupport::ScopedLogRecorder log;
    TypeLibrary const library;
    std::vector<std::pair<unsigned short, unsigned short>> all;
    // Ids 0 to 255 are the whole range the search covers; taking every one leaves it nothing to
    // return.
    for (unsigned short id = 0; id < 256; ++id)
        all.emplace_back(ManufacturerInfo::UserId, id);
    library.Add(all);
    EXPECT_EQ(library.FreeId(), noProduct);
    EXPECT_GT(log->Count(Os::Log::Error, "No free product ID left for user types"), 0u);

    // A missing type array gives the same return value as a full one, so only the log tells the
    // two failures apart.
    qor::counted_ref<testsupport::MemoryDatabase> const bare(new testsupport::MemoryDatabase(0, false));
    EXPECT_EQ(Type::FindFreeUserProductId(*bare), noProduct);
    EXPECT_GT(log->Count(Os::Log::Error, "Type array not found"), 0u);
}

class TypeSchemaTest : public ::testing::Test {
protected:
    // Off at first so that each test decides: one turns it on before opening, the other opens
    // without it and calls Initialize itself.
    TypeSchemaTest() { m_show.Server().SetInitializeSchema(false); }

    // Gives an empty reference when the service is absent or of another class, which the tests can
    // assert on. The lookup is made anew at each call, and the tests call it only after the show
    // has opened.
    Comm::IdMapperRef Mapper() const
    {
        auto const* mappers = dynamic_cast<Comm::IdMapperManager const*>(
            m_show.Server().GetDatastoreManager().GetService(Comm::DatastoreManager::IdMapperManagerId).get());
        return mappers ? mappers->GetIdMapper(Type::ArrayId) : Comm::IdMapperRef();
    }

    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show{{Type::GetSchema()}};
};

TEST_F(TypeSchemaTest, InitialisationReservesTheAllTypesIdAndKeepsTheTypesInOneFile)
{
    m_show.Server().SetInitializeSchema(true);
    ASSERT_TRUE(m_show.Open());
    // The cast gives null for a missing datastore as well as for one of another kind, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<Comm::DatastoreFile*>(m_show.Server().GetDatastoreManager().GetDatastore(12).get()),
              nullptr);
    ASSERT_TRUE(Mapper());
    // The reserved id maps to itself, which is what a later Initialize accepts as already done.
    EXPECT_EQ(Mapper()->ToObjectId(1022), 1022u);
    // Already reserved: nothing to do.
    EXPECT_TRUE(Type::GetSchema()->Initialize(m_show.Server()));
    // New types take other ids.
    for (int i = 0; i < 3; ++i) {
        Comm::object_reference at;
        ASSERT_TRUE(m_show.Array(Type::ArrayId)->AddObject(at, Ref(new Type), throw_off));
        EXPECT_NE(at.id, 1022u);
    }
}

TEST_F(TypeSchemaTest, AnAllTypesIdMappedElsewhereFailsTheInitialisation)
{
    ASSERT_TRUE(m_show.Open());
    // With initialisation off, 1022 is still unmapped after opening, so the test can tie it to 5
    // first. Initialize then finds it standing for something other than itself and has to fail.
    ASSERT_TRUE(Mapper()->Map(1022, 5));
    EXPECT_FALSE(Type::GetSchema()->Initialize(m_show.Server()));
    EXPECT_GT(m_log->Count(Os::Log::Error, "Cannot map TypeId::ALL"), 0u);
}

} // namespace
