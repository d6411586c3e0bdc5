// The engine's feedback at the end of its frames, on the test's clocks: the
// playback data, effect-timer and live-data datagrams leave through the LAN
// for the groups at the session's base plus 3, 14 and 2, in a network
// namespace of the test's own, where another node's sockets read them with
// the feedback readers.

#include "playback/merrow/boss_feedback.h"
#include "playback/merrow/device.h"
#include "playback/merrow/tests/CuelistFixture.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "playback/playback/feedback/FBDecompressor.h"
#include "testsupport/lan/GroupSocket.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

using FeedbackBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t FeedbackPort = 6610;
constexpr std::uint32_t FirstFrame = 1000;

Net::HostIp FeedbackGroup(unsigned int offset)
{
    return ZubNet::Framework::MulticastBase(FeedbackPort) + offset;
}

// One record of a playback-data or effect-timer datagram.
struct SentRecord {
    cloud::Guid guid;
    std::uint32_t flags = 0;
    std::uint16_t cue = 0;
    std::uint16_t next = 0;
    std::int32_t level = 0;
    pb::fb::ActiveFades fades;
    pb::fb::ActiveFxTimers timers;
};

// The records of one datagram after its 16-byte header, and its closing byte
// (0xFF when it had none).
struct SentDatagram {
    std::vector<SentRecord> records;
    std::uint8_t end = 0xFF;
};

SentDatagram ReadFeedback(FeedbackBytes const& bytes, bool playbackData)
{
    SentDatagram out;
    testsupport::ByteStream in(FeedbackBytes(bytes.begin() + 16, bytes.end()));
    for (int i = 0; i < 200; ++i) {
        std::uint8_t marker = 0xFF;
        in >> marker;
        if (!in.igood() || marker != 0) {
            out.end = in.igood() ? marker : 0xFF;
            EXPECT_EQ(in.isize(), 0) << "nothing after the closing byte";
            return out;
        }
        SentRecord record;
        std::uint8_t node[6];
        in.get_bytes(node, 6);
        for (unsigned int b = 0; b < 6; ++b)
            record.guid.Node()[b] = node[b];
        std::uint32_t serial = 0;
        in >> serial;
        record.guid.SetSerial(serial);
        if (playbackData)
            in >> record.flags >> record.cue >> record.next >> record.level >> record.fades;
        else
            in >> record.timers;
        EXPECT_TRUE(in.igood());
        out.records.push_back(record);
    }
    ADD_FAILURE() << "no closing byte";
    return out;
}

class FeedbackSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(FeedbackPort));
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }

    // One frame that started at local time `t`.
    void FrameAt(std::uint32_t t)
    {
        clocks.local.Set(t);
        boss.Refresh(50000 + t, t + 25);
    }
    // Frames every 10 ms from `t` until `socket` sees datagrams of `type`:
    // every datagram of that send, a send's all queued on loopback by the
    // time the frame ends.
    std::vector<FeedbackBytes> RunToSend(testsupport::GroupSocket& socket, std::uint16_t type, std::uint32_t& t)
    {
        for (int i = 0; i < 300; ++i, t += 10) {
            FrameAt(t);
            if (auto got = socket.Take(type, 20, 2); !got.empty())
                return got;
        }
        ADD_FAILURE() << "no send of " << type;
        return {};
    }
    PlayBack& AddPlayback(std::uint32_t serial)
    {
        auto* const playback = new PlayBack(merrowtest::Replicated(Lumadex::PlayBackType_List, serial));
        boss.m_playbacks[playback->m_guid] = playback;
        return *playback;
    }

    merrowtest::EngineClocks clocks{FirstFrame, 51000};
    merrowtest::ScopedBoss scoped;
    Boss& boss = scoped.boss;
};

