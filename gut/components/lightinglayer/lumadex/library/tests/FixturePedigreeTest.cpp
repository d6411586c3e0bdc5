/*
 * Checks how fixtures are grouped by user number and how a group is matched to a compound type.
 * Adding a fixture puts it under a parent number and notes its maker and type names; a group's key
 * then counts those names in lower case. A compound type with the same key can claim the group,
 * giving a fixture to each part and recording the main fixture. The first test needs no database,
 * while the others read makers, types, fixtures and compound types from a show.
 */
#include "lightinglayer/lumadex/library/lumadex_fixture_pedigree.h"

#include "lightinglayer/lumadex/library/lumadex_fixture.h"
#include "lightinglayer/lumadex/library/lumadex_library.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using Lumadex::ChildFixture;
using Lumadex::CompoundType;
using Lumadex::FixId;
using Lumadex::FixturePedigree;
using Lumadex::UserNum;
using FixturePedigreeKey = CompoundType::Key;
using Fixtures = std::vector<FixId>;

// UserNum takes its components by assignment, so it is built empty first. An empty list is the
// relative number of a fixture that stands for the group itself.
UserNum FixturePedigreeNumber(std::vector<unsigned int> components)
{
    UserNum number;
    number = std::move(components);
    return number;
}

// The relative numbers of a group, in order.
std::vector<UserNum> Relatives(Lumadex::ChildFixtureGroup const& group)
{
    std::vector<UserNum> numbers;
    for (auto const& [relative, children] : group.children)
        numbers.push_back(relative);
    return numbers;
}

TEST(FixturePedigreeTest, FixturesGroupUnderTheParentOfTheirNumber)
{
    // The parent comes first, last and in the middle; the group must come out the same.
    std::vector<std::vector<std::vector<unsigned int>>> const orders = {
        {{10}, {10, 1}, {10, 2}}, {{10, 2}, {10, 1}, {10}}, {{10, 1}, {10}, {10, 2}}};
    for (auto const& order : orders) {
        FixturePedigree pedigree;
        // The id is made from length and last component, giving 110, 201 and 202, so the three
        // fixtures stay distinct.
        for (std::vector<unsigned int> const& number : order)
            pedigree.addFixture(1, FixId(static_cast<unsigned int>(number.size()) * 100 + number.back()),
                                FixturePedigreeNumber(number), "m", "t");
        ASSERT_EQ(pedigree.groups.size(), 1u);
        EXPECT_EQ(pedigree.groups.begin()->first, FixturePedigreeNumber({10}));
        EXPECT_EQ(
            Relatives(pedigree.groups.begin()->second),
            (std::vector<UserNum>{FixturePedigreeNumber({}), FixturePedigreeNumber({1}), FixturePedigreeNumber({2})}));
    }

    // 10.1 joins 10 when it comes first, and holds its own group's place
    // when 10.1.1 made that group before it.
    FixturePedigree before;
    // No group 10.1 exists yet, so 10.1 becomes child 1 of group 10, and 10.1.1 then opens a
    // second group.
    before.addFixture(1, 1, FixturePedigreeNumber({10, 1}), "m", "t");
    before.addFixture(1, 2, FixturePedigreeNumber({10, 1, 1}), "m", "t");
    EXPECT_EQ(Relatives(before.groups.at(FixturePedigreeNumber({10}))),
              (std::vector<UserNum>{FixturePedigreeNumber({1})}));
    EXPECT_EQ(Relatives(before.groups.at(FixturePedigreeNumber({10, 1}))),
              (std::vector<UserNum>{FixturePedigreeNumber({1})}));
    FixturePedigree after;
    // Here group 10.1 exists when 10.1 arrives, so it takes the empty relative number there and no
    // group 10 is made. The order of adding therefore matters for nested numbers.
    after.addFixture(1, 2, FixturePedigreeNumber({10, 1, 1}), "m", "t");
    after.addFixture(1, 1, FixturePedigreeNumber({10, 1}), "m", "t");
    ASSERT_EQ(after.groups.size(), 1u);
    EXPECT_EQ(Relatives(after.groups.at(FixturePedigreeNumber({10, 1}))),
              (std::vector<UserNum>{FixturePedigreeNumber({}), FixturePedigreeNumber({1})}));

    FixturePedigree invalid;
    // A number without components and one with an invalid component are both dropped without
    // making a group.
    invalid.addFixture(1, 3, UserNum(), "m", "t");
    invalid.addFixture(1, 3, FixturePedigreeNumber({4, UserNum::Invalid}), "m", "t");
    EXPECT_TRUE(invalid.groups.empty());

    // A fixture added again is there once; its names are the latest.
    FixturePedigree twice;
    twice.addFixture(1, 5, FixturePedigreeNumber({7, 1}), "m", "t");
    twice.addFixture(1, 5, FixturePedigreeNumber({7, 1}), "n", "u");
    Lumadex::ChildFixtureGroup const& group = twice.groups.at(FixturePedigreeNumber({7}));
    // A child is a type id and a fixture id. The names are kept apart from it under the fixture
    // id, so adding again replaces them and leaves a single child.
    EXPECT_EQ(group.children.at(FixturePedigreeNumber({1})), (std::vector<ChildFixture>{{1, 5}}));
    EXPECT_EQ(group.keyParts.at(5), (CompoundType::KeyPart{"n", "u", 1}));
}

