// The panel's LED commands: the words each operation posts, two to a
// message, and the targets in their order, recorded by an application that
// keeps every post.

#include "playback/vantor/console/pb_fp_leds.h"

#include "cloud/cloud_object.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Stands in for the running application, so a test sees posts as a list instead of having them
// delivered. The id given to the constructor decides which program the LED code believes it runs
// in.
class PostRecorder : public testsupport::TestApplication {
public:
    explicit PostRecorder(SystemObjectID id) : TestApplication(L"console", 0, nullptr, id) {}

    bool Post(Gut::Message const& message, SystemObjectID target) override
    {
        qor::checked_lock hold(m_postLock);
        m_posts.emplace_back(message, target);
        return true;
    }
    // The LED messages' words, one pair a message, checking that each went
    // to the three programs in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Words()
    {
        // Reading also drains the list, so the words returned are those posted since the previous
        // call. Tests rely on this to judge one step at a time.
        qor::checked_lock hold(m_postLock);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
        EXPECT_EQ(m_posts.size() % 3, 0u);
        // The size check above does not stop the function, so the bound i + 2 keeps an incomplete
        // last triple from being read past the end.
        for (std::size_t i = 0; i + 2 < m_posts.size(); i += 3) {
            EXPECT_EQ(m_posts[i].second, Launcher);
            EXPECT_EQ(m_posts[i + 1].second, Desktop);
            EXPECT_EQ(m_posts[i + 2].second, Critical);
            for (std::size_t k = i; k < i + 3; ++k) {
                EXPECT_EQ(m_posts[k].first.GetMID(), static_cast<std::uint32_t>(Gut::MID_FP_LED_COMMAND));
                EXPECT_EQ(m_posts[k].first.GetData1(), m_posts[i].first.GetData1());
                EXPECT_EQ(m_posts[k].first.GetData2(), m_posts[i].first.GetData2());
            }
            words.emplace_back(m_posts[i].first.GetData1(), m_posts[i].first.GetData2());
        }
        m_posts.clear();
        return words;
    }

private:
    qor::checked_mutex m_postLock;
    std::vector<std::pair<Gut::Message, SystemObjectID>> m_posts GUT_GUARDED_BY(m_postLock);
};

using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A console surface with 11 masters, off any cloud, as it arrives.
std::shared_ptr<pb::Surface> OffCloudSurface()
{
    auto surface = std::make_shared<pb::Surface>(nullptr, cloud::NoGroup);
    std::vector<std::uint8_t> bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x43, 0, 1, 1, 0, 1, 11};
    for (int i = 0; i < 11; ++i) {
        std::vector<std::uint8_t> master(35, 0);
        for (int b = 6; b < 10; ++b)
            master[static_cast<std::size_t>(b)] = 0xFF;
        // The masters are identical after reading; a test that needs one to differ sets its
        // refresh or force go afterwards.
        bytes.insert(bytes.end(), master.begin(), master.end());
    }
    testsupport::ByteStream in(bytes);
    surface->Read(in);
    return surface;
}

TEST(FpLedsTest, TheConsoleLampsAreOneCommandEach)
{
    PostRecorder app(Critical);
    struct Row {
        void (*send)();
        std::uint32_t word;
    };
    // A word carries the value in its top 4 bits, the master in the next 16 and the LED in the low
    // 12. 0x3FFFF04D is therefore value 3, master field 0xFFFF, LED 0x04D.
    Row const rows[] = {
        {[] { pb::Leds::SetDboLed(true); }, 0x3FFFF04D},      {[] { pb::Leds::SetDboLed(false); }, 0x0FFFF04D},
        {[] { pb::Leds::SetGMLeds(0, 7); }, 0x1FFFF050},      {[] { pb::Leds::SetGMLeds(0x10000, 0); }, 0x0FFFF050},
        {[] { pb::Leds::SetGMLeds(0x8000, 0); }, 0x2FFFF050}, {[] { pb::Leds::SetRateLed(true); }, 0x1FFFF051},
        {[] { pb::Leds::SetRateLed(false); }, 0x0FFFF051},
    };
    for (Row const& row : rows) {
        row.send();
        // The second word of the pair is 0 because a lone command leaves that half of the message
        // unused.
        EXPECT_EQ(app.Words(), (Words{{row.word, 0}})) << std::hex << row.word;
    }
}