// Each kind of feedback goes once its random phase has passed, then only
// when more than 99 ms passed since the last, as the frames' start times
// have it; the same across the wrap of the millisecond clock.
TEST_F(FeedbackSendTest, SendsGoOverNinetyNineMillisecondsApartAfterTheirPhase)
{
    struct Kind {
        std::uint16_t type;
        unsigned int group;
        std::uint32_t maxPhase;
    };
    for (std::uint32_t const start : {FirstFrame, 0xFFFFFE00u})
        for (Kind const kind : {Kind{0xA003, 3, 700}, Kind{0xA00E, 14, 1500}}) {
            SCOPED_TRACE(testing::Message() << kind.type << " from " << start);
            merrowtest::ScopedBoss fresh;
            Boss& engine = fresh.boss;
            testsupport::GroupSocket node(FeedbackGroup(kind.group), FeedbackPort);
            auto frame = [&](std::uint32_t t) {
                clocks.local.Set(t);
                engine.Refresh(50000 + t, t + 25);
                return node.Take(kind.type, 2, 2);
            };
            std::uint32_t t = start;
            std::vector<FeedbackBytes> got;
            for (int i = 0; i < 300 && got.empty(); ++i, t += 10)
                got = frame(t);
            ASSERT_EQ(got.size(), 1u);
            std::uint32_t const first = t - 10;
            EXPECT_GE(first - start, 100u);
            EXPECT_LE(first - start, kind.maxPhase + 110);
            // Header, no records, the last datagram's closing byte.
            ASSERT_EQ(got[0].size(), 17u);
            EXPECT_EQ(got[0][16], 2);
            struct Gap {
                std::uint32_t after;
                bool sends;
            };
            std::uint32_t last = first;
            for (Gap const gap :
                 {Gap{1, false}, Gap{99, false}, Gap{100, true}, Gap{50, false}, Gap{99, false}, Gap{100, true}}) {
                SCOPED_TRACE(gap.after);
                auto const sent = frame(last + gap.after);
                EXPECT_EQ(sent.size(), gap.sends ? 1u : 0u);
                if (gap.sends)
                    last += gap.after;
            }
        }
}

// A playback with more fades than a datagram holds goes as several records
// with the same header fields, each with a part of the fades; every
// datagram but the last closes with 1, the last with 2.
TEST_F(FeedbackSendTest, APlaybackWithManyFadesIsSplitAcrossDatagrams)
{
    testsupport::GroupSocket node(FeedbackGroup(3), FeedbackPort);
    PlayBack& playback = AddPlayback(7);
    for (unsigned int i = 0; i < 300; ++i)
        playback.NewPartTimer(FirstFrame, i, i % 2 ? FADE_IN : FADE_OUT, 1000 + i)->AddUse();
    playback.m_currentCue = 4;
    playback.m_nextCue = 5;
    playback.m_faderLevel = 0x8000;
    playback.m_faderTarget = 0x8000;
    playback.m_status |= PlayBack::StatusPaused;
    PlayBack& quiet = AddPlayback(8);
    std::uint32_t t = FirstFrame;
    auto const got = RunToSend(node, 0xA003, t);
    ASSERT_GE(got.size(), 3u);
    std::set<std::uint16_t> ids;
    std::size_t records = 0;
    for (std::size_t d = 0; d < got.size(); ++d) {
        SCOPED_TRACE(d);
        EXPECT_LE(got[d].size(), 1472u);
        SentDatagram const datagram = ReadFeedback(got[d], true);
        EXPECT_EQ(datagram.end, d + 1 < got.size() ? 1 : 2);
        for (SentRecord const& record : datagram.records) {
            if (record.guid == quiet.m_guid) {
                EXPECT_TRUE(record.fades.empty());
                continue;
            }
            ++records;
            EXPECT_EQ(record.guid, playback.m_guid);
            EXPECT_EQ(record.flags & PlayBack::FeedbackPaused, PlayBack::FeedbackPaused);
            EXPECT_EQ(record.cue, 4);
            EXPECT_EQ(record.next, 5);
            EXPECT_EQ(record.level, 0x8000);
            EXPECT_FALSE(record.fades.empty());
            for (pb::fb::ActiveFadeData const& fade : record.fades) {
                EXPECT_TRUE(ids.insert(fade.id).second) << "fade " << fade.id << " once";
                EXPECT_EQ(fade.total, 1000u + fade.id);
                EXPECT_EQ(fade.kind, fade.id % 2 ? FADE_IN : FADE_OUT);
            }
        }
    }
    EXPECT_EQ(ids.size(), 300u);
    EXPECT_GE(records, 3u);
    EXPECT_EQ(playback.m_timers.size(), 300u) << "held timers stay";
    EXPECT_EQ(playback.m_feedbackFlags, PlayBack::FeedbackReset) << "reset after the send";
}

