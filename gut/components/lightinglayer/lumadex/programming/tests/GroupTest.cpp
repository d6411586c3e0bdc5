/*
 * Covers groups, their bodies and their directory: the defaults, storing, comparing and copying a
 * group with its condition tree, the start of a served show, and group ids in text. FullGroup
 * supplies a group with every optional part present, which the storing, comparing and copying
 * tests use. In the served show, array 1 holds the directories, 6 the groups and 26 the bodies,
 * and the tests rerun the schema's Initialize on changed arrays. The id tests go through the
 * static Group::parray, which their fixture sets and empties again.
 */
#include "lightinglayer/lumadex/programming/lumadex_group.h"

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_id_text.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"
#include "system/xtti/archive.h"
#include "system/xtti/ptr_compare.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;

constexpr xtti::type_code StrangerCode = 60752;
// The items' zone sets name zones, which the store maps.
constexpr unsigned int zoneArray = 10;

// Has the same base, content array 6 and DirectoryId(1, 8) as the real group directory, so nothing
// but its class gives it away.
struct StrangerDirectory : PublicDirectory {
    StrangerDirectory() : PublicDirectory(6, DirectoryId(1, 8), L"Stranger") {}
    xtti::type_code GetTypeCode_private() const override { return StrangerCode; }
    static xtti::member_map const member_list;
};

} // namespace

xtti::member_map const StrangerDirectory::member_list =
    XTTI_MEMBERS(StrangerDirectory, XTTI_BASE(Lumadex::PublicDirectory, 184, 1, L"PublicDirectory"));
XTTI_CLASS(lumadex_test_StrangerDirectory, StrangerDirectory, StrangerCode, "lumadex_test::StrangerDirectory",
           StrangerDirectory::member_list, heap);

namespace {

// A group with usage records and a tree of two unions.
Group FullGroup()
{
    // The result reads as an intersection of two unions: an intensity condition from 10 to 20, and
    // a palette condition. Each call builds new objects, so two results are equal in content but
    // share nothing.
    Group group;
    group.SetName(L"Wash");
    group.number = decimal(3, 0);
    group.isEmbeddable = true;
    group.isAuto = true;
    group.options.groupMasterDescId = MasterDescriptorId{7};
    group.pUsageRecords.reset(new UsageRecords);
    group.pUsageRecords->AddUsage(CUE_ID_SPACE, 12);
    group.pActiveGroup.reset(new ActiveConditionIntersection);
    // The unions and conditions are made with plain new and never deleted here, because the lists
    // they are pushed into take them over.
    auto* any = new ActiveConditionUnion;
    // The comparison test reaches this condition as the first of the first union and casts it to
    // IntensityCondition, so it must keep its place.
    any->conditionList.push_back(new IntensityCondition(10, 20));
    group.pActiveGroup->unionList.push_back(any);
    auto* palettes = new ActiveConditionUnion;
    palettes->conditionList.push_back(new PaletteCondition(2, decimal(4, 0)));
    group.pActiveGroup->unionList.push_back(palettes);
    return group;
}

TEST(GroupTest, ANewGroupAndBodyStartInZoneFour)
{
    Group const group;
    GroupBody const body;
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (ShowItem const* item : {static_cast<ShowItem const*>(&group), static_cast<ShowItem const*>(&body)}) {
        EXPECT_EQ(item->zoneset.size(), 5u);
        for (unsigned int zone = 0; zone < 5; ++zone)
            EXPECT_EQ(item->zoneset.test(zone), zone == 4);
    }
    EXPECT_EQ(group.GetDefaultZoneId(), 4u);
    EXPECT_EQ(group.GetArrayId(), 6u);
    EXPECT_EQ(group.GetDirectoryId(), DirectoryId(1, 8));
    // The default is 1, so the 7 set in FullGroup shows that the option was really stored.
    EXPECT_EQ(group.options.groupMasterDescId.id, 1u);
    EXPECT_FALSE(group.pUsageRecords);
    EXPECT_FALSE(group.pActiveGroup);
    GroupDirectory const directory;
    EXPECT_EQ(directory.directory.GetContentArray(), 6u);
    EXPECT_EQ(directory.directory.GetDirectoryId(), DirectoryId(1, 8));
    // The name comes from the language table, so it is compared with the same entry and not with a
    // fixed text.
    EXPECT_EQ(directory.directory.GetTextName(), LanguageString(148));
}

TEST(GroupTest, AStoredGroupKeepsItsFlagsOptionsRecordsAndTree)
{
    testsupport::TempDir const dir;
    Group const full = FullGroup();
    // Has neither records nor tree: the null pointers must come back as null and not as empty
    // objects.
    Group const bare;
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        std::unique_ptr<Group> const back = testsupport::ArchiveRoundTrip(dir, full, text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEmbeddable);
        EXPECT_TRUE(back->isAuto);
        EXPECT_EQ(back->options.groupMasterDescId.id, 7u);
        EXPECT_EQ(back->name, L"Wash");
        ASSERT_TRUE(back->pUsageRecords);
        // Compares what the pointers lead to, as the group read back has objects of its own.
        EXPECT_TRUE(*back->pUsageRecords == *full.pUsageRecords);
        ASSERT_TRUE(back->pActiveGroup);
        EXPECT_TRUE(*back->pActiveGroup == *full.pActiveGroup);
        EXPECT_EQ(xtti::compare_objects<Group>(back.get(), &full), 0);

        std::unique_ptr<Group> const empty = testsupport::ArchiveRoundTrip(dir, bare, text);
        ASSERT_TRUE(empty);
        EXPECT_FALSE(empty->pUsageRecords);
        EXPECT_FALSE(empty->pActiveGroup);
    }
    Selection fixtures;
    PackBuilder<SelEl> builder;
    builder.Append(SelEl(5, 0));
    // The appended element goes into the selection's pack with this call, so it must come before
    // the body is made from the selection.
    builder.Finish(fixtures.selPack);
    std::unique_ptr<GroupBody> const body = testsupport::ArchiveRoundTrip(dir, GroupBody(fixtures), false);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->selection.selPack.size(), 1u);
}