TEST(FpLedsTest, OnlyTheCriticalProgramPostsLeds)
{
    PostRecorder app(Desktop);
    pb::Leds::SetDboLed(true);
    pb::Leds::SetGMLeds(0, 0);
    pb::Leds::SetRateLed(true);
    std::shared_ptr<pb::Surface> const surface = OffCloudSurface();
    // With the application created as Critical, the same LED change posts a message, so the empty
    // list below comes from the program's id and not from the arguments.
    pb::Leds::SetLeds(*surface, 0x1002, 0, 0x12, 0, false);
    EXPECT_TRUE(app.Words().empty());
}

TEST(FpLedsTest, APackPostsEveryTwentyMessagesAndNoEmptyOne)
{
    PostRecorder app(Critical);
    {
        FpLedMessagePack pack;
        // Two commands fill a message, so 40 commands make 20 messages, and these go out before
        // Execute is called.
        for (unsigned short i = 1; i <= 40; ++i)
            pack.SetLed(i, 0x1002, 1);
        // The fortieth command filled the twentieth message.
        Words const full = app.Words();
        // This has to be an assertion that ends the test, since front and back on an empty vector
        // are undefined.
        ASSERT_EQ(full.size(), 20u);
        EXPECT_EQ(full.front(), (std::pair<std::uint32_t, std::uint32_t>{0x11002001, 0x11002002}));
        EXPECT_EQ(full.back(), (std::pair<std::uint32_t, std::uint32_t>{0x11002027, 0x11002028}));
        // Nothing is pending after the automatic post, and Execute still reports success without
        // sending an empty message.
        EXPECT_TRUE(pack.Execute());
        EXPECT_TRUE(app.Words().empty());
        pack.SetLed(41, 0x1002, 1);
        EXPECT_TRUE(pack.Execute());
        // 41 is 0x29. As the only command in its message it takes the first word and leaves the
        // second 0.
        EXPECT_EQ(app.Words(), (Words{{0x11002029, 0}}));
        EXPECT_TRUE(pack.Execute());
        EXPECT_TRUE(app.Words().empty());
    }
    EXPECT_EQ(FpLedMessagePack::Word(0xFFF, 0xFFFF, 0xF), 0xFFFFFFFFu);
    EXPECT_EQ(FpLedMessagePack::Word(0x1051, 0xFFFF, 1), 0x1FFFF051u) << "the LED keeps 12 bits";
}

// The LED state is compared in groups of 4 bits. In these rows the value sent is the position of
// the group's set bit, plus 4 for group 0. For 0x12, group 0 holds 2, which is bit 1 and gives 5,
// while group 4 holds 1, which is bit 0 and gives 0.
TEST(FpLedsTest, AMasterSendsItsChangedNonZeroGroups)
{
    PostRecorder app(Critical);
    std::shared_ptr<pb::Surface> const surface = OffCloudSurface();
    struct Row {
        int master;
        int newLeds;
        int oldLeds;
        bool choose;
        Words words;
    };
    // In the third row 0x00812 differs from 0x10412 in groups 8 and 16. Group 8 holds 8, which is
    // bit 3, so value 3 is sent; group 16 fell to 0 and is skipped.
    Row const rows[] = {
        // Groups 0 and 4: one message, in the order 0, 16, 4.
        {0x1002, 0x12, 0, false, {{0x51002047, 0x01002048}}},
        // Three groups: two messages, the second half empty.
        {0x1003, 0x10024, 0, false, {{0x61003047, 0x01003049}, {0x11003048, 0}}},
        // Only the changed groups; a group that became 0 sends nothing.
        {0x1002, 0x00812, 0x10412, false, {{0x3100204A, 0}}},
        {0x1002, 0x00002, 0x00012, false, {}},
        {0x1002, 0x10111, 0x10111, false, {}},
        // The choose LEDs: the console's master field and no fader group.
        {0xFFFF, 0x10824, 0, true, {{0x6FFFF03E, 0x0FFFF040}, {0x1FFFF03F, 0}}},
    };
    for (Row const& row : rows) {
        pb::Leds::SetLeds(*surface, row.master, 0, row.newLeds, row.oldLeds, row.choose);
        EXPECT_EQ(app.Words(), row.words) << std::hex << row.master << " " << row.newLeds << " " << row.oldLeds;
    }
}

