// Play messages from the pipe to the engine playbacks: the kept messages of
// a playback that is not there yet, their order, age and count, and the
// live-data refresh request.

#include "playback/merrow/boss.h"

#include "playback/merrow/tests/EngineFixture.h"

#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using merrowtest::Replicated;

// Takes (or refuses) every message and records its command.
class TakingPlayBack : public PlayBack {
public:
    using PlayBack::PlayBack;
    // The command is recorded before the throw or the refusal, so `seen` lists every offer, not
    // just the messages taken. Returning false leaves the message with the boss for another try.
    bool Process(PlayMessage const& message) override
    {
        seen.push_back(message.command);
        if (message.command == Throws)
            throw qor::runtime(L"broken message");
        return take;
    }
    // Outside the commands the other tests send, so none of them throws by accident.
    static constexpr std::uint32_t Throws = 999;
    std::vector<std::uint32_t> seen;
    bool take = true;
};

class EngineCommandsTest : public ::testing::Test {
protected:
    // Every test starts with a pipe of its own and an empty queue.
    EngineCommandsTest() { boss.m_pipe = std::make_unique<PlayPipe>(); }

    // The same serial gives the same guid here and in Add. That is how a message sent before its
    // playback exists finds it later.
    static cloud::Guid Playset(std::uint32_t serial) { return Replicated(Lumadex::PlayBackType_List, serial)->guid; }

    void Send(std::uint32_t serial, std::uint32_t command)
    {
        auto message = std::make_shared<Timed_PlayMessage>(Playset(serial));
        message->command = command;
        // The queue is shared with other threads in the program, so it is only touched under the
        // pipe's lock.
        Os::Key const hold(boss.m_pipe->GetLock());
        boss.m_pipe->GetQueue().push_back(PlayPipe::Element{message, Gut::Guid()});
    }
    // The boss holds the playback in its map; the returned reference is only for the test to set
    // and read.
    TakingPlayBack& Add(std::uint32_t serial)
    {
        auto* const playback = new TakingPlayBack(Replicated(Lumadex::PlayBackType_List, serial));
        boss.m_playbacks[playback->m_guid] = playback;
        return *playback;
    }
    std::size_t Queued()
    {
        Os::Key const hold(boss.m_pipe->GetLock());
        return boss.m_pipe->GetQueue().size();
    }
    // The lines holding the text.
    std::size_t Logged(std::string const& part) const
    {
        std::vector<std::string> const texts = log->Texts();
        // Matches the text anywhere in a line, so the checks don't depend on what a message begins
        // with.
        return std::count_if(texts.begin(), texts.end(),
                             [&](std::string const& text) { return text.find(part) != std::string::npos; });
    }

    merrowtest::EngineClocks clocks;
    testsupport::ScopedLogRecorder log;
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
};