// The registry's comparison of groups tells their trees apart.
TEST(GroupTest, GroupsCompareByTheirConditionTrees)
{
    Group const a = FullGroup();
    Group b = FullGroup();
    // The two trees lie at different addresses, so a result of 0 means that their contents were
    // compared.
    EXPECT_EQ(xtti::compare_objects<Group>(&a, &b), 0);
    // One bound changed from 10 to 11, two levels down, is enough to make the groups differ.
    // Below, a missing tree differs from a present one as well.
    static_cast<IntensityCondition&>(b.pActiveGroup->unionList.front().conditionList.front()).lowBound = 11;
    EXPECT_NE(xtti::compare_objects<Group>(&a, &b), 0);
    b.pActiveGroup.reset();
    EXPECT_NE(xtti::compare_objects<Group>(&a, &b), 0);
}

TEST(GroupTest, ACopyForAnEditLeavesTheOriginalWhole)
{
    // Held by pointer so that it can be destroyed before the end of the test. The copies are made
    // in three ways: by the registry's clone, by assignment and by the copy constructor.
    auto original = std::make_unique<Group>(FullGroup());
    std::unique_ptr<Group> const cloned(xtti::clone_object(original.get()));
    Group assigned;
    assigned = *original;
    for (Group* copy : {cloned.get(), &assigned}) {
        ASSERT_TRUE(copy->pActiveGroup);
        ASSERT_TRUE(copy->pUsageRecords);
        EXPECT_NE(copy->pActiveGroup.get(), original->pActiveGroup.get());
        // Emptying the copies must not reach the original, which still has its two unions and its
        // one usage below. A copy that shared the pointers would empty it too.
        copy->pActiveGroup->unionList.clear();
        copy->pUsageRecords->Clear();
    }
    ASSERT_TRUE(original->pActiveGroup);
    EXPECT_EQ(original->pActiveGroup->unionList.size(), 2u);
    EXPECT_EQ(original->pUsageRecords->UsageCount(), 1u);
    Group const kept(*original);
    // With the original gone, the tree of kept can be read only if it is a copy of its own.
    original.reset();
    EXPECT_EQ(kept.pActiveGroup->unionList.size(), 2u);
}

// The schemas of a served show with groups, group bodies and directories.
class GroupSchemaTest : public ::testing::Test {
protected:
    // 8 is the object part of DirectoryId(1, 8), the id groups give for their directory.
    Comm::ObjectRef<Comm::Object> Directory8() const { return m_show.Array(1)->GetObject(8, throw_off); }

    // Comes before the server, so it outlives it and catches its messages to the last.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ShowServer m_show{{Group::GetSchema(), GroupBody::GetSchema(), Directory::GetSchema(),
                                    MasterDescriptor::GetSchema(), MakeShowSchema(zoneArray)}};
};

