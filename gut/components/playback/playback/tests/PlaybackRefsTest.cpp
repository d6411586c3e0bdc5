// The reference counts of a playback as the two reference messages change
// them on every node, and the hooks they call.

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_playback_messages.h"

#include "testsupport/playback/TestPlayback.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using testsupport::TestPlayback;
using RefCall = TestPlayback::RefCall;

// Both holders share the node and differ in the serial alone, so counts kept by node only would
// run together.
cloud::Guid const HolderPage(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}), 7);
cloud::Guid const OtherPage(Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c}), 8);

// The result of HandleMessage is ignored here, because a removal that finds no entry is also sent
// this way; the tests look at counts, hooks and the log instead.
void AddOrRemove(pb::Playback& playback, std::int32_t type, cloud::Guid const& holder, bool add)
{
    playback.HandleMessage(
        cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(new pb::AddRemoveRefMsg(type, holder, add))));
}

// Sends an absolute count, where AddOrRemove changes the count by one.
void SetCount(pb::Playback& playback, std::int32_t type, cloud::Guid const& holder, std::int32_t count)
{
    playback.HandleMessage(
        cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(new pb::SetRefCountMsg(type, holder, count))));
}

// Gives 0 for an unknown type and for an unknown holder alike. It cannot tell an entry of 0 from
// no entry, so tests that need this ask Refs or IsAttached.
std::int32_t CountOf(pb::Playback const& playback, std::int32_t type, cloud::Guid const& holder)
{
    // Held in a local object for the whole lookup, as both iterators below point into it.
    pb::Playback::RefMap const refs = playback.Refs();
    auto const group = refs.find(type);
    if (group == refs.end())
        return 0;
    auto const entry = group->second.find(holder);
    return entry == group->second.end() ? 0 : entry->second;
}

class PlaybackRefsTest : public ::testing::Test {
protected:
    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, Desktop};
};

TEST_F(PlaybackRefsTest, AddAddRemove)
{
    TestPlayback playback(nullptr, cloud::NoGroup);
    std::vector<std::int32_t> counts;
    // The holder's own count goes 1, 2, 1 while RefCount stays 1: RefCount is the number of
    // holders of a type, not the sum of their references.
    for (bool add : {true, true, false}) {
        AddOrRemove(playback, pb::ObjPage, HolderPage, add);
        counts.push_back(CountOf(playback, pb::ObjPage, HolderPage));
        EXPECT_EQ(playback.RefCount(pb::ObjPage), 1);
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 1}));
    // The hook runs for every message that changes a count, so a second add by the same holder is
    // reported too.
    EXPECT_EQ(playback.RefCalls(),
              (std::vector<RefCall>{
                  {true, pb::ObjPage, HolderPage}, {true, pb::ObjPage, HolderPage}, {false, pb::ObjPage, HolderPage}}));
    // A second holder of the type counts apart.
    AddOrRemove(playback, pb::ObjPage, OtherPage, true);
    EXPECT_EQ(playback.RefCount(pb::ObjPage), 2);
    // Still 1 with two holders, since IsAttached counts the types that have a holder.
    EXPECT_EQ(playback.IsAttached(), 1);
}

TEST_F(PlaybackRefsTest, TheLastRemovalDetaches)
{
    TestPlayback playback(nullptr, cloud::NoGroup);
    AddOrRemove(playback, pb::ObjPage, HolderPage, true);
    EXPECT_EQ(playback.IsAttached(), 1);
    AddOrRemove(playback, pb::ObjPage, HolderPage, false);
    EXPECT_EQ(playback.IsAttached(), 0);
    EXPECT_EQ(playback.RefCount(pb::ObjPage), 0);
    // At 0 the holder's entry is removed, and with its last holder the type's entry too; an entry
    // left at 0 would keep the map from being empty.
    EXPECT_TRUE(playback.Refs().empty());
    std::vector<RefCall> const calls = playback.RefCalls();
    // Stops the test here if the count is wrong, so that back() is not called on an empty vector.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), (RefCall{false, pb::ObjPage, HolderPage}));
}

TEST_F(PlaybackRefsTest, ARemovalOfAHolderNeverRecordedIsUnusual)
{
    testsupport::ScopedLogRecorder log;
    ASSERT_TRUE(log.IsRegistered());
    TestPlayback playback(nullptr, cloud::NoGroup);
    // The playback needs a guid of its own because the log line names it: the node as twelve hex
    // digits, then the serial 7.
    playback.guid = cloud::Guid(HolderPage.Node(), 7);
    // The type unknown, then the type known but not the holder.
    AddOrRemove(playback, pb::ObjPage, HolderPage, false);
    // Enters the type through another holder, so that the next removal passes the lookup of the
    // type and fails at the holder.
    AddOrRemove(playback, pb::ObjPage, OtherPage, true);
    AddOrRemove(playback, pb::ObjPage, HolderPage, false);
    // Both ways of failing write the same line, hence 2. The number 260 in it is that of ObjPage.
    EXPECT_EQ(log->Count(Os::Log::Error, "Unusual! Playback 001b210a0b0c:7 is not referenced by Type260"), 2u);
    // Neither failed removal reached the hook or went below 0; the other holder keeps its
    // reference.
    EXPECT_EQ(playback.RefCalls(), (std::vector<RefCall>{{true, pb::ObjPage, OtherPage}}));
    EXPECT_EQ(CountOf(playback, pb::ObjPage, OtherPage), 1);
    EXPECT_EQ(CountOf(playback, pb::ObjPage, HolderPage), 0);
}

TEST_F(PlaybackRefsTest, SetRefCountCallsAHookOnlyForAChange)
{
    TestPlayback playback(nullptr, cloud::NoGroup);
    // A count of 0 for a type without an entry makes nothing.
    SetCount(playback, pb::ObjPage, HolderPage, 0);
    EXPECT_EQ(playback.IsAttached(), 0);
    EXPECT_TRUE(playback.RefCalls().empty());
    // Another holder keeps the type's entry alive, so the counts below meet a known type and the
    // final 0 removes one holder only.
    AddOrRemove(playback, pb::ObjPage, OtherPage, true);
    std::vector<std::int32_t> counts;
    // From 0 to 3 calls the add hook once and not three times, 3 to 3 calls nothing, and 3 to 0
    // calls the remove hook once.
    for (std::int32_t count : {3, 3, 0}) {
        SetCount(playback, pb::ObjPage, HolderPage, count);
        counts.push_back(CountOf(playback, pb::ObjPage, HolderPage));
    }
    EXPECT_EQ(counts, (std::vector<std::int32_t>{3, 3, 0}));
    EXPECT_EQ(playback.RefCalls(),
              (std::vector<RefCall>{
                  {true, pb::ObjPage, OtherPage}, {true, pb::ObjPage, HolderPage}, {false, pb::ObjPage, HolderPage}}));
    EXPECT_EQ(playback.RefCount(pb::ObjPage), 1);
    // A new type with a count is entered.
    SetCount(playback, 300, HolderPage, 2);
    // Two types are attached now, ObjPage by the other holder and 300 by this one; setting 300
    // back to 0 leaves one.
    EXPECT_EQ(playback.IsAttached(), 2);
    SetCount(playback, 300, HolderPage, 0);
    EXPECT_EQ(playback.IsAttached(), 1);
}

} // namespace
