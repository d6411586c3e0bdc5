// The console outside a cloud: its wire form and the console messages' bytes
// both ways, counts from the wire checked against what is left, the master
// ids and their names, and the choice and selection as one process applies
// them.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_console_messages.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using ConsoleBytes = std::vector<std::uint8_t>;
using testsupport::TestConsole;
using testsupport::TestPage;

Gut::DeviceId const ConsoleDevice(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c});

ConsoleBytes WireOf(cloud::Serializable const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

ConsoleBytes Join(std::vector<ConsoleBytes> const& parts)
{
    ConsoleBytes all;
    for (ConsoleBytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

ConsoleBytes Be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

ConsoleBytes DeviceBytes()
{
    return {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c};
}

ConsoleBytes GuidBytes(std::uint32_t serial)
{
    return Join({DeviceBytes(), Be32(serial)});
}

// A console's head as a peer sends it, with the count and ids given.
ConsoleBytes ConsoleHead(std::int32_t count)
{
    return Join({DeviceBytes(), {0x01}, Be32(0xFFFF), Be32(static_cast<std::uint32_t>(count)), {0x00, 0x00}, Be32(0)});
}

// A surface as it arrives: built by the factory, read from its body.
template <class T>
pb::HSurface ArrivedSurface(int number, std::uint32_t serial, bool grandMaster)
{
    auto* surface = new T(nullptr, cloud::NoGroup);
    testsupport::ByteStream body(
        Join({DeviceBytes(),
              {0, static_cast<std::uint8_t>(number), 1, 0, static_cast<std::uint8_t>(grandMaster ? 1 : 0), 0}}));
    surface->Read(body);
    surface->guid = cloud::Guid(ConsoleDevice, serial);
    return pb::HSurface(std::shared_ptr<cloud::Object>(surface));
}

class ConsoleOffCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ByteStream head(ConsoleHead(0));
        m_console.Read(head);
        ASSERT_TRUE(head.igood());
        m_console.PostLink(cloud::HConstObject<cloud::Object>());
    }

    std::optional<testsupport::TestApplication> m_app{std::in_place, L"playback", 0, nullptr, OB};
    TestConsole m_console{nullptr, cloud::NoGroup};
};

TEST_F(ConsoleOffCloudTest, TheWireCarriesTheVirtualSurfaceTwice)
{
    m_console.DoAddSurface(ArrivedSurface<pb::Surface>(1, 1, true));
    m_console.DoAddSurface(ArrivedSurface<pb::VSurface>(15, 2, false));
    ConsoleBytes const wire = WireOf(m_console);
    ASSERT_EQ(wire.size(), 51u);
    EXPECT_EQ(wire, Join({DeviceBytes(),
                          {0x01},
                          Be32(0xFFFF),
                          Be32(3),
                          {0x00, 0x00},
                          Be32(0),
                          GuidBytes(1),
                          GuidBytes(2),
                          GuidBytes(2)}));
    EXPECT_EQ(ConsoleBytes(wire.begin(), wire.begin() + 15),
              (ConsoleBytes{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x03}));
    // Without its virtual surface the console names each surface once.
    m_console.DoRemoveSurface(ArrivedSurface<pb::VSurface>(15, 2, false));
    EXPECT_EQ(WireOf(m_console).size(), 31u);
}

// Counts from the wire against the bytes left: none attach for 0 or below,
// a count past the end fails the stream, and ids that do not resolve (no
// cloud here) are each skipped with a warning that names them.
TEST_F(ConsoleOffCloudTest, SurfaceCountsFromTheWire)
{
    struct CountCase {
        std::int32_t count;
        unsigned int idsFollowing;
        bool good;
        std::size_t skipped;
    };
    CountCase const cases[] = {
        {0, 2, true, 0}, {-1, 2, true, 0}, {-2147483647 - 1, 1, true, 0},
        {2, 2, true, 2}, {3, 2, false, 0}, {0x7FFFFFFF, 1, false, 0},
    };
    for (CountCase const& c : cases) {
        SCOPED_TRACE(c.count);
        ConsoleBytes bytes = ConsoleHead(c.count);
        for (unsigned int i = 0; i < c.idsFollowing; ++i)
            bytes = Join({bytes, GuidBytes(10 + i)});
        TestConsole replica(nullptr, cloud::NoGroup);
        testsupport::ByteStream stream(bytes);
        replica.Read(stream);
        EXPECT_EQ(stream.igood(), c.good);
        testsupport::ScopedLogRecorder log;
        replica.PostLink(cloud::HConstObject<cloud::Object>());
        std::size_t warnings = 0;
        for (testsupport::LogRecord const& record : log->Records())
            warnings += record.severity == Os::Log::Warning;
        EXPECT_EQ(warnings, c.skipped);
        if (c.skipped > 0) {
            EXPECT_EQ(log->Count(Os::Log::Warning,
                                 "Console::PostLink() - surface 001b210a0b0c:10 is not known here, skipped"),
                      1u);
        }
        EXPECT_TRUE(replica.Surfaces().empty());
    }
}

struct ConsoleMessageCase {
    char const* what;
    std::function<cloud::Message*()> make;
    ConsoleBytes bytes;
};

TEST(ConsoleMessageFormTest, EachMessagesBytesBothWays)
{
    cloud::Guid const surface(ConsoleDevice, 0x01020304);
    ConsoleMessageCase const cases[] = {
        {"add surface",
         [&] { return new pb::AddRemoveSurfaceMsg(true, surface); },
         {0x01, 0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x0c, 0x01, 0x02, 0x03, 0x04}},
        {"choose request", [] { return new pb::ChooseMasterMsg(0x1003, true); }, {0x00, 0x00, 0x10, 0x03, 0x01}},
        {"selection",
         [] {
             return new pb::SelectedMastersMsg({0x1005, 0x1002}, true);
         },
         {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x10, 0x02, 0x00, 0x00, 0x10, 0x05}},
        {"empty selection confirmed",
         [] { return new pb::SelectedMastersMsg({}, false); },
         {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"desk lock",
         [] {
             auto* m = new pb::DeskLockMsg();
             m->m_locked = true;
             return m;
         },
         {0x01}},
        {"blackout", [] { return new pb::GmDboMsg(true); }, {0x01}},
        {"thruster mode",
         [] {
             auto* m = new pb::ThrusterModeMsg();
             m->m_mode = -2;
             return m;
         },
         {0xFF, 0xFF, 0xFF, 0xFE}},
    };
    for (ConsoleMessageCase const& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<cloud::Message> const sent(c.make());
        EXPECT_EQ(WireOf(*sent), c.bytes);
        // Read back through the library's factory for the id, as a peer does.
        cloud::MessageFactory* factory = nullptr;
        for (cloud::MessageFactoryBinding const& binding : pb::MessageFactoryBindings())
            if (binding.id == sent->id)
                factory = binding.factory;
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<cloud::Message> const received(factory->New(sent->id, nullptr));
        EXPECT_EQ(received->id, sent->id);
        testsupport::ByteStream stream(c.bytes);
        received->Read(stream);
        EXPECT_TRUE(stream.igood());
        EXPECT_EQ(WireOf(*received), c.bytes);
    }
}

TEST(ConsoleMessageFormTest, TheConsoleUnitRegistersItsMessagesInItsOrder)
{
    std::vector<std::int32_t> ids;
    for (cloud::MessageFactoryBinding const& binding : pb::MessageFactoryBindings())
        if (binding.id == 257 || (binding.id >= 272 && binding.id <= 278 && binding.id != 273 && binding.id != 277))
            ids.push_back(binding.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{257, 272, 274, 275, 278, 276}));
}

TEST(ConsoleMessageFormTest, SelectionCountsFromTheWire)
{
    struct SelectionCase {
        char const* what;
        ConsoleBytes bytes;
        bool good;
        pb::MasterIdSet masters;
    };
    SelectionCase const cases[] = {
        {"repeated ids are held once",
         Join({{0x01}, Be32(3), Be32(0x1002), Be32(0x1002), Be32(0x1001)}),
         true,
         {0x1001, 0x1002}},
        {"a count of 0 reads no id", Join({{0x01}, Be32(0), Be32(0x1002)}), true, {}},
        {"a count past the end reads no id", Join({{0x01}, Be32(2), Be32(0x1002)}), false, {}},
        {"a count of the top bit reads no id", Join({{0x01}, Be32(0x80000000), Be32(0x1002)}), false, {}},
        {"a cut id", Join({{0x01}, Be32(1), {0x00, 0x00}}), false, {}},
    };
    for (SelectionCase const& c : cases) {
        SCOPED_TRACE(c.what);
        pb::SelectedMastersMsg message;
        testsupport::ByteStream stream(c.bytes);
        message.Read(stream);
        EXPECT_EQ(stream.igood(), c.good);
        EXPECT_EQ(message.m_masters, c.masters);
    }
}

TEST_F(ConsoleOffCloudTest, MasterIdsAndTheirNames)
{
    auto page = std::make_shared<TestPage>(nullptr, cloud::NoGroup);
    m_console.DoAttachPage(pb::HPage(page));
    pb::HSurface const own = ArrivedSurface<pb::Surface>(1, 1, true);
    m_console.DoAddSurface(own);
    m_console.DoAddSurface(ArrivedSurface<pb::VSurface>(15, 2, false));
    m_console.DoAddSurface(ArrivedSurface<pb::Surface>(14, 3, true));
    // The grand master of each surface that has one goes to the page.
    EXPECT_EQ(page->gmEntries.load(), 2);
    EXPECT_EQ(m_console.Surfaces().size(), 3u);
    // Number 14 has no slot.
    EXPECT_FALSE(m_console.Surface(14).IsValid());
    EXPECT_EQ(m_console.Surface(1).Get(), own.Get());
    EXPECT_TRUE(m_console.Surface(15).IsValid());
    EXPECT_FALSE(m_console.Surface(0).IsValid());
    EXPECT_FALSE(m_console.Surface(16).IsValid());

    struct NameCase {
        std::uint32_t id;
        wchar_t const* name;
    };
    NameCase const names[] = {
        {0x1002, L"Master 1"},
        {0xF003, L"VMaster 2"},
        {0x3004, L"Wing 2/3"},
        {0x100C, L"Master 11"},
        {0x1000, L"Master 4294967295"},
        {0x0002, L"Wing 4294967295/1"},
        // 0 is the chosen master, none here: 0xFFFF.
        {0, L"VMaster 4094"},
    };
    for (NameCase const& c : names)
        EXPECT_EQ(std::wstring(m_console.MasterIdName(c.id).c_str()), std::wstring(c.name)) << std::hex << c.id;

    struct DecomposeCase {
        std::uint32_t id;
        pb::Surface const* surface;
        int index;
    };
    DecomposeCase const decompositions[] = {
        {1, nullptr, -7},                                                      // below 2: empty, the index untouched
        {0x1002, own.Get(), 0}, {0x100C, own.Get(), 10}, {0xE005, nullptr, 3}, // number 14 has no slot
        {0x5002, nullptr, 0},                                                  // nothing attached under 5
    };
    for (DecomposeCase const& c : decompositions) {
        int index = -7;
        EXPECT_EQ(m_console.DecomposeMasterId(c.id, index).Get(), c.surface) << std::hex << c.id;
        EXPECT_EQ(index, c.index) << std::hex << c.id;
    }

    // Empty for 2 and below 3 and for none; a surface the console lacks is
    // asked of the page.
    for (std::uint32_t const id : {2u, 0xFFFFu, 0u}) {
        EXPECT_FALSE(m_console.PlaybackForMasterId(id).IsValid()) << id;
        EXPECT_EQ(page->askedMaster.load(), 0u) << id;
    }
    EXPECT_FALSE(m_console.PlaybackForMasterId(0xE005).IsValid());
    EXPECT_EQ(page->askedMaster.load(), 0xE005u);
    EXPECT_EQ(m_console.PlaybackIdForMasterId(0x1002), cloud::Guid::Invalid);
    EXPECT_EQ(m_console.ChosenPlaybackId(), cloud::Guid::Invalid);
    unsigned int array = 5;
    unsigned int object = 0;
    EXPECT_FALSE(m_console.MatchMasterIdItem(0x1002, array, object));
    EXPECT_EQ(object, 0xFFFFFFFFu);
    // No master holds a playback yet.
    EXPECT_EQ(m_console.MasterId(pb::HPlayback(), false), pb::Console::NoMaster);
    EXPECT_EQ(m_console.MasterId(pb::HPlayback(), true), pb::Console::NoMaster);
    EXPECT_EQ(pb::Console::MakeMasterId(3, 2), 0x3004u);
    EXPECT_EQ(pb::Console::MakeMasterId(16, 4093), 0x0FFFu);
}

TEST_F(ConsoleOffCloudTest, SurfacesAttachOnceAndDetachByTheirId)
{
    pb::HSurface const own = ArrivedSurface<pb::Surface>(1, 1, true);
    m_console.DoAddSurface(own);
    // The same id again, as a message after a link would bring it.
    m_console.DoAddSurface(ArrivedSurface<pb::Surface>(1, 1, true));
    EXPECT_EQ(m_console.Surfaces().size(), 1u);
    // Removing another surface of the same number leaves the slot to the
    // attached one: only its own id empties it.
    m_console.DoRemoveSurface(ArrivedSurface<pb::Surface>(1, 9, true));
    EXPECT_EQ(m_console.Surfaces().size(), 1u);
    EXPECT_EQ(m_console.Surface(1).Get(), own.Get());
    pb::HSurface const virtualSurface = ArrivedSurface<pb::VSurface>(15, 2, false);
    m_console.DoAddSurface(virtualSurface);
    m_console.DoRemoveSurface(ArrivedSurface<pb::VSurface>(15, 8, false));
    EXPECT_EQ(m_console.Surface(15).Get(), virtualSurface.Get());
    m_console.DoRemoveSurface(own);
    m_console.DoRemoveSurface(virtualSurface);
    EXPECT_FALSE(m_console.Surface(1).IsValid());
    EXPECT_FALSE(m_console.Surface(15).IsValid());
    EXPECT_TRUE(m_console.Surfaces().empty());
    m_console.Unlink(cloud::HConstObject<cloud::Object>());
}

// Off its machine's owner the console applies confirmations only; the
// notices follow each applied change once, and a master of the virtual
// surface or none lights no choose LED.
TEST_F(ConsoleOffCloudTest, ChoiceAndSelectionAppliedByAProcessThatIsNotTheOwner)
{
    auto const deliver = [&](cloud::Message* message) {
        m_console.HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message)));
    };
    deliver(new pb::ChooseMasterMsg(0x1003, true));
    EXPECT_EQ(m_console.ChosenMasterId(), pb::Console::NoMaster);
    deliver(new pb::ChooseMasterMsg(0x1003, false));
    deliver(new pb::ChooseMasterMsg(0x1003, false));
    deliver(new pb::ChooseMasterMsg(0, false));
    deliver(new pb::ChooseMasterMsg(0xF002, false));
    deliver(new pb::ChooseMasterMsg(0xFFFF, false));
    EXPECT_EQ(m_console.ChosenMasterId(), 0xFFFFu);
    EXPECT_EQ(m_console.Chosen(), (std::vector<unsigned int>{0x1003, 0xF002, 0xFFFF}));
    EXPECT_EQ(m_console.ChooseLeds(), (std::vector<std::pair<unsigned int, unsigned int>>{{0xFFFF, 0x1003}}));
    EXPECT_EQ(m_console.rateLedRefreshes.load(), 0);

    deliver(new pb::SelectedMastersMsg({0x1002}, true));
    EXPECT_TRUE(m_console.GetSelectedMasters().empty());
    deliver(new pb::SelectedMastersMsg({0x1002, 0x1005}, false));
    deliver(new pb::SelectedMastersMsg({0x1005, 0x1002}, false));
    EXPECT_EQ(m_console.GetSelectedMasters(), (pb::MasterIdSet{0x1002, 0x1005}));
    EXPECT_EQ(m_console.Selections(), (std::vector<pb::MasterIdSet>{{0x1002, 0x1005}}));

    // Alone: the local selection goes at once, before any answer.
    m_console.AddSelectedMasters(0x1002, true);
    EXPECT_TRUE(m_console.GetSelectedMasters().empty());
    EXPECT_EQ(m_console.Selections().size(), 1u);

    // The rest of the console's state, as every node applies it.
    auto* mode = new pb::ThrusterModeMsg();
    mode->m_mode = 3;
    deliver(mode);
    EXPECT_EQ(m_console.ThrusterMode(), 3);
    deliver(new pb::GmDboMsg(true));
    EXPECT_TRUE(m_console.GmDbo());
    EXPECT_EQ(m_console.Toggles(), std::vector<unsigned int>{1});
    // A mode past the four is ignored.
    auto* wild = new pb::ThrusterModeMsg();
    wild->m_mode = 7;
    deliver(wild);
    EXPECT_EQ(m_console.ThrusterMode(), 3);

    // Another machine's desk lock changes the flag here and calls no page.
    auto page = std::make_shared<TestPage>(nullptr, cloud::NoGroup);
    m_console.DoAttachPage(pb::HPage(page));
    auto* lock = new pb::DeskLockMsg();
    lock->m_locked = true;
    deliver(lock);
    EXPECT_EQ(page->deskLocks.load(), 0);
    ConsoleBytes const wire = WireOf(m_console);
    ASSERT_GT(wire.size(), 15u);
    EXPECT_EQ(wire[15], 1) << "the desk lock travels in the wire form";
}

} // namespace
