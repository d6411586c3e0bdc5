/*
 * Runs the link lights against simulated LTC devices, a fake adapter source and a monitor whose
 * reader finds no adapter. The tests set adapter states, call Changed or FilterMessage themselves
 * in place of the monitor and the message loop, and then compare the requests each simulated
 * device received. Messages posted by the class callback stay pending in the test application,
 * where Posted picks them out. Counts of adapter listings show how often a start really ran.
 */
#include "hardware/hardware/linklights/link_lights.h"

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/ltc/LtcWidget.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/hardware/usb/PanelRequests.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/StepPacer.h"
#include "testsupport/system/TestApplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using Hardware::LinkLights;
using State = Os::NetworkAdapter::State;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testsupport::RequestInputs;
using testsupport::SimulatedNode;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t SetLinkLights = Hardware::LtcRequest::SetLinkLights;

// The networks' adapters as a test sets them.
class FakeAdapters : public LinkLights::Adapters {
public:
    // The defaults describe an active gigabit link, so a test that sets no entry expects both LEDs
    // of a listed adapter to be on.
    struct Entry {
        State state = State::Active;
        std::uint64_t speed = 1000000000;
    };

    void SetList(Os::Platform::Protocol protocol, std::vector<std::wstring> const& names)
    {
        qor::checked_lock hold(m_lock);
        m_lists[protocol] = names;
    }
    void Set(std::wstring const& name, Entry entry)
    {
        qor::checked_lock hold(m_lock);
        m_entries[name] = entry;
    }
    std::vector<std::wstring> Reads() const
    {
        qor::checked_lock hold(m_lock);
        return m_reads;
    }
    int Lists() const
    {
        qor::checked_lock hold(m_lock);
        return m_listed;
    }

    Os::NetworkAdapterList GetAdapterList(Os::Platform::Protocol protocol) override
    {
        qor::checked_lock hold(m_lock);
        // Counted per call, even for an empty list. One real start asks once for each of the two
        // networks, so it adds 2.
        ++m_listed;
        Os::NetworkAdapterList list;
        for (std::wstring const& name : m_lists[protocol]) {
            Os::NetworkAdapter::Config config;
            config.name = name.c_str();
            list.emplace_back(config);
        }
        return list;
    }
    State GetState(qor::string<wchar_t> const& name, std::uint64_t& speed) override
    {
        qor::checked_lock hold(m_lock);
        m_reads.emplace_back(name.c_str());
        // A name that was never set gets a default Entry here, not an error.
        Entry const& entry = m_entries[name.c_str()];
        speed = entry.speed;
        return entry.state;
    }

private:
    // Mutable so that the const getters can lock it too.
    mutable qor::checked_mutex m_lock;
    std::map<int, std::vector<std::wstring>> m_lists GUT_GUARDED_BY(m_lock);
    std::map<std::wstring, Entry> m_entries GUT_GUARDED_BY(m_lock);
    std::vector<std::wstring> m_reads GUT_GUARDED_BY(m_lock);
    int m_listed GUT_GUARDED_BY(m_lock) = 0;
};

// A monitor of the test's own that reads no adapter: its pauses last until
// it goes, so only the lights' own calls reach it.
class NoAdapters : public Os::NetworkAdapterMonitor::Reader {
public:
    bool ReadSettings(qor::string<wchar_t> const&, Os::NetworkAdapter&) override { return false; }
    bool IsBindable(Os::NetworkAdapter const&) override { return false; }
    State GetState(Os::NetworkAdapter const&) override { return State::Unknown; }
};

class StepClock : public Os::NetworkAdapterMonitor::Clock, public testsupport::StepPacer {
public:
    void Sleep(unsigned int ms) override { Pause(ms); }
    // The qualified name matters: a plain Wake() would call this override again without end.
    void Wake() override { StepPacer::Wake(); }
};

class LinkLightsTest : public testing::Test {
protected:
    // The lists can be filled after the lights member is built, because its constructor asks the
    // adapters for nothing; they are first read in Start.
    explicit LinkLightsTest(Os::QorProductType type = Os::ProductBrannock4) : m_type(type)
    {
        testsupport::DefinePanelRequests(sim);
        adapters.SetList(Os::Platform::ZubNetProtocol, {L"lan0"});
        adapters.SetList(Os::Platform::RigwireProtocol, {L"rig0"});
    }

