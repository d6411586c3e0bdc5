/*
 * Checks that creating a fixture copies the right data from its type and type body, and that a
 * failed or cancelled creation leaves the database unchanged. The test class stores types, bodies
 * and parameters, opens the show, points the static fixture array at it and selects an edit
 * session. Create and CreatePart then add fixtures in that session, and the tests read them back
 * through the same session by the returned id. Messages to the user are caught by the recording
 * progress object.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture.h"

#include "lightinglayer/lumadex/abstract/colourmatcher.h"
#include "lightinglayer/lumadex/library/lumadex_parameter.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Lumadex::Fixture;
using Lumadex::Parameter;
using Lumadex::Type;
using Lumadex::TypeBody;

// Returned when no fixture was created, and passed to CreatePart as the main fixture when the part
// is itself the main one.
constexpr unsigned int fixtureCreateNone = 0xFFFFFFFF;
// A conventional type of three parameters with a colour matcher; a moving
// type without parameters; a type whose third parameter is missing; a type
// without a body.
constexpr unsigned int Conventional = 1;
constexpr unsigned int Empty = 2;
constexpr unsigned int Broken = 3;
constexpr unsigned int Headless = 4;

class FixtureCreateTest : public ::testing::Test {
protected:
    FixtureCreateTest()
    {
        // The name ends up in the failure messages, which close with "not found in database show".
        m_show.Database().SetName(L"show");
        auto* conventional = new Type;
        conventional->isConventional = true;
        conventional->defaultIconImage = Lumadex::FixtureIconImage_Wash;
        conventional->defaultIconSize = Lumadex::FixtureIconSize_Large;
        m_show.Store(Type::ArrayId, Conventional, conventional);
        // A body is stored under the same id as its type, which is how creation gets from one to
        // the other. Headless has a type at 4 but no body there.
        m_show.Store(TypeBody::ArrayId, Conventional, Body({100, 101, 102}, true));
        m_show.Store(Type::ArrayId, Empty, new Type);
        m_show.Store(TypeBody::ArrayId, Empty, Body({}, false));
        m_show.Store(Type::ArrayId, Broken, new Type);
        m_show.Store(TypeBody::ArrayId, Broken, Body({100, 101, 777}, false));
        m_show.Store(Type::ArrayId, Headless, new Type);
        for (unsigned int id : {100u, 101u, 102u}) {
            auto* parameter = new Parameter;
            // Parameters 100, 101 and 102 get functions 10, 11 and 12, so a test can tell from
            // each pair whether the order was kept.
            parameter->funcId = id - 90;
            m_show.Store(Parameter::ArrayId, id, parameter);
        }
        m_show.Open();
        // The array reference is static and outlives this object, so the destructor resets it;
        // otherwise the next user would hold an array of a show that is gone.
        Fixture::parray = m_show.Array(Fixture::ArrayId);
        // Fixtures are added in the caller's selected session.
        m_session.Select();
    }
    ~FixtureCreateTest() override { Fixture::parray = Comm::ArrayRef(); }

    static TypeBody* Body(std::initializer_list<unsigned int> parameters, bool matcher)
    {
        auto* body = new TypeBody;
        for (unsigned int id : parameters)
            body->ownedParamIds.push_back(id);
        // The matcher is what sets hsCalibration on the new fixture: the body with one gives true,
        // the body without gives false.
        if (matcher)
            body->pColourMatcher.reset(new Lumadex::CMYColourMatcher);
        return body;
    }

    // With throw_off a missing object does not throw, so the caller tests the reference before
    // using it.
    Comm::ConstObjectRef<Fixture> Stored(unsigned int id)
    {
        return Comm::ConstObjectRef<Fixture>(m_session.GetObject(Fixture::ArrayId, id, throw_off));
    }

    std::size_t FixtureCount()
    {
        Comm::ObjectMap all;
        m_session.GetObjects(Fixture::ArrayId, all, throw_off);
        return all.size();
    }

    // The session is built from the show's database, so the show must be declared first; it is
    // then also destroyed last.
    testsupport::CurrentShow m_show{{Type::ArrayId, Fixture::ArrayId, Parameter::ArrayId, TypeBody::ArrayId}};
    Comm::EditSession m_session{m_show.Database()};
    testsupport::RecordingProgress m_progress;
};

TEST_F(FixtureCreateTest, AFixtureSharesItsBodysParametersAndTakesItsZone)
{
    Comm::ObjectId const id = Fixture::Create(Conventional, Lumadex::UserNum(101), m_show.Database(), m_progress);
    ASSERT_NE(id, fixtureCreateNone);
    Comm::ConstObjectRef<Fixture> const fixture = Stored(id);
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->typeId.id, Conventional);
    EXPECT_EQ(fixture->userNum, Lumadex::UserNum(101));
    ASSERT_EQ(fixture->sharedParamIds.size(), 3u);
    // Function ids come from the parameter objects, since the body lists parameter ids only. The
    // fixture refers to the parameters without owning them.
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(fixture->sharedParamIds[i].paramId.id, 100 + i);
        EXPECT_EQ(fixture->sharedParamIds[i].funcId.id, 10 + i);
        EXPECT_FALSE(fixture->sharedParamIds[i].isOwner);
    }
    EXPECT_TRUE(fixture->hsCalibration);
    EXPECT_EQ(fixture->m_iconImage, Lumadex::FixtureIconImage_Wash);
    EXPECT_EQ(fixture->m_iconSize, Lumadex::FixtureIconSize_Large);
    // The conventional fixture is in zone 3 and the moving one below in zone 2; each set is just
    // large enough to hold its zone, with sizes 4 and 3.
    EXPECT_EQ(fixture->zoneset.size(), 4u);
    EXPECT_EQ(testsupport::Members(fixture->zoneset), (std::vector<unsigned int>{3}));
    EXPECT_TRUE(fixture->patchRecords.empty());

    // The user number is the same as before: creation does not refuse a duplicate, and the two
    // fixtures differ by id.
    Comm::ObjectId const other = Fixture::Create(Empty, Lumadex::UserNum(101), m_show.Database(), m_progress);
    ASSERT_NE(other, fixtureCreateNone);
    EXPECT_NE(other, id);
    EXPECT_TRUE(Stored(other)->sharedParamIds.empty());
    EXPECT_FALSE(Stored(other)->hsCalibration);
    EXPECT_EQ(Stored(other)->zoneset.size(), 3u);
    EXPECT_EQ(testsupport::Members(Stored(other)->zoneset), (std::vector<unsigned int>{2}));
    EXPECT_TRUE(m_progress.Calls().empty());
}

TEST_F(FixtureCreateTest, EachFailureIsOneLineAndAddsNothing)
{
    // Broken finds parameters 100 and 101 before it fails on 777, so the empty count below shows
    // that no half-built fixture stays behind.
    struct {
        unsigned int type;
        std::string line;
    } const cases[] = {
        {Broken, "text 2 Parameter object for ID 777 not found in database show"},
        {9, "text 2 Type object for ID 9 not found in database show"},
        {Headless, "text 2 TypeBody object for ID 4 not found in database show"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        // The whole list of calls is compared, so lines of the case before must go first.
        m_progress.Clear();
        EXPECT_EQ(Fixture::Create(c.type, Lumadex::UserNum(1), m_show.Database(), m_progress), fixtureCreateNone);
        EXPECT_EQ(m_progress.Calls(), std::vector<std::string>{c.line});
        EXPECT_EQ(FixtureCount(), 0u);
    }
    m_progress.Clear();
    // A cancelled run returns the same id as a failure but reports nothing. The type is a valid
    // one, so only the cancel can be the cause.
    m_progress.SetCancelled(true);
    EXPECT_EQ(Fixture::Create(Conventional, Lumadex::UserNum(1), m_show.Database(), m_progress), fixtureCreateNone);
    EXPECT_EQ(Fixture::CreatePart(7, 17, 2, Conventional, Lumadex::UserNum(1), m_show.Database(), m_progress),
              fixtureCreateNone);
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(FixtureCount(), 0u);
}

TEST_F(FixtureCreateTest, APartNamesItsCompoundAndItsMainFixture)
{
    // Without a main fixture to name, the part records its own new id as the compound's fixture,
    // as checked below.
    Comm::ObjectId const main = Fixture::CreatePart(7, fixtureCreateNone, 0, Conventional, Lumadex::UserNum(5, 0),
                                                    m_show.Database(), m_progress);
    ASSERT_NE(main, fixtureCreateNone);
    // The main part must exist first, because its id is handed to the other parts. The 2 is the
    // part index and is stored as given, though no part 1 exists.
    Comm::ObjectId const part =
        Fixture::CreatePart(7, main, 2, Empty, Lumadex::UserNum(5, 2), m_show.Database(), m_progress);
    ASSERT_NE(part, fixtureCreateNone);
    EXPECT_EQ(Stored(main)->m_compoundFixId.id, main);
    EXPECT_EQ(Stored(main)->m_compoundPartIndex, 0u);
    EXPECT_EQ(Stored(main)->m_compoundTypeId.id, 7u);
    EXPECT_EQ(Stored(part)->m_compoundFixId.id, main);
    EXPECT_EQ(Stored(part)->m_compoundPartIndex, 2u);
    EXPECT_EQ(Stored(part)->m_compoundTypeId.id, 7u);
    EXPECT_EQ(Stored(part)->sharedParamIds.size(), 0u);
}

} // namespace