// A call to SetLeds also advances the force go of a master that has not been refreshed lately: 1
// becomes 3, 2 becomes 0 and 7 becomes 6, while 0 and 6 stay. A call for the choose LEDs leaves it
// as it was.
TEST(FpLedsTest, AStaleMasterStepsItsForceGo)
{
    PostRecorder app(Critical);
    std::shared_ptr<pb::Surface> const surface = OffCloudSurface();
    struct Row {
        std::uint32_t refresh;
        int forceGo;
        bool choose;
        std::uint32_t after;
    };
    // Refreshed in this round or the one before: not stale.
    std::uint32_t const now = pb::RefreshNum();
    // A refresh of 0 is expected to count as stale in any round. When the current round is itself
    // 0, the fresh rows therefore use the round before, which wraps to 0xFFFFFFFF.
    std::uint32_t const fresh = now == 0 ? 0xFFFFFFFF : now;
    // The last two rows lie outside the fresh window on either side: two rounds back, and five
    // rounds ahead of the current one.
    Row const rows[] = {{0, 1, false, 3},       {0, 2, false, 0},      {0, 7, false, 6},     {0, 6, false, 6},
                        {0, 0, false, 0},       {0, 1, true, 1},       {fresh, 1, false, 1}, {fresh, 2, false, 2},
                        {now - 2, 1, false, 3}, {now + 5, 2, false, 0}};
    for (Row const& row : rows) {
        surface->SetRefresh(3, row.refresh);
        surface->SetForceGo(3, row.forceGo);
        // Old and new LEDs are both 0, so these calls post nothing and the message check at the
        // end of the test sees just the final call.
        pb::Leds::SetLeds(*surface, 0x1005, 3, 0, 0, row.choose);
        EXPECT_EQ(surface->ForceGo(3), row.after) << row.refresh << " " << row.forceGo << " " << row.choose;
    }
    // An index past the masters is left alone.
    pb::Leds::SetLeds(*surface, 0x1020, 30, 0x2, 0, false);
    // Index 30 is beyond the 11 masters, yet its LED command is still posted: group 0 holds 2,
    // giving value 5.
    EXPECT_EQ(app.Words(), (Words{{0x51020047, 0}}));
}

TEST(FpLedsTest, TheDedicatedGrandMasterOnlyLightsItsOwnLed)
{
    PostRecorder app(Critical);
    std::shared_ptr<pb::Surface> const surface = OffCloudSurface();
    // Refresh 0 with force go 1 is the stale case that steps to 3, so an unchanged 1 further down
    // shows that the step was skipped.
    surface->SetRefresh(10, 0);
    surface->SetForceGo(10, 1);
    {
        testsupport::ScopedProductType const product(Os::ProductZub4);
        ASSERT_TRUE(pb::HasDedicatedGM());
        pb::Leds::SetLeds(*surface, 0x100C, 10, 0x10424, 0, false);
        // Of 0x10424 just group 8 is sent. It holds 4, which is bit 2, so the value is 2, and the
        // word carries the master field 0xFFFF instead of 0x100C.
        EXPECT_EQ(app.Words(), (Words{{0x2FFFF04C, 0}}));
        EXPECT_EQ(surface->ForceGo(10), 1u);
        pb::Leds::SetLeds(*surface, 0x100C, 10, 0x10424, 0, true);
        EXPECT_TRUE(app.Words().empty());
    }
    // Without the dedicated fader 0x100C is an ordinary master.
    testsupport::ScopedProductType const product(Os::ProductVelden4);
    ASSERT_FALSE(pb::HasDedicatedGM());
    pb::Leds::SetLeds(*surface, 0x100C, 10, 0x00400, 0, false);
    EXPECT_EQ(app.Words(), (Words{{0x2100C04A, 0}}));
    // The refresh is still 0 from the start of the test, so the same master now takes the step
    // from 1 to 3.
    EXPECT_EQ(surface->ForceGo(10), 3u);
}

} // namespace