// Effect-timer entries go once each; an entry the playback already sent
// with the same start is dropped unsent, a changed one goes again.
TEST_F(FeedbackSendTest, EffectTimerStartsGoOnceEach)
{
    testsupport::GroupSocket node(FeedbackGroup(14), FeedbackPort);
    PlayBack& playback = AddPlayback(9);
    playback.ModifyFxTimerFeedback({11, 2, 0, 4000});
    playback.ModifyFxTimerFeedback({12, 3, 1, 5000});
    std::uint32_t t = FirstFrame;
    auto got = RunToSend(node, 0xA00E, t);
    ASSERT_EQ(got.size(), 1u);
    // 16-byte header, 0, guid, count 2, two entries, 2.
    ASSERT_EQ(got[0].size(), 16u + 1 + 10 + 4 + 24 + 1);
    SentDatagram const first = ReadFeedback(got[0], false);
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.end, 2);
    ASSERT_EQ(first.records[0].timers.size(), 2u);
    EXPECT_EQ(first.records[0].timers[0].id, 11u);
    EXPECT_EQ(first.records[0].timers[0].index, 2);
    EXPECT_EQ(first.records[0].timers[0].value, 4000u);
    EXPECT_EQ(first.records[0].timers[1].status, 1);
    EXPECT_TRUE(playback.m_fxTimerFeedback.empty());
    // The ended timer (sync 0xFFFF) goes in the next send; nothing repeats.
    playback.ModifyFxTimerFeedback({11, 2, 0xFFFF, 4000});
    FrameAt(t + 100);
    got = node.Take(0xA00E, 1, 200);
    ASSERT_EQ(got.size(), 1u);
    SentDatagram const second = ReadFeedback(got[0], false);
    ASSERT_EQ(second.records.size(), 1u);
    ASSERT_EQ(second.records[0].timers.size(), 1u);
    EXPECT_EQ(second.records[0].timers[0].status, 0xFFFF);
}

// Once the first sends went, the frames' feedback allocates nothing.
TEST_F(FeedbackSendTest, SteadySendsAllocateNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    for (std::uint32_t serial = 1; serial <= 20; ++serial) {
        PlayBack& playback = AddPlayback(serial);
        for (unsigned i = 0; i < 10; ++i)
            playback.NewPartTimer(FirstFrame, i, FADE_IN, 1000)->AddUse();
    }
    std::uint32_t t = FirstFrame;
    for (int i = 0; i < 80; ++i, t += 25)
        FrameAt(t);
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 100; ++i, t += 25)
        FrameAt(t);
    EXPECT_EQ(counter.Count(), 0u);
}

} // namespace

