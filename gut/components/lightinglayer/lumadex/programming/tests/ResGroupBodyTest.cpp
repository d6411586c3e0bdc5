#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

#include "lightinglayer/lumadex/misc/lumadex_mod_stamp_transponder.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "system/os/oslock.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/FixtureSelection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::SelectionOf;
using Ref = Comm::ObjectRef<Comm::Object>;

std::vector<unsigned int> FixturesOf(ResSelection const& resolved)
{
    std::vector<unsigned int> fixtures;
    for (SelEl const& element : resolved.GetPack())
        fixtures.push_back(element.GetFixField());
    return fixtures;
}

GroupBody* InAttic(GroupBody* body)
{
    body->zoneset.Add(ShowItem::AtticZone);
    return body;
}

bool IsCurrent(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    auto const entry = ResGroupBodyArray::array.find(id);
    return entry != ResGroupBodyArray::array.end() && entry->second.IsResolved();
}

bool HasEntry(unsigned int id)
{
    Os::Key const hold(ResolvedBodiesLock());
    return ResGroupBodyArray::array.count(id) != 0;
}

// Group bodies 1 (fixtures 7 and 3), 2 (in the attic), 5 (fixture 9), the
// watch of the show's start-up on their array.
class ResGroupBodyTest : public ::testing::Test {
protected:
    ResGroupBodyTest()
    {
        m_show.Store(GroupBody::ArrayId, 1, new GroupBody(SelectionOf({7, 3})));
        m_show.Store(GroupBody::ArrayId, 2, InAttic(new GroupBody(SelectionOf({4}))));
        m_show.Store(GroupBody::ArrayId, 5, new GroupBody(SelectionOf({9})));
        m_show.Open();
        GroupBody::parray = m_show.Array(GroupBody::ArrayId);
    }
    ~ResGroupBodyTest() override
    {
        m_watch.reset();
        ResGroupBodyArray::Cleanup();
        GroupBody::parray = Comm::ArrayRef();
    }

    void Watch() { m_watch.reset(new ModStampTransponder<ResGroupBodyArray>(GroupBody::parray)); }
    // The stored body with other fixtures, as an edit commits it.
    static void Store(unsigned int id, Selection const& fixtures, bool attic = false)
    {
        Comm::ConstObjectRef<GroupBody> const stored(GroupBody::parray->GetObject(id, throw_on));
        auto* body = dynamic_cast<GroupBody*>(stored->Clone());
        body->selection = fixtures;
        if (attic)
            InAttic(body);
        ASSERT_TRUE(GroupBody::parray->UpdateObject(id, Ref(body), throw_on));
    }

    testsupport::CurrentShow m_show{GroupBody::ArrayId};
    qor::ptr<ModStampTransponder<ResGroupBodyArray>> m_watch;
};

