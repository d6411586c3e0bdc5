// The console's own unpatch and delete, as the default bodies of their
// tasks: the selected fixtures lose their patch or leave the show, all in
// one commit, and a selection naming no fixture changes nothing.

#include "system/comm/database/comm_array.h"
#include "testsupport/lumadex/PatchedShow.h"
#include "web/appengine/appengine_task.h"
#include "web/appengine/selection_man.h"
#include "web/appengine/task_manager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using testsupport::PatchedShow;

// Runs the task's default body on the calling thread with the selection.
template <class T>
AppEngine::Outcome RunOn(std::vector<unsigned int> const& fixtures)
{
    AppEngine::SelectionCache cache;
    for (unsigned int id : fixtures)
        cache.AddFixture(Lumadex::FixId(id), true);
    // Must come before Prepare: DoTask also calls Prepare while it takes a task, and a task works
    // on the selection it was taken with. The selection belongs to the process, so it also
    // replaces what an earlier test left.
    AppEngine::SelectionMan::Get().ReplaceSelection(cache);
    auto const task = std::make_shared<T>();
    task->Prepare();
    task->Run();
    return task->GetOutcome();
}

TEST(FixtureTaskBodyTest, UnpatchRemovesThePatchOfTheSelectedFixturesInOneCommit)
{
    PatchedShow show;
    // Made after the show, so it is also destroyed before the show whose array it was given.
    testsupport::FixtureChangeSets changes(*show.Show().Array(Lumadex::Fixture::ArrayId));
    AppEngine::Outcome const outcome = RunOn<AppEngine::UnpatchTask>({4, 1});
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(show.FixtureOf(1)->patchRecords.empty());
    EXPECT_TRUE(show.FixtureOf(4)->patchRecords.empty());
    // Fixture 3 was not selected and keeps its one patch record.
    EXPECT_EQ(show.FixtureOf(3)->patchRecords.size(), 1u);
    // Unpatching leaves the fixture itself in the show, with its number.
    EXPECT_EQ(show.FixtureOf(1)->userNum, Lumadex::UserNum(1));
    // Each inner list is one commit. The selection was 4, 1 and the set reads 1, 4, so selection
    // order does not show here.
    EXPECT_EQ(changes.Sets(), (std::vector<std::vector<unsigned int>>{{1, 4}}));
}

TEST(FixtureTaskBodyTest, DeleteRemovesTheSelectedFixturesInOneCommit)
{
    PatchedShow show;
    testsupport::FixtureChangeSets changes(*show.Show().Array(Lumadex::Fixture::ArrayId));
    AppEngine::Outcome const outcome = RunOn<AppEngine::DeleteFixturesTask>({2, 5});
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_FALSE(show.FixtureOf(2));
    EXPECT_FALSE(show.FixtureOf(5));
    // A fixture outside the selection stays.
    EXPECT_TRUE(show.FixtureOf(1));
    EXPECT_EQ(changes.Sets(), (std::vector<std::vector<unsigned int>>{{2, 5}}));
}

TEST(FixtureTaskBodyTest, ASelectionNamingNoFixtureFailsAndChangesNothing)
{
    PatchedShow show;
    testsupport::FixtureChangeSets changes(*show.Show().Array(Lumadex::Fixture::ArrayId));
    // Fixture 1 exists and 0 does not. The valid id comes first, so a body that changed fixtures
    // before checking the whole selection would be caught by the record count below.
    AppEngine::Outcome const unpatched = RunOn<AppEngine::UnpatchTask>({1, 0});
    EXPECT_FALSE(unpatched.ok);
    EXPECT_EQ(unpatched.error, "no fixture 0");
    AppEngine::Outcome const deleted = RunOn<AppEngine::DeleteFixturesTask>({3, 99});
    EXPECT_FALSE(deleted.ok);
    EXPECT_EQ(deleted.error, "no fixture 99");
    EXPECT_EQ(show.FixtureOf(1)->patchRecords.size(), 2u);
    EXPECT_TRUE(show.FixtureOf(3));
    EXPECT_TRUE(changes.Sets().empty());
    // Nothing selected is nothing to do.
    EXPECT_TRUE(RunOn<AppEngine::DeleteFixturesTask>({}).ok);
    // Success with an empty selection must not produce an empty commit either.
    EXPECT_TRUE(changes.Sets().empty());
}

TEST(FixtureTaskBodyTest, WithoutAShowTheTaskFails)
{
    // No PatchedShow is made in this test; only the presence of an error text is checked, not its
    // wording.
    AppEngine::Outcome const outcome = RunOn<AppEngine::UnpatchTask>({1});
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.empty());
}

} // namespace