namespace {

// The collation of a playback's running fades, without a LAN.
TEST(ActiveFadesCollationTest, ReadsEachTimerAndFreesThoseNoPlayelHolds)
{
    merrowtest::EngineClocks clocks;
    PlayBack playback(merrowtest::Replicated(Lumadex::PlayBackType_List, 3));
    // Newest first: held (600), released (500), released without length, held (400).
    playback.NewPartTimer(FirstFrame, 4, FADE_IN, 400)->AddUse();
    playback.NewPartTimer(FirstFrame, 0, FADE_ASSERT, 0);
    playback.NewPartTimer(FirstFrame, 5, FADE_OUT, 500);
    playback.NewPartTimer(FirstFrame, 6, FADE_IN, 600)->AddUse();
    pb::fb::ActiveFades fades;
    // Room for one entry at a time: 16 + 12 reaches a budget of 28.
    PartTimer* from = nullptr;
    std::vector<std::uint16_t> ids;
    for (int i = 0; i < 10; ++i) {
        from = CollateActiveFades(fades, playback, from, 28);
        ASSERT_LE(fades.size(), 1u);
        for (pb::fb::ActiveFadeData const& fade : fades)
            ids.push_back(fade.id);
        if (!from)
            break;
    }
    EXPECT_EQ(from, nullptr);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{6, 5, 4})) << "the released fade is reported before it goes";
    ASSERT_EQ(playback.m_timers.size(), 2u);
    EXPECT_EQ(playback.m_timers.front().m_itemId, 6u);
    EXPECT_EQ(playback.m_timers.back().m_itemId, 4u);
    // Everything at once with a large budget, the freed timers gone.
    EXPECT_EQ(CollateActiveFades(fades, playback, nullptr, 1400), nullptr);
    EXPECT_EQ(fades.size(), 2u);
    EXPECT_EQ(fades[1].total, 400u);
}

// Every go makes timers that its playels let go when they finish; the
// playback-data send frees them, so a long run of gos keeps the list
// short, with or without a LAN.
using FeedbackCuelistTest = merrowtest::CuelistTest;

TEST_F(FeedbackCuelistTest, ALongRunOfGosKeepsThePlaybacksTimersBounded)
{
    Build({{1, 0xFFFF, 200}, {2, 0xFFFF, 200}, {3, 0xFFFF, 200}, {1, 0, 200}});
    boss.boss.m_playbacks[list_->m_guid] = list_;
    std::uint32_t now = merrowtest::GoTime;
    std::size_t most = 0;
    for (std::uint32_t go = 1; go <= 200; ++go) {
        unsigned int const cue = 1 + go % 4;
        ASSERT_TRUE(list_->GoCom(Go(cue, go, 0x22, now)));
        ASSERT_EQ(list_->m_cueId, cue);
        for (int f = 0; f < 15; ++f, now += 20) {
            Frame(now);
            boss.boss.m_refreshStarted = now;
            boss.boss.SendPlaybackData();
        }
        most = std::max<std::size_t>(most, list_->m_timers.size());
    }
    EXPECT_LE(most, 12u) << "after 200 gos";
}

} // namespace

