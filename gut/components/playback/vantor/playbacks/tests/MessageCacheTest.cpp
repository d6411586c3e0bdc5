// The message cache: the rate wheel's sensitivity of the show's
// preferences, followed through the preferences array's changes, in a
// playback cloud of the test's own that names the show's preferences.

#include "playback/vantor/playbacks/pb_message_cache.h"
#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "playback/playback/pb_hooks.h"
#include "playback/playback/pb_show_state.h"

#include "system/comm/database/comm_array.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/playback/ConsoleCloud.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Comm::ObjectRef<Comm::Object> PrefsWithWheel(unsigned int setting)
{
    auto* preferences = new Lumadex::Preferences();
    preferences->consolePrefs.SetRateWheelSensitivity(setting);
    return Comm::ObjectRef<Comm::Object>(preferences);
}

TEST(MessageCacheHookTest, TheLibraryFillsThePlaybackStatesHook)
{
    EXPECT_EQ(pb::HookTable().initGutMessageCache, &pb::InitGutMessageCache);
}

class MessageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_cloud.Error().empty())
            GTEST_SKIP() << m_cloud.Error();
        pb::GutMessageDispatch::s_rateTransponder.reset();
        ASSERT_TRUE(m_cloud.Start());
        ASSERT_TRUE(pb::ShowState::s_instance.IsValid());
        m_user = pb::ShowState::s_instance->UserId();
        // The array holds the default setting, 5.
        m_show.Store(Lumadex::Preferences::ArrayId, m_user, new Lumadex::Preferences());
        ASSERT_TRUE(m_show.Database().Initialize(Task::NullProgress));
        m_array = m_show.Array(Lumadex::Preferences::ArrayId);
        ASSERT_TRUE(m_array);
        Lumadex::Preferences::parray = m_array;
    }
    // The transponder is the process's, once made: each test starts without
    // one, as a program does, and leaves none on an array it drops.
    void TearDown() override
    {
        pb::GutMessageDispatch::s_rateTransponder.reset();
        Lumadex::Preferences::parray = {};
    }

    static std::int32_t Cached() { return pb::GutMessageDispatch::s_rateTransponder->Sensitivity(); }
    void Change(Comm::ObjectMap const& changed) { m_array->txObjectChange(changed); }

    // Made first, gone last: the cloud's show is the current one.
    testsupport::CurrentShow m_show{std::vector<unsigned int>{Lumadex::Preferences::ArrayId}};
    testsupport::ConsoleCloud m_cloud;
    std::uint32_t m_user = 0;
    qor::counted_ref<Comm::Array> m_array;
};

TEST_F(MessageCacheTest, TheSensitivityFollowsTheShowsPreferencesAlone)
{
    pb::InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences>(PrefsWithWheel(3)));
    ASSERT_TRUE(pb::GutMessageDispatch::s_rateTransponder);
    std::int32_t const three = 3 * 3 * 2187 + 10861;
    EXPECT_EQ(Cached(), three);

    // Another user's preferences change nothing.
    Change(Comm::ObjectMap{{m_user + 1, PrefsWithWheel(9)}});
    EXPECT_EQ(Cached(), three);
    // The show's: setting 5 is exactly one.
    Change(Comm::ObjectMap{{m_user, PrefsWithWheel(5)}});
    EXPECT_EQ(Cached(), 0x10000);
    Change(Comm::ObjectMap{{m_user, PrefsWithWheel(1)}});
    std::int32_t const one = 1 * 1 * 2187 + 10861;
    EXPECT_EQ(Cached(), one);
    // A removal leaves the value it had.
    Comm::ObjectRef<Comm::Object> removed;
    removed.SetDeleted();
    Change(Comm::ObjectMap{{m_user, removed}});
    EXPECT_EQ(Cached(), one);
    // A change set that names the object without it: the array's is read.
    Comm::ObjectRef<Comm::Object> marker;
    marker.SetNotLoaded();
    Change(Comm::ObjectMap{{m_user, marker}});
    EXPECT_EQ(Cached(), 0x10000);
}

TEST_F(MessageCacheTest, ASecondStartKeepsTheFirstTransponderAndItsConnection)
{
    pb::InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences>(PrefsWithWheel(2)));
    pb::RateSensitivityTransponder const* const first = pb::GutMessageDispatch::s_rateTransponder.get();
    ASSERT_NE(first, nullptr);
    pb::InitGutMessageCache(Comm::ConstObjectRef<Lumadex::Preferences>(PrefsWithWheel(7)));
    EXPECT_EQ(pb::GutMessageDispatch::s_rateTransponder.get(), first);
    EXPECT_EQ(Cached(), 2 * 2 * 2187 + 10861);
    Change(Comm::ObjectMap{{m_user, PrefsWithWheel(5)}});
    EXPECT_EQ(Cached(), 0x10000);
}

} // namespace