    SimulatedNode& PlugLtc(int index)
    {
        return sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, index, testsupport::DeviceIdentity{9, 1, {}});
    }

    // The targetted messages the lights posted to the program itself.
    std::vector<Gut::Message> Posted() const
    {
        std::vector<Gut::Message> posted;
        for (Gut::Message const& message : app.Pending())
            if (message.GetMID() == Gut::MID_TARGET_EVENT)
                posted.push_back(message);
        return posted;
    }

    testsupport::TestApplication app;
    testsupport::DeviceSimulator sim;
    testsupport::ScopedProductType m_type;
    FakeAdapters adapters;
    NoAdapters reader;
    StepClock clock;
    // Declared after the reader and clock it uses and before the lights. Members are destroyed in
    // reverse order, so the lights can still unregister from a live monitor.
    Os::NetworkAdapterMonitor monitor{&reader, &clock};
    LinkLights lights{adapters, monitor};
};

// Each network's link and gigabit LEDs: a link only while the adapter is up
// with a link, gigabit from 1 Gbit/s.
TEST_F(LinkLightsTest, EveryInterfaceShowsBothNetworksLinkAndSpeed)
{
    // Plugged in before Start, so both are in the class map when Changed writes and no posted
    // message is needed.
    SimulatedNode& first = PlugLtc(0);
    SimulatedNode& second = PlugLtc(1);
    ASSERT_TRUE(lights.Start());
    struct Case {
        FakeAdapters::Entry lan, rig;
        Bytes expected;
    };
    // The expected bytes are LAN link, LAN gigabit, fixture link, fixture gigabit. The third row
    // sits just under the gigabit limit and also has an active link of speed 0; the fourth shows
    // that a fast speed lights nothing unless the state is Active.
    Case const cases[] = {
        {{State::Active, 1000000000}, {State::Disconnected, 1000000000}, {1, 1, 0, 0}},
        {{State::Active, 100000000}, {State::Active, 10000000000}, {1, 0, 1, 1}},
        {{State::Active, 999999999}, {State::Active, 0}, {1, 0, 1, 0}},
        {{State::Down, 1000000000}, {State::Unknown, 1000000000}, {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        adapters.Set(L"lan0", c.lan);
        adapters.Set(L"rig0", c.rig);
        // As the adapter monitor reports a change.
        lights.Changed(Os::NetworkAdapter(), State::Active, Os::NetworkAdapterMonitor::StateChanged);
        // The last request is the one to compare, since Start has already written once and each
        // earlier case added another.
        EXPECT_EQ(RequestInputs(first, SetLinkLights).back(), c.expected);
        EXPECT_EQ(RequestInputs(second, SetLinkLights).back(), c.expected);
    }
}

// The first named adapter of each network is the one watched; a network
// without one keeps its LEDs off.
TEST_F(LinkLightsTest, EachNetworkWatchesItsFirstNamedAdapter)
{
    SimulatedNode& ltc = PlugLtc(0);
    adapters.SetList(Os::Platform::ZubNetProtocol, {L"", L"lan1", L"lan2"});
    adapters.SetList(Os::Platform::RigwireProtocol, {});
    testsupport::ScopedLogRecorder recorder;
    ASSERT_TRUE(lights.Start());
    EXPECT_THAT(recorder->Texts(), Contains("Null adapter name"));
    // One read in all: the unnamed adapter is skipped, lan2 is not reached once lan1 is
    // registered, and the fixture network's empty name returns before any read.
    EXPECT_THAT(adapters.Reads(), ElementsAre(L"lan1"));
    EXPECT_THAT(RequestInputs(ltc, SetLinkLights), ElementsAre(Bytes{1, 1, 0, 0}));
}

// An interface that arrives is written from the message loop: the manager's
// thread posts a message for this object's handler alone, and the filter
// takes that message and no other handler's.
TEST_F(LinkLightsTest, AnArrivingInterfaceIsWrittenThroughItsOwnMessage)
{
    // No interface is present yet, so the first update writes to none and any later request must
    // come from the arrival.
    ASSERT_TRUE(lights.Start());
    SimulatedNode& ltc = PlugLtc(0);
    ASSERT_TRUE(testsupport::Eventually([&] { return !Posted().empty(); }, 5000));
    std::vector<Gut::Message> const posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], Gut::TargettedMessage(lights, LinkLights::LtcChanged, 0));
    // The callback has run by now, yet nothing is written until the filter takes the message.
    EXPECT_THAT(RequestInputs(ltc, SetLinkLights), IsEmpty());

    Gut::MessageHandler other;
    // Three near misses, each wrong in one part: another handler's id, another type for this
    // handler, and the right data under another message id.
    EXPECT_FALSE(lights.FilterMessage(Gut::TargettedMessage(other, LinkLights::LtcChanged, 0)));
    EXPECT_FALSE(lights.FilterMessage(Gut::TargettedMessage(lights, 1, 0)));
    EXPECT_FALSE(lights.FilterMessage(Gut::Message(Gut::MID_FUNCTIONAL, posted[0].GetData1(), 0)));
    EXPECT_THAT(RequestInputs(ltc, SetLinkLights), IsEmpty());

    EXPECT_TRUE(lights.FilterMessage(posted[0]));
    // Exactly one write: the rejected messages caused none. All four bytes are 1 because both
    // adapters have the default entry.
    EXPECT_THAT(RequestInputs(ltc, SetLinkLights), ElementsAre(Bytes{1, 1, 1, 1}));
}