TEST_F(EngineCommandsTest, AMessageAheadOfItsPlaybackReachesItInTheFirstFrameAfter)
{
    Send(7, 4);
    Send(7, 5);
    boss.ProcessCommands();
    // The queue is emptied even though nobody took the messages; they now wait in
    // m_pendingCommands.
    EXPECT_EQ(Queued(), 0u);
    ASSERT_EQ(boss.m_pendingCommands.size(), 2u);
    boss.ProcessCommands();
    EXPECT_EQ(boss.m_pendingCommands.size(), 2u) << "kept while there is no playback";

    TakingPlayBack& playback = Add(7);
    // A newer message waits behind the kept ones of its playback.
    Send(7, 6);
    boss.ProcessCommands();
    // One pass delivers the kept 4 and 5 and then the new 6. Handling the queue first would give
    // 6, 4, 5.
    EXPECT_EQ(playback.seen, (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_TRUE(boss.m_pendingCommands.empty());
}

// Order is kept for each playback separately: a refusal by playback 3 holds up its own later
// messages but not those of playback 4.
TEST_F(EngineCommandsTest, ARefusedMessageIsOfferedAgainBeforeNewerOnes)
{
    TakingPlayBack& playback = Add(3);
    TakingPlayBack& other = Add(4);
    playback.take = false;
    Send(3, 10);
    Send(4, 20);
    boss.ProcessCommands();
    EXPECT_EQ(playback.seen, (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(other.seen, (std::vector<std::uint32_t>{20}));
    ASSERT_EQ(boss.m_pendingCommands.size(), 1u);

    playback.take = true;
    Send(3, 11);
    boss.ProcessCommands();
    // The second 10 is the repeated offer, now accepted, and 11 follows in the same pass.
    EXPECT_EQ(playback.seen, (std::vector<std::uint32_t>{10, 10, 11}));
    EXPECT_TRUE(boss.m_pendingCommands.empty());
}

// The request is addressed to a playback but meant for the boss: it raises the generation by one
// and is neither delivered nor kept. The ordinary command behind it still arrives.
TEST_F(EngineCommandsTest, TheLiveDataRequestOnlyRaisesTheFeedbackGeneration)
{
    TakingPlayBack& playback = Add(3);
    std::int32_t const generation = boss.m_feedbackGeneration;
    Send(3, Boss::LiveDataRefreshCommand);
    Send(3, 1);
    boss.ProcessCommands();
    EXPECT_EQ(boss.m_feedbackGeneration, generation + 1);
    EXPECT_EQ(playback.seen, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(boss.m_pendingCommands.empty());
}

TEST_F(EngineCommandsTest, AMessageNoPlaybackTookWithinTenSecondsIsDropped)
{
    Send(9, 1);
    boss.ProcessCommands();
    // Brings the message to exactly the limit, where it must stay; the single millisecond below
    // takes it over.
    clocks.local.Advance(Boss::RetainedCommandLifeMs);
    boss.ProcessCommands();
    EXPECT_EQ(boss.m_pendingCommands.size(), 1u) << "10 s old is not older than 10 s";
    clocks.local.Advance(1);
    boss.ProcessCommands();
    EXPECT_TRUE(boss.m_pendingCommands.empty());
    EXPECT_EQ(Logged("no engine playback took it within 10000ms"), 1u);
    // A playback that appears after the drop must get nothing, even though the guid matches.
    TakingPlayBack& playback = Add(9);
    boss.ProcessCommands();
    EXPECT_TRUE(playback.seen.empty());
}

TEST_F(EngineCommandsTest, AtMostAThousandMessagesAreKept)
{
    // The commands run from 1 to 20 and start over, so the first and last kept ones can be told
    // apart from those turned away.
    for (std::uint32_t i = 0; i < Boss::MaxRetainedCommands + 5; ++i)
        Send(9, 1 + i % 20);
    boss.ProcessCommands();
    EXPECT_EQ(boss.m_pendingCommands.size(), Boss::MaxRetainedCommands);
    // One Warning for the five, a second later one that counts the rest.
    EXPECT_EQ(Logged("1000 commands are waiting for their playbacks"), 1u);
    // The spacing must not exceed the life of a kept command, or the thousand would age out here
    // and the checks below would fail.
    clocks.local.Advance(SpacedWarning::SpacingMs);
    Send(9, 1);
    boss.ProcessCommands();
    // The list is still full, so this sixth message is turned away too. Its warning counts the 4
    // of the first five that were not logged.
    EXPECT_EQ(Logged("commands are waiting for their playbacks (and 4 more since the last)"), 1u);
    // The first kept are the oldest.
    TakingPlayBack& playback = Add(9);
    boss.ProcessCommands();
    ASSERT_EQ(playback.seen.size(), Boss::MaxRetainedCommands);
    EXPECT_EQ(playback.seen.front(), 1u);
    // The last kept has index 999, and 1 + 999 % 20 is 20. Had the oldest been dropped instead,
    // the front would be 6 and the back 5.
    EXPECT_EQ(playback.seen.back(), 1u + (Boss::MaxRetainedCommands - 1) % 20);
}

// An exception counts as handled: the message is not kept, since offering it again would fail in
// every frame.
TEST_F(EngineCommandsTest, AMessageThatThrowsIsDoneWithAndTheNextOneArrives)
{
    TakingPlayBack& playback = Add(3);
    Send(3, TakingPlayBack::Throws);
    Send(3, 2);
    boss.ProcessCommands();
    EXPECT_EQ(playback.seen, (std::vector<std::uint32_t>{TakingPlayBack::Throws, 2}));
    EXPECT_TRUE(boss.m_pendingCommands.empty());
    EXPECT_EQ(Logged("Play message failed: "), 1u);
}

TEST_F(EngineCommandsTest, KeptMessagesAreDeepCopiesOfTheirKind)
{
    // Built by hand because Send makes only timed messages, and because the test needs the
    // original to compare with.
    auto message = std::make_shared<Rate_PlayMessage>(Playset(5));
    message->command = 4;
    {
        // The inner block releases the lock before ProcessCommands has to read the queue.
        Os::Key const hold(boss.m_pipe->GetLock());
        boss.m_pipe->GetQueue().push_back(PlayPipe::Element{message, Gut::Guid()});
    }
    boss.ProcessCommands();
    ASSERT_EQ(boss.m_pendingCommands.size(), 1u);
    PlayMessage const& kept = *boss.m_pendingCommands.front().message;
    EXPECT_NE(&kept, message.get());
    // The type code shows that the copy is still a rate message and was not cut down to its base
    // class.
    EXPECT_EQ(kept.GetTypeCode_private(), message->GetTypeCode_private());
    EXPECT_EQ(kept.command, 4u);
    EXPECT_EQ(kept.playsetId, Playset(5));
}

} // namespace