Lumadex::Type* NewType(unsigned short manufacturer, wchar_t const* name)
{
    auto* type = new Lumadex::Type;
    // This is a position in the manufacturer list, counted from 0: 1 is Acme and 2 is ACME.
    type->manuUid = manufacturer;
    type->name = name;
    return type;
}

Lumadex::PartRef FixturePedigreePart(unsigned int typeId)
{
    Lumadex::PartRef part;
    part.m_typeId = typeId;
    return part;
}

// Group 10 and group 30 each hold a wash and two spots of one maker, spelt
// with other capitals for one spot; group 40 a spot alone.
class FixturePedigreeShowTest : public ::testing::Test {
protected:
    FixturePedigreeShowTest()
    {
        auto* makers = new Lumadex::ManufacturerInfo;
        for (wchar_t const* name : {L"Zub", L"Acme", L"ACME"})
            makers->manufacturers.push_back(name);
        m_show.Store(Library::ArrayId, Library::ManufacturersId, makers);
        m_show.Store(Lumadex::Type::ArrayId, 1, NewType(1, L"Spot"));
        m_show.Store(Lumadex::Type::ArrayId, 2, NewType(1, L"Wash"));
        m_show.Store(Lumadex::Type::ArrayId, 3, NewType(2, L"SPOT"));
        // In group 30 the spot with the lower id, 30, has the higher number, 30.2. Taking spots by
        // id or by number therefore gives different orders, which group 10 could not show.
        Patch(23, 2, {10});
        Patch(21, 1, {10, 2});
        Patch(20, 3, {10, 1});
        Patch(31, 1, {30, 1});
        Patch(32, 2, {30});
        Patch(30, 1, {30, 2});
        Patch(40, 1, {40});
        Patch(41, 99, {41});
        // The wash is the main part.
        auto* compound = new CompoundType;
        compound->m_name = L"Wash and spots";
        // Both spot parts name type 1, but fixture 20 is of type 3. It can still fill one, because
        // parts are matched by names in lower case.
        compound->m_partTypes = {FixturePedigreePart(2), FixturePedigreePart(1), FixturePedigreePart(1)};
        for (auto [part, name] : {std::pair{0, L"wash"}, {1, L"spot"}, {2, L"spot"}}) {
            compound->m_partTypes[part].m_manuName = L"acme";
            compound->m_partTypes[part].m_typeName = name;
        }
        m_show.Store(CompoundType::ArrayId, 7, compound);
        // A copy whose names still give the same key; only the last part's type id leads nowhere.
        auto* broken = new CompoundType(*compound);
        broken->m_partTypes[2].m_typeId = 99;
        m_show.Store(CompoundType::ArrayId, 8, broken);
        m_show.Open();
        // Listed by id and not by number, so in group 30 both spots are added before the wash at
        // 30 itself.
        for (unsigned int fixture : {20, 21, 23, 30, 31, 32, 40, 41, 77})
            m_pedigree.addFixture(fixture, m_session);
    }
    void Patch(unsigned int id, unsigned int type, std::vector<unsigned int> number)
    {
        m_show.Store(Lumadex::Fixture::ArrayId, id,
                     new Lumadex::Fixture(type, FixturePedigreeNumber(std::move(number))));
    }

    // The session is built from the show's database, so this order of members must stay.
    testsupport::CurrentShow m_show{
        {Library::ArrayId, Lumadex::Type::ArrayId, Lumadex::Fixture::ArrayId, CompoundType::ArrayId}};
    Comm::EditSession m_session{m_show.Database()};
    FixturePedigree m_pedigree;
    // Two spots and one wash, the key that groups 10 and 30 share. Group 40 has one spot and does
    // not match.
    FixturePedigreeKey const m_key{{"acme", "spot", 2}, {"acme", "wash", 1}};
};