TEST_F(ResGroupBodyTest, EntriesGoThroughTheirStates)
{
    Watch();
    // absent to current; the fixtures in ascending id.
    EXPECT_TRUE(ResGroupBodyArray::ResolveAll(1));
    EXPECT_TRUE(IsCurrent(1));
    EXPECT_EQ(FixturesOf(*GroupBody::GetResolvedSelection(1)), (std::vector<unsigned int>{3, 7}));
    // current to stale on a change, stale to current with the new fixtures.
    Store(1, SelectionOf({8}));
    EXPECT_FALSE(IsCurrent(1));
    EXPECT_TRUE(ResGroupBodyArray::ResolveAll(1));
    EXPECT_EQ(FixturesOf(*GroupBody::GetResolvedSelection(1)), (std::vector<unsigned int>{8}));

    // absent with a missing body: no entry, until a selection is asked for.
    EXPECT_FALSE(ResGroupBodyArray::ResolveAll(3));
    EXPECT_FALSE(HasEntry(3));
    EXPECT_TRUE(GroupBody::GetResolvedSelection(3)->GetPack().empty());
    EXPECT_TRUE(HasEntry(3));
    EXPECT_FALSE(IsCurrent(3));
    EXPECT_FALSE(ResGroupBodyArray::ResolveAll(3));

    // In the attic: no entry made; a stale one becomes current and empty.
    EXPECT_FALSE(ResGroupBodyArray::ResolveAll(2));
    EXPECT_FALSE(HasEntry(2));
    EXPECT_TRUE(GroupBody::GetResolvedSelection(2)->GetPack().empty());
    EXPECT_TRUE(ResGroupBodyArray::ResolveAll(2));
    EXPECT_TRUE(IsCurrent(2));

    // DoResolve rebuilds and keeps the flag: stale for a new entry.
    ResGroupBodyArray::DoResolve(5);
    EXPECT_FALSE(IsCurrent(5));
    EXPECT_EQ(FixturesOf(*ResGroupBodyArray::Handle(5)), (std::vector<unsigned int>{9}));
    Store(5, SelectionOf({9}), true);
    ResGroupBodyArray::DoResolve(5);
    EXPECT_TRUE(ResGroupBodyArray::Handle(5)->GetPack().empty());
    try {
        ResGroupBodyArray::DoResolve(4);
        ADD_FAILURE() << "resolved a missing body";
    } catch (qor::runtime const& e) {
        EXPECT_EQ(e.message(), L"GroupBody DoResolve - can't find object to resolve!");
    }

    // A handle outlives its entry.
    ResSelectionHandle const held = GroupBody::GetResolvedSelection(1);
    ResGroupBodyArray::Cleanup();
    EXPECT_FALSE(HasEntry(1));
    EXPECT_EQ(FixturesOf(*held), (std::vector<unsigned int>{8}));
}

// Without a notice the cache cannot know: a current entry answers for a
// body that is gone.
TEST_F(ResGroupBodyTest, ACurrentEntryIsTrustedWithoutANotice)
{
    EXPECT_TRUE(ResGroupBodyArray::ResolveAll(1));
    ASSERT_TRUE(GroupBody::parray->RemoveObject(1, throw_on));
    EXPECT_TRUE(ResGroupBodyArray::ResolveAll(1));
    EXPECT_EQ(FixturesOf(*GroupBody::GetResolvedSelection(1)), (std::vector<unsigned int>{3, 7}));
}

TEST_F(ResGroupBodyTest, InitialisingResolvesEveryBodyOrNone)
{
    ResGroupBodyArray::ResolveAll(1);
    ResGroupBodyArray::Initialise(false);
    EXPECT_TRUE(ResGroupBodyArray::array.empty());
    ResGroupBodyArray::Initialise(true);
    // The body in the attic has no entry to empty.
    EXPECT_EQ(ResGroupBodyArray::array.size(), 2u);
    EXPECT_TRUE(IsCurrent(1));
    EXPECT_TRUE(IsCurrent(5));
    EXPECT_FALSE(HasEntry(2));
}

// The thread that applies changes marks entries stale while another
// resolves and empties the cache; once the changes stop, the next
// resolution holds the last stored fixtures.
TEST_F(ResGroupBodyTest, TheWatchRacesAResolvingThread)
{
    Watch();
    std::atomic<bool> stop{false};
    // Joined however the writer ends.
    std::jthread reader([&stop] {
        for (int i = 0; i < 20000 && !stop.load(); ++i) {
            ResSelectionHandle const handle = GroupBody::GetResolvedSelection(1 + i % 2 * 4);
            EXPECT_LE(handle->GetPack().size(), 2u);
            if (i % 64 == 0)
                ResGroupBodyArray::Cleanup();
        }
    });
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    unsigned int fixture = 10;
    for (int i = 0; i < 500 && std::chrono::steady_clock::now() < until; ++i) {
        Store(1, SelectionOf({fixture}));
        Store(5, SelectionOf({fixture}));
        ++fixture;
    }
    stop = true;
    reader.join();
    EXPECT_EQ(FixturesOf(*GroupBody::GetResolvedSelection(1)), (std::vector<unsigned int>{fixture - 1}));
    EXPECT_EQ(FixturesOf(*GroupBody::GetResolvedSelection(5)), (std::vector<unsigned int>{fixture - 1}));
}

} // namespace