TEST_F(GroupSchemaTest, TheDirectoryIsMadeOnceAndFilesTheGroups)
{
    ASSERT_TRUE(m_show.Open());
    auto const* made = dynamic_cast<GroupDirectory const*>(Directory8().GetObject());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->directory.GetPContentArray());
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);

    // Left without an id, so the array chooses one and writes it here. The body is then added
    // under that same id, which is how a group and its body belong together.
    Comm::object_reference at;
    auto* group = new Group;
    group->SetName(L"Front");
    group->number = decimal(2, 0);
    ASSERT_TRUE(m_show.Array(6)->AddObject(at, Ref(group), throw_off));
    Comm::object_reference bodyAt;
    bodyAt.id = at.id;
    ASSERT_TRUE(m_show.Array(26)->AddObject(bodyAt, Ref(new GroupBody), throw_off));
    // The body takes its id from the groups' mapper.
    EXPECT_EQ(at.id, 1u);

    m_show.ServeAgain();
    ASSERT_TRUE(m_show.Open());
    // Run once more on the loaded show: there is still one directory, and the group is listed in
    // it once and not twice.
    EXPECT_TRUE(Group::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_show.Array(1)->GetSize(), 1u);
    auto const* kept = dynamic_cast<GroupDirectory const*>(Directory8().GetObject());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->directory.m_list.size(), 1u);
    EXPECT_EQ(kept->directory.m_list.front().GetObjectId(), at.id);
    EXPECT_TRUE(m_show.Array(26)->GetObject(at.id, throw_off));
}

TEST_F(GroupSchemaTest, AnotherClassInPlaceOrAMissingArrayFailsTheStart)
{
    testsupport::ShowServer noGroups{{Directory::GetSchema()}};
    ASSERT_TRUE(noGroups.Open());
    EXPECT_FALSE(Group::GetSchema()->Initialize(noGroups.Server()));
    // With the groups' schema served but no array for directories, the failure comes out of Open
    // itself.
    testsupport::ShowServer noDirectories{{Group::GetSchema()}};
    EXPECT_FALSE(noDirectories.Open());

    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Array(1)->RemoveObject(8, throw_off));
    Comm::object_reference at;
    at.id = 8;
    ASSERT_TRUE(m_show.Array(1)->AddObject(at, Ref(new StrangerDirectory), throw_off));
    m_log->Clear();
    EXPECT_FALSE(Group::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Group directory object is not a group directory"), 1u);
    // The failed start leaves the object it found where it was.
    EXPECT_TRUE(dynamic_cast<StrangerDirectory const*>(Directory8().GetObject()));
}

// Groups of the current show named in text.
class GroupIdTextTest : public ::testing::Test {
protected:
    GroupIdTextTest()
    {
        // Ids 2 and 7 share a name, and they are stored out of order, so reading the name back
        // must not depend on the order of storing.
        for (auto [id, name] : {std::pair{4u, L"Spot Left"}, std::pair{2u, L"Backs"}, std::pair{7u, L"Backs"}}) {
            auto* group = new Group;
            group->SetName(name);
            m_show.Store(6, id, group);
        }
        m_show.Open();
        // Ids are turned into names through this static reference, so it is set once the show is
        // open and emptied in the destructor.
        Group::parray = m_show.Array(6);
    }
    ~GroupIdTextTest() override { Group::parray = Comm::ArrayRef(); }

    static std::wstring Written(unsigned int id)
    {
        qor::text_base<wchar_t> text;
        text << GroupId(id);
        return text.c_str();
    }

    testsupport::CurrentShow m_show{6};
};

TEST_F(GroupIdTextTest, AnIdIsWrittenAsItsGroupsName)
{
    EXPECT_EQ(Written(4), L"Spot Left");
    EXPECT_EQ(Written(0xFFFFFFFF), L"-");
    // Id 5 has no group and gets a text from the language table, which must differ from the dash
    // that stands for no id.
    EXPECT_EQ(Written(5), std::wstring(LanguageString(1537).c_str()));
    EXPECT_NE(Written(5), L"-");
}

// The groups are visited in ascending id: a name two share reads as the
// lower one.
TEST_F(GroupIdTextTest, ANameIsReadUpToATabInAnyCase)
{
    // Leading blanks are skipped, case is ignored, and the name ends at a tab or a line feed,
    // which stays in the text. The shared name gives 2 and not 7. "spot" is only the start of
    // "Spot Left" and matches nothing, yet it is consumed all the same.
    struct {
        wchar_t const* text;
        unsigned int id;
        wchar_t const* left;
    } const cases[] = {
        {L"  spot left\tX", 4, L"\tX"},
        {L"BACKS\n", 2, L"\n"},
        {L"spot\tX", 0xFFFFFFFF, L"\tX"},
    };
    for (auto const& c : cases) {
        qor::text_base<wchar_t> text(c.text);
        // Starts at 1, so the 0xFFFFFFFF of the failed case is seen to be written by the read.
        GroupId id(1);
        text >> id;
        EXPECT_EQ(id.id, c.id);
        EXPECT_EQ(std::wstring(text.c_str()), c.left);
    }
}

} // namespace
