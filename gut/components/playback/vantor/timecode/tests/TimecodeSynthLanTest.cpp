// The synthesiser's frames on a LAN framework in a network namespace of the
// test's own, as another node of the group sees them: passed on and
// synthesised frames as 0xA005 on base + 5, none while muted, the states
// running on meanwhile.

#include "playback/vantor/timecode/tests/SynthRig.h"

#include "playback/playback/transport/pb_timecode_data.h"
#include "playback/playback/transport/pb_timecode_messages.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/NetNamespace.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::uint16_t SynthLanPort = 6600;
constexpr Net::HostIp SynthDataGroup = ZubNet::Framework::MulticastBase(SynthLanPort) + pb::Timecode::DataGroupOffset;

// The test makes m_synth itself, since the options differ by test; Settle, Pass and Feed use it
// unchecked and may only be called after that.
class TimecodeSynthLanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(SynthLanPort));
        m_data.emplace(*ZubNet::Get());
        m_group.emplace(SynthDataGroup, SynthLanPort);
    }
    void TearDown() override
    {
        // The synthesiser's thread sleeps on this virtual time, so the time is released before the
        // thread's owner is destroyed. The transceiver it sends through goes after it.
        m_time.Release();
        m_synth.reset();
        m_data.reset();
        ZubNet::Get()->Shutdown();
    }

    void Settle()
    {
        // A failed assertion leaves only this helper, and the test itself runs on.
        ASSERT_TRUE(m_time.WaitBlocked([this] { return m_synth->GetState() == pb::Timecode::Synth::Learn; }));
    }
    // Single milliseconds, each settled, let a deadline at 44 ms be met at 44; one larger step
    // would wake the thread late.
    void Pass(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            m_time.Advance(1);
            Settle();
        }
    }
    // The first frame arrives now and the others 40 ms apart, so Feed(4) takes 120 ms. m_next
    // carries on across calls, which keeps the second run consecutive with the first.
    void Feed(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                Pass(40);
            m_synth->Input(Os::TimeMs(static_cast<std::uint32_t>(m_time.Now())),
                           Hardware::Timecode::Frame(Hardware::Timecode::Index(m_next++), 25.0));
            Settle();
        }
    }

    synthtest::VirtualTime m_time{7000000};
    std::optional<pb::Timecode::DataTransceiver> m_data;
    std::optional<testsupport::GroupSocket> m_group;
    std::unique_ptr<pb::Timecode::Synth> m_synth;
    // 10 * 3600 * 25, which is 10:00:00:00 at 25 frames a second.
    int m_next = 900000;
};

TEST_F(TimecodeSynthLanTest, FramesGoToTheGroupUntilMuted)
{
    pb::Timecode::Id const id(4, VirtualDevice::Id(VirtualDevice::Timecode, 2));
    // No recorder is passed, so the group socket is the test's only view of the frames.
    m_synth = std::make_unique<pb::Timecode::Synth>(id, pb::Timecode::SynthEnvironment{&m_time, &m_time, &*m_data});
    Lumadex::TimecodeOptions options;
    options.type = Hardware::TimecodeTypeLtc;
    options.format = Hardware::TimecodeFormatEbu25;
    options.nFreeWheelFrames = 2;
    options.nRegenFrames = 2;
    m_synth->Configure(options);
    m_synth->Start();
    Settle();

    // Two learned, two passed on, two synthesised.
    Feed(4);
    // The first synthesised frame is due 44 ms after the last input and the second 40 ms later,
    // which uses up nRegenFrames and returns the state to Learn.
    Pass(44 + 40);
    std::vector<std::vector<std::uint8_t>> const sent = m_group->Take(pb::Timecode::DataMessageType, 4, 2000);
    ASSERT_EQ(sent.size(), 4u);
    for (std::vector<std::uint8_t> const& message : sent)
        EXPECT_EQ(message.size(), 64u);
    EXPECT_EQ(m_synth->GetState(), pb::Timecode::Synth::Learn);

    // Muted: the same again runs the states through, and nothing goes out.
    m_synth->DisableEmit();
    Pass(40);
    Feed(4);
    EXPECT_EQ(m_synth->GetState(), pb::Timecode::Synth::Watch);
    Pass(44);
    EXPECT_EQ(m_synth->GetState(), pb::Timecode::Synth::Synthesis);
    Pass(40);
    EXPECT_EQ(m_synth->GetState(), pb::Timecode::Synth::Learn);
    // The four messages of the first run were already taken, so any message found here would have
    // been sent while muted.
    EXPECT_TRUE(m_group->Take(pb::Timecode::DataMessageType, 1, 300).empty());
}

} // namespace