// Started twice, the lights watch once; stopped, they hear of no interface
// again, and a later start does not start them again.
TEST_F(LinkLightsTest, StartsOnceAndStopsForGood)
{
    ASSERT_TRUE(lights.Start());
    ASSERT_TRUE(lights.Start());
    // Two listings, one per network; a second start that registered again would make it 4.
    EXPECT_EQ(adapters.Lists(), 2);
    PlugLtc(0);
    ASSERT_TRUE(testsupport::Eventually([&] { return !Posted().empty(); }, 5000));
    // Gives a duplicate callback time to post, so that a count of 1 means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Posted().size(), 1u);

    lights.Stop();
    EXPECT_TRUE(lights.Start());
    EXPECT_EQ(adapters.Lists(), 2);
    SimulatedNode& later = PlugLtc(1);
    // Waits until the manager itself knows both interfaces; otherwise the missing message could
    // just mean that the arrival was not handled yet.
    ASSERT_TRUE(testsupport::Eventually(
        [] { return Hardware::WidgetManager::GetClassMapData(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD).size() == 2; },
        5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Still the message from the first interface, which was never taken off the queue.
    EXPECT_EQ(Posted().size(), 1u);
    // Also shows that the second Start, though it answered true, did not run Update for this
    // interface.
    EXPECT_EQ(later.CountRequests(SetLinkLights), 0u);
}

TEST(LinkLightsProductTest, OnlyTheConsolesWithTheLedsStart)
{
    testsupport::TestApplication app;
    testsupport::DeviceSimulator sim;
    testsupport::DefinePanelRequests(sim);
    SimulatedNode& ltc = sim.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMLTCD, 0);
    NoAdapters reader;
    StepClock clock;
    Os::NetworkAdapterMonitor monitor{&reader, &clock};
    // These products must be turned away before any adapter is listed, and the shared device must
    // see no request from them.
    for (Os::QorProductType type : {Os::ProductRx5200, Os::ProductZubPC, Os::ProductZub4, Os::ProductVelden4,
                                    Os::ProductQuenby4, Os::ProductQuenby4X}) {
        SCOPED_TRACE(type);
        testsupport::ScopedProductType product(type);
        FakeAdapters adapters;
        LinkLights lights(adapters, monitor);
        EXPECT_FALSE(lights.Start());
        EXPECT_EQ(adapters.Lists(), 0);
    }
    EXPECT_EQ(ltc.CountRequests(SetLinkLights), 0u);
    for (Os::QorProductType type : {Os::ProductBrannock4, Os::ProductCorvel4, Os::ProductBrannock4B}) {
        SCOPED_TRACE(type);
        testsupport::ScopedProductType product(type);
        // No lists are set, so neither network has an adapter; Start still succeeds and writes the
        // LEDs as off.
        FakeAdapters adapters;
        LinkLights lights(adapters, monitor);
        EXPECT_TRUE(lights.Start());
        EXPECT_EQ(adapters.Lists(), 2);
    }
    // One interface and one first update for each of the three accepted products; the lights of
    // each round are destroyed before the next begins.
    EXPECT_EQ(ltc.CountRequests(SetLinkLights), 3u);
}

} // namespace