namespace {

std::vector<merrowtest::CueSpec> LiveCues()
{
    return {{1, 0xFFFF}, {2, 0xFFFF}, {3, 0xFFFF}, {1, 0}};
}

// The live records of the cuelist's devices, on the test's clocks.
class LiveFeedbackTest : public merrowtest::CuelistTest {
protected:
    // Every record sent and emptied, as after a send.
    void Sent(PlayDevice& device)
    {
        for (pb::fb::ParamFeedbackData& record : device.m_feedback.params)
            record.changeFlags = 0;
    }
};

// A rise of the engine's feedback generation brings a device's full send
// forward to (fixture × 10 mod 2000) + 1 ms from now, unless it is due
// within 2 s anyway.
TEST_F(LiveFeedbackTest, AGenerationRiseBringsTheFullSendWithinTwoSeconds)
{
    Build(LiveCues());
    struct Case {
        std::uint32_t dueIn;
        std::uint32_t after;
    };
    Os::TimeMs const now = 70000;
    for (Case const c : {Case{9000, 21}, Case{2001, 21}, Case{2000, 2000}, Case{1000, 1000}}) {
        SCOPED_TRACE(c.dueIn);
        PlayDevice& device = Device(2);
        device.m_nextFullFeedback = now + c.dueIn;
        int const generation = device.m_feedbackGeneration + 1;
        device.ProcessLiveFeedback(now, generation);
        EXPECT_EQ(std::uint32_t(device.m_nextFullFeedback), std::uint32_t(now) + c.after);
        EXPECT_EQ(device.m_feedbackGeneration, generation);
        // The same generation again moves nothing.
        device.m_nextFullFeedback = now + c.dueIn;
        device.ProcessLiveFeedback(now, generation);
        EXPECT_EQ(std::uint32_t(device.m_nextFullFeedback), std::uint32_t(now + c.dueIn));
    }
}

// A full send fills every record and marks every field; until the next, 10 s
// on, only what changed is marked; an unchanged device reports nothing.
TEST_F(LiveFeedbackTest, FullSendsEveryTenSecondsAndDeltasBetween)
{
    Build(LiveCues());
    PlayDevice& device = Device(1);
    Os::TimeMs now = device.m_nextFullFeedback;
    Frame(now);
    ASSERT_TRUE(device.ProcessLiveFeedback(now, device.m_feedbackGeneration));
    EXPECT_EQ(std::uint32_t(device.m_nextFullFeedback), std::uint32_t(now) + 10000);
    for (pb::fb::ParamFeedbackData const& record : device.m_feedback.params)
        EXPECT_EQ(record.changeFlags, pb::fb::ParamFeedbackData::AllChanged);
    EXPECT_EQ(device.m_feedback.firstParam, 0u);
    EXPECT_EQ(device.m_feedback.lastParam, device.m_params.size() - 1);
    Sent(device);
    now = now + 100;
    Frame(now);
    EXPECT_FALSE(device.ProcessLiveFeedback(now, device.m_feedbackGeneration));
    EXPECT_GT(device.m_feedback.firstParam, device.m_feedback.lastParam) << "no range";
    ASSERT_TRUE(list_->GoCom(Go(1, 1, 0x22, now)));
    now = now + 100;
    Frame(now);
    ASSERT_EQ(Level(1), 0xFFFFu);
    ASSERT_TRUE(device.ProcessLiveFeedback(now, device.m_feedbackGeneration));
    pb::fb::ParamFeedbackData const& dimmer = device.m_feedback.params[0];
    EXPECT_EQ(dimmer.changeFlags & 0x006, 0x006) << "the values";
    EXPECT_EQ(dimmer.changeFlags & 0x040, 0x040) << "the owner";
    EXPECT_EQ(dimmer.changeFlags & 0x008, 0) << "the feature did not change";
    EXPECT_EQ(dimmer.totalVal, 0xFFFF);
    EXPECT_TRUE(pb::fb::SameGuid(dimmer.playsetId, list_->m_guid));
    EXPECT_EQ(device.m_feedback.firstParam, 0u);
    EXPECT_EQ(device.m_feedback.lastParam, 0u);
}

// A parameter that becomes claimed is reported once, with the mutexed flag
// (mask 0x002) and no playset; while it stays claimed its record is not
// filled again, not even by a full send.
TEST_F(LiveFeedbackTest, AClaimedParameterIsReportedOnce)
{
    Build(LiveCues());
    PlayDevice& device = Device(3);
    Os::TimeMs now = device.m_nextFullFeedback;
    Frame(now);
    device.ProcessLiveFeedback(now, device.m_feedbackGeneration);
    Sent(device);
    PlayParam& param = device.m_params[0];
    pb::fb::ParamFeedbackData& record = device.m_feedback.params[0];
    record.playsetId = list_->m_guid;
    param.m_statusFlags |= PlayParam::StatusClaimedLastFrame;
    param.m_statusFlags &= static_cast<std::uint8_t>(~PlayParam::StatusChangedFeedback);
    EXPECT_TRUE(device.ProcessLiveFeedback(now + 100, device.m_feedbackGeneration));
    EXPECT_EQ(record.changeFlags, 0x002);
    EXPECT_EQ(record.dataFlags & 0x01, 0x01);
    EXPECT_FALSE(record.playsetId.IsValid());
    Sent(device);
    std::uint16_t const value = record.value;
    param.m_baseLevel = param.m_totalVal = 0x1234;
    EXPECT_FALSE(device.ProcessLiveFeedback(now + 200, device.m_feedbackGeneration)) << "once";
    device.m_nextFullFeedback = now + 300;
    device.ProcessLiveFeedback(now + 300, device.m_feedbackGeneration);
    EXPECT_EQ(record.changeFlags, 0) << "not refilled on a full send";
    EXPECT_EQ(record.value, value);
    // Let go: the record is filled again, the flag cleared.
    param.m_statusFlags &= static_cast<std::uint8_t>(~PlayParam::StatusClaimedLastFrame);
    EXPECT_TRUE(device.ProcessLiveFeedback(now + 400, device.m_feedbackGeneration));
    EXPECT_EQ(record.dataFlags & 0x01, 0);
    EXPECT_EQ(record.changeFlags & 0x002, 0x002);
    EXPECT_EQ(record.totalVal, 0x1234);
}

// Live data on the LAN: every fourth frame at most and at least 100 ms
// apart, only the changed devices' range, read back by the live reader.
class LiveFeedbackLanTest : public LiveFeedbackTest {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        ASSERT_TRUE(ZubNet::Get()->Initialize(FeedbackPort));
    }
    void TearDown() override { ZubNet::Get()->Shutdown(); }
};