TEST_F(FixturePedigreeShowTest, AGroupsKeyCountsItsTypesInLowerCase)
{
    // Fixture 41's type and fixture 77 are missing: neither is added.
    EXPECT_EQ(m_pedigree.groups.size(), 3u);
    EXPECT_EQ(m_pedigree.groups.at(FixturePedigreeNumber({10})).getKey(m_session), m_key);
    // No session is needed here, because adding the fixtures through one has already stored their
    // names.
    EXPECT_EQ(m_pedigree.groups.at(FixturePedigreeNumber({30})).getKey(), m_key);
    EXPECT_EQ(m_pedigree.groups.at(FixturePedigreeNumber({40})).getKey(m_session),
              (FixturePedigreeKey{{"acme", "spot", 1}}));
    // The compound type of the same names is found under the group's key.
    EXPECT_EQ(CompoundType::GetCompoundTypeMap(m_session, false)
                  .at(m_pedigree.groups.at(FixturePedigreeNumber({10})).getKey())
                  .id,
              7u);

    // Names read when the key is made for a fixture added without them.
    Lumadex::ChildFixtureGroup unnamed;
    // Filled by hand with type and fixture ids only, so the names have to be read through the
    // session; getKey keeps them in keyParts, as checked below.
    unnamed.children[FixturePedigreeNumber({1})] = {{3, 20}};
    unnamed.children[FixturePedigreeNumber({2})] = {{2, 23}};
    EXPECT_EQ(unnamed.getKey(m_session), (FixturePedigreeKey{{"acme", "spot", 1}, {"acme", "wash", 1}}));
    EXPECT_EQ(unnamed.keyParts.at(20), (CompoundType::KeyPart{"acme", "spot", 1}));
    // One child with a missing type empties the whole key, rather than giving a key that counts
    // the rest.
    unnamed.children[FixturePedigreeNumber({3})] = {{99, 41}};
    EXPECT_TRUE(unnamed.getKey(m_session).empty());

    // Two fixtures under one relative number make no key.
    FixturePedigree shared;
    // The names are complete, so the empty key comes from the shared number alone.
    shared.addFixture(1, 1, FixturePedigreeNumber({10, 1}), "acme", "spot");
    shared.addFixture(1, 2, FixturePedigreeNumber({10, 1}), "acme", "spot");
    EXPECT_TRUE(shared.groups.at(FixturePedigreeNumber({10})).getKey(m_session).empty());
    EXPECT_TRUE(Lumadex::ChildFixtureGroup().getKey(m_session).empty());
}

TEST_F(FixturePedigreeShowTest, PartsOfOneTypeTakeItsFixturesInAscendingId)
{
    Lumadex::ChildFixtureGroup& group = m_pedigree.groups.at(FixturePedigreeNumber({10}));
    // Before a compound type has claimed the group, the instance is a default pair.
    EXPECT_EQ(group.getCompoundInstance(), (std::pair<FixId, Lumadex::CompoundTypeId>()));
    // The 99 shows that parts are appended. The main part comes first, 23, then the spots in
    // ascending id, 20 and 21.
    Fixtures parts{99};
    ASSERT_TRUE(group.identifyPartFixtures(7, m_key, m_session, parts));
    EXPECT_EQ(parts, (Fixtures{99, 23, 20, 21}));
    EXPECT_EQ(group.getCompoundInstance(), (std::pair<FixId, Lumadex::CompoundTypeId>(23, 7)));

    // A part whose type is missing, another key or a missing compound type:
    // nothing is appended or recorded.
    Fixtures none;
    EXPECT_FALSE(group.identifyPartFixtures(8, m_key, m_session, none));
    // This key lacks the wash, so it is not the group's key, although compound type 7 itself
    // exists.
    EXPECT_FALSE(group.identifyPartFixtures(7, FixturePedigreeKey{{"acme", "spot", 2}}, m_session, none));
    EXPECT_FALSE(group.identifyPartFixtures(9, m_key, m_session, none));
    EXPECT_TRUE(none.empty());
    // Still the one instance from the successful call.
    EXPECT_EQ(group.instances.size(), 1u);
}

TEST_F(FixturePedigreeShowTest, EveryMatchingGroupIsFoundByItsMainFixture)
{
    // An entry under 23 exists already; it is replaced by the full list of parts, not added to.
    std::map<FixId, Fixtures> found{{23, {1}}};
    EXPECT_EQ(m_pedigree.identifyCompoundFixtures(7, m_key, m_session, found), 2u);
    // Each list starts with the main fixture, which is also its key. In group 30 the spots come as
    // 30 and 31, by id, though 31 has the lower number.
    EXPECT_EQ(found, (std::map<FixId, Fixtures>{{23, {23, 20, 21}}, {32, {32, 30, 31}}}));
    EXPECT_EQ(m_pedigree.identifyCompoundFixtures(8, m_key, m_session, found), 0u);
}

} // namespace