TEST_F(LiveFeedbackLanTest, LiveDataGoesEveryFourthFrameWithTheChangedRecords)
{
    Build(LiveCues());
    for (auto& [key, device] : boss.boss.m_devices)
        boss.boss.m_schedule[key] = device;
    testsupport::GroupSocket node(FeedbackGroup(2), FeedbackPort);
    std::uint32_t now = merrowtest::GoTime;
    // Frames 40 ms apart: every fourth frame is 160 ms on, past the 100 ms.
    auto frame = [&] {
        Frame(now);
        boss.boss.m_refreshStarted = now;
        boss.boss.SendLiveData();
        now += 40;
        return node.Take(0xA002, 20, 2);
    };
    // Past the first full sends, 10 s after the devices were made.
    for (int i = 0; i < 300; ++i)
        frame();
    ASSERT_TRUE(list_->GoCom(Go(2, 1, 0x22, now)));
    FeedbackMetricsLogContext();
    testsupport::ScopedLogMask debug{"PB.Feedback.Metrics", Os::Log::All};
    testsupport::ScopedLogRecorder log;
    std::vector<int> sendFrames;
    std::vector<pb::fb::ParamFeedbackDataHolder> records;
    for (int i = 0; i < 12; ++i) {
        auto const got = frame();
        if (got.empty())
            continue;
        sendFrames.push_back(i);
        for (FeedbackBytes const& datagram : got) {
            testsupport::ByteStream in(FeedbackBytes(datagram.begin() + 17, datagram.end()));
            EXPECT_TRUE(pb::fb::LivePacketStreamReader().DecodePacket(in, records));
        }
    }
    ASSERT_EQ(sendFrames.size(), 1u) << "once: nothing changed after the go";
    ASSERT_EQ(records.size(), 1u) << "fixture 2's dimmer alone";
    EXPECT_EQ(records[0].device, 2);
    EXPECT_EQ(records[0].data.totalVal, 0xFFFF);
    EXPECT_TRUE(pb::fb::SameGuid(records[0].data.playsetId, list_->m_guid));
    std::size_t lines = 0;
    for (std::string const& text : log->Texts())
        if (text.find("FeedbackMetrics (send): numDevices=1, numParams=") != std::string::npos) {
            ++lines;
            EXPECT_NE(text.find(", numPackets=1"), std::string::npos) << text;
        }
    EXPECT_EQ(lines, 1u);
    // A go every frame: the records go on every fourth frame only, gathered.
    sendFrames.clear();
    for (std::uint32_t i = 0; i < 16; ++i) {
        unsigned int const cue = std::array<unsigned int, 3>{1, 2, 4}[i % 3];
        ASSERT_TRUE(list_->GoCom(Go(cue, 2 + i, 0x20, now)));
        ASSERT_EQ(list_->m_cueId, cue);
        if (!frame().empty())
            sendFrames.push_back(static_cast<int>(i));
    }
    ASSERT_GE(sendFrames.size(), 2u);
    for (std::size_t k = 1; k < sendFrames.size(); ++k)
        EXPECT_EQ((sendFrames[k] - sendFrames[k - 1]) % 4, 0) << "on every fourth frame only";
}

} // namespace
