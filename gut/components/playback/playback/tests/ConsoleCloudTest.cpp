// Consoles in a running playback cloud, on the LAN framework in a network
// namespace of the test's own: the owner's console with its page and
// surfaces, the wire read back, requests applied by the owner alone and
// confirmed once, the blackout on every console of the node, the wait of a
// process that is not the owner, and messages applied on the delivery
// thread while others read.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_console_messages.h"
#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/playback/RecordingHooks.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

constexpr std::uint16_t ConsoleCloudPort = 6741;

using testsupport::TestConsole;
using testsupport::TestPage;

// Replicas of consoles and pages are the test's classes, as the control
// library's are in a program.
[[maybe_unused]] bool const consoleFactoriesBound = [] {
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjConsole, &TestConsole::Factory());
    pb::__CLOUD_RegisterObjFactory_playback(pb::ObjPage, &TestPage::Factory());
    return true;
}();

Gut::DeviceId const OtherMachine(Os::NetworkAdapter::HardwareAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x42});

// Counts the messages this node dispatches, by id.
class DispatchCounter : public cloud::EventHandler {
public:
    void HandleEvent(cloud::Event const& event) override
    {
        if (!event.message.IsValid())
            return;
        qor::checked_lock hold(m_lock);
        ++m_counts[event.message->id];
    }
    int Count(std::int32_t id) const
    {
        qor::checked_lock hold(m_lock);
        auto const found = m_counts.find(id);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::map<std::int32_t, int> m_counts GUT_GUARDED_BY(m_lock);
};

std::vector<std::uint8_t> WireBytes(cloud::Serializable const& serializable)
{
    testsupport::ByteStream out;
    serializable.Write(out);
    return out.Bytes();
}

// A console of another machine as it arrives: read, then stored here.
cloud::HObject<TestConsole> ArriveFromOtherMachine()
{
    auto* console = new TestConsole(pb::Cloud(), pb::GroupConsole);
    testsupport::ByteStream body({0x02, 0x00, 0x00, 0x00, 0x00, 0x42, 0x01, 0x00, 0x00, 0xFF, 0xFF,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    console->Read(body);
    return cloud::HObject<TestConsole>(pb::Cloud()->Push(console, cloud::Cloud::DirectMode, true, false));
}

void Deliver(pb::HConsole const& console, cloud::Message* message)
{
    console->HandleMessage(cloud::HMessage<cloud::Message>(std::shared_ptr<cloud::Message>(message)));
}

class ConsoleCloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
    }
    void TearDown() override
    {
        if (pb::Cloud()->IsInitialized()) {
            pb::Cloud()->UnbindEvent(m_dispatched);
            pb::Finalize();
        }
        pb::Console::StaticFinalize();
        if (m_app)
            ZubNet::Get()->Shutdown();
        m_hooks.reset();
        m_show.reset();
        m_app.reset();
    }

    // This process as the console's owner: its start creates the console.
    void StartOwner()
    {
        m_app.emplace(L"playback", 0, nullptr, Critical);
        m_app->PumpWaits();
        m_show = std::make_unique<testsupport::SecureShow>();
        m_show->AddUser(L"operator");
        m_show->AddMyNode(L"operator");
        ASSERT_TRUE(ZubNet::Get()->Initialize(ConsoleCloudPort));
        m_hooks.emplace();
        m_hooks->consoleStatics = true;
        m_hooks->probe = [this](std::string const& hook) {
            // Before the console is made, so that every dispatch is seen.
            if (hook == "Console::X_StaticPostGo")
                for (std::int32_t const id : {pb::MsgCreated, pb::MsgAddRemoveSurface, pb::MsgChooseMaster,
                                              pb::MsgSelectedMasters, pb::MsgGmDbo})
                    pb::Cloud()->BindEvent(static_cast<int>(id), m_dispatched);
            return std::string();
        };
        pb::Initialize();
        m_local = cloud::HObject<TestConsole>(pb::Console::Local(throw_on));
        ASSERT_TRUE(m_local.IsValid());
        // The surfaces come by their add messages, through this node's own
        // dispatch.
        ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Surfaces().size() == 2; }, 5000, 5));
    }

    // A process of the machine that is not its owner, with the cloud running.
    void StartDesktop()
    {
        m_app.emplace(L"playback", 0, nullptr, Desktop);
        m_app->PumpWaits();
        ASSERT_TRUE(ZubNet::Get()->Initialize(ConsoleCloudPort));
        pb::Cloud()->Initialize(*ZubNet::Get(), pb::StoreIndex, pb::CloudNodeTypes, pb::ObjectFactoryBindings(),
                                pb::MessageFactoryBindings(), 0);
        pb::Console::StaticInitialize();
    }

    std::optional<testsupport::TestApplication> m_app;
    std::unique_ptr<testsupport::SecureShow> m_show;
    std::optional<testsupport::RecordingHooks> m_hooks;
    DispatchCounter m_dispatched;
    cloud::HObject<TestConsole> m_local;
};

unsigned int InGroup(std::uint32_t group)
{
    return static_cast<unsigned int>(
        pb::Cloud()->ObjectsInGroup(pb::Cloud()->Group(group).Record(), nullptr, 0).size());
}

TEST_F(ConsoleCloudTest, TheOwnersStartCreatesItsConsoleWithItsPageAndSurfaces)
{
    StartOwner();
    ASSERT_TRUE(m_local.IsValid());
    EXPECT_TRUE(pb::Console::Ready());
    EXPECT_EQ(pb::Console::Local(throw_on).Get(), m_local.Get());
    std::vector<std::string> made;
    for (std::string const& call : m_hooks->Calls())
        if (call.find("X_New") != std::string::npos)
            made.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(made, (std::vector<std::string>{"Console::X_New", "Page::X_New"}));
    EXPECT_EQ(InGroup(pb::GroupConsole), 1u);
    EXPECT_EQ(InGroup(pb::GroupPage), 1u);
    EXPECT_EQ(InGroup(pb::GroupSurface), 2u);
    EXPECT_TRUE(m_local->Created());
    EXPECT_EQ(m_local->DeviceId(), pb::NodeId());
    EXPECT_EQ(pb::Console::Find(pb::NodeId()).Get(), m_local.Get());
    EXPECT_FALSE(pb::Console::Find(OtherMachine).IsValid());
    EXPECT_TRUE(pb::Console::IsAlone());
    EXPECT_TRUE(m_local->GetPage().IsValid());

    pb::HSurface const own = m_local->Surface(1);
    ASSERT_TRUE(own.IsValid());
    EXPECT_EQ(own->NumMasters(), 11);
    EXPECT_TRUE(own->HasGrandMaster());
    pb::HSurface const virtualSurface = m_local->Surface(15);
    ASSERT_TRUE(virtualSurface.IsValid());
    EXPECT_EQ(virtualSurface->NumMasters(), 0);
    // The own surface's grand master went to the page.
    EXPECT_EQ(cloud::HObject<TestPage>(m_local->GetPage())->gmEntries.load(), 1);

    // The created message went to the other nodes only; the two add
    // messages were dispatched here too.
    EXPECT_EQ(m_dispatched.Count(pb::MsgAddRemoveSurface), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_dispatched.Count(pb::MsgCreated), 0);

    // The wire read back by a replica attaches each surface once.
    std::vector<std::uint8_t> const wire = WireBytes(*m_local);
    ASSERT_EQ(wire.size(), 51u);
    EXPECT_EQ(wire[14], 3);
    TestConsole replica(pb::Cloud(), cloud::NoGroup);
    testsupport::ByteStream stream(wire);
    replica.Read(stream);
    ASSERT_TRUE(stream.igood());
    replica.PostLink(cloud::HConstObject<cloud::Object>());
    EXPECT_EQ(replica.Surfaces().size(), 2u);
    EXPECT_EQ(replica.Surface(1).Get(), own.Get());
    EXPECT_EQ(replica.Surface(15).Get(), virtualSurface.Get());
    EXPECT_TRUE(replica.Created());
    EXPECT_EQ(WireBytes(replica), wire);

    // A second console makes the group no longer alone.
    cloud::HObject<TestConsole> const other = ArriveFromOtherMachine();
    ASSERT_TRUE(other.IsValid());
    EXPECT_FALSE(pb::Console::IsAlone());
    EXPECT_EQ(pb::Console::Find(OtherMachine).Get(), other.Get());
}

TEST_F(ConsoleCloudTest, RequestsAreAppliedByTheOwnerAloneAndConfirmedOnce)
{
    StartOwner();
    ASSERT_TRUE(m_local.IsValid());
    m_local->ChooseMasterId(0x1003);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->ChosenMasterId() == 0x1003u; }, 5000, 5));
    EXPECT_EQ(m_local->Chosen(), std::vector<unsigned int>{0x1003});
    EXPECT_EQ(m_local->ChooseLeds(), (std::vector<std::pair<unsigned int, unsigned int>>{{0xFFFF, 0x1003}}));
    EXPECT_EQ(m_local->rateLedRefreshes.load(), 1);
    // The current one again asks nothing; a confirmation reaching the owner
    // is not its to apply.
    m_local->ChooseMasterId(0x1003);
    Deliver(m_local, new pb::ChooseMasterMsg(0x1004, false));
    EXPECT_EQ(m_local->ChosenMasterId(), 0x1003u);

    m_local->AddSelectedMasters(0x1002, false);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->GetSelectedMasters().size() == 1; }, 5000, 5));
    m_local->AddSelectedMasters(0x1005, false);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->GetSelectedMasters().size() == 2; }, 5000, 5));
    m_local->AddSelectedMasters(0x1005, false);
    m_local->SetSelectedMasters({0x1002, 0x1005});
    m_local->AddSelectedMasters(0x1002, true);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->GetSelectedMasters().size() == 1; }, 5000, 5));
    m_local->AddSelectedMasters(0x1002, true);
    EXPECT_EQ(m_local->GetSelectedMasters(), pb::MasterIdSet{0x1002});
    Deliver(m_local, new pb::SelectedMastersMsg({0x1009}, false));

    // A console of another machine: this process is not its owner, so its
    // request comes back here and changes nothing.
    cloud::HObject<TestConsole> const other = ArriveFromOtherMachine();
    ASSERT_TRUE(other.IsValid());
    other->ChooseMasterId(0x2002);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_dispatched.Count(pb::MsgChooseMaster) == 2; }, 5000, 5));
    EXPECT_EQ(other->ChosenMasterId(), 0xFFFFu);
    EXPECT_TRUE(other->Chosen().empty());
    // Its owner's confirmation is.
    Deliver(other, new pb::ChooseMasterMsg(0x2002, false));
    EXPECT_EQ(other->ChosenMasterId(), 0x2002u);
    EXPECT_EQ(other->rateLedRefreshes.load(), 0);

    // Only requests were dispatched here: the confirmations went to the
    // other nodes alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_dispatched.Count(pb::MsgChooseMaster), 2);
    EXPECT_EQ(m_dispatched.Count(pb::MsgSelectedMasters), 3);
    EXPECT_EQ(m_local->Chosen(), std::vector<unsigned int>{0x1003});
    EXPECT_EQ(m_local->Selections(), (std::vector<pb::MasterIdSet>{{0x1002}, {0x1002, 0x1005}, {0x1002}}));
}

// A blackout for one console is heard by every console of the node, the
// addressed one twice; the desk lock reaches the page on its own machine
// only; the thruster mode lights the rate LED there.
TEST_F(ConsoleCloudTest, TheConsoleStateMessagesOnEveryConsoleOfTheNode)
{
    StartOwner();
    ASSERT_TRUE(m_local.IsValid());
    cloud::HObject<TestConsole> const other = ArriveFromOtherMachine();
    ASSERT_TRUE(other.IsValid());
    pb::Cloud()->SendMsg(std::shared_ptr<cloud::Message>(new pb::GmDboMsg(true)), &m_local->guid, cloud::NoGroup,
                         cloud::Cloud::DefaultMode, false);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_local->Toggles().size() == 2 && other->GmDbo(); }, 5000, 5));
    EXPECT_TRUE(m_local->GmDbo());
    EXPECT_EQ(m_local->Toggles(), (std::vector<unsigned int>{1, 1}));
    EXPECT_EQ(other->Toggles(), std::vector<unsigned int>{1});

    auto const lock = [](pb::HConsole const& console) {
        auto* message = new pb::DeskLockMsg();
        message->m_locked = true;
        Deliver(console, message);
        return WireBytes(*console)[15];
    };
    TestPage* const page = dynamic_cast<TestPage*>(m_local->GetPage().Get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(lock(other), 1);
    EXPECT_EQ(page->deskLocks.load(), 0);
    EXPECT_EQ(lock(m_local), 1);
    EXPECT_EQ(page->deskLocks.load(), 1);
    EXPECT_TRUE(page->lastDeskLock.load());

    for (pb::HConsole const& console : {pb::HConsole(m_local), pb::HConsole(other)}) {
        auto* mode = new pb::ThrusterModeMsg();
        mode->m_mode = 2;
        Deliver(console, mode);
        EXPECT_EQ(console->ThrusterMode(), 2);
    }
    EXPECT_EQ(m_local->rateLedRefreshes.load(), 1);
    EXPECT_EQ(other->rateLedRefreshes.load(), 0);
}

// Confirmations applied on the delivery thread as the owner's requests come
// back, while the main loop reads the chosen master and a third thread
// resolves master ids.
TEST_F(ConsoleCloudTest, ChoicesAppliedWhileOthersRead)
{
    StartOwner();
    ASSERT_TRUE(m_local.IsValid());
    std::atomic<bool> done{false};
    std::thread resolver([&] {
        for (int i = 0; !done.load() && i < 1000000; ++i) {
            EXPECT_FALSE(m_local->PlaybackForMasterId(0).IsValid());
            EXPECT_FALSE(m_local->PlaybackForMasterId(0x1002).IsValid());
        }
    });
    constexpr unsigned int Choices = 200;
    std::thread chooser([&] {
        for (unsigned int i = 0; i < Choices; ++i)
            m_local->ChooseMasterId(0x1002 + (i % 11));
    });
    std::uint32_t seen = 0;
    for (int i = 0; i < 200000 && m_dispatched.Count(pb::MsgChooseMaster) < static_cast<int>(Choices); ++i) {
        std::uint32_t const chosen = m_local->ChosenMasterId();
        EXPECT_TRUE(chosen == 0xFFFF || (chosen >= 0x1002 && chosen <= 0x100C)) << chosen;
        seen |= chosen;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    chooser.join();
    done = true;
    resolver.join();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return m_local->ChosenMasterId() == 0x1002 + ((Choices - 1) % 11); }, 5000, 5));
    EXPECT_NE(seen, 0u);
}

// A process that is not the owner waits for its machine's console without a
// limit: an interrupt ends the wait, with either action.
TEST_F(ConsoleCloudTest, AnInterruptEndsTheWaitForTheConsole)
{
    StartDesktop();
    testsupport::ScopedLogRecorder log;
    for (exception_action const action : {throw_on, throw_off}) {
        std::atomic<bool> interrupted{false};
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Bounded: gives up after 10 s.
            for (int i = 0; i < 2000 && !interrupted.load(); ++i) {
                interrupted = pb::Console::Interrupt();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        bool thrown = false;
        pb::HConsole got;
        try {
            got = pb::Console::Local(action);
        } catch (qor::reinit_now const& error) {
            thrown = true;
            EXPECT_EQ(std::wstring(error.gwhat()), L"runtime exception");
        }
        interrupter.join();
        EXPECT_TRUE(interrupted.load());
        EXPECT_EQ(thrown, action == throw_on);
        EXPECT_FALSE(got.IsValid());
        EXPECT_FALSE(pb::Console::Ready());
    }
    EXPECT_EQ(log->Count(Os::Log::Information, "Acquiring console object"), 2u);
    // Nothing waits now.
    EXPECT_FALSE(pb::Console::Interrupt());
}

// The console arrives for a waiting process of its machine either by the
// created message or, already created, by its link.
TEST_F(ConsoleCloudTest, AWaitingProcessLeavesOnTheCreatedMessageOrTheLink)
{
    StartDesktop();
    for (bool const byMessage : {true, false}) {
        SCOPED_TRACE(byMessage);
        pb::Console::StaticFinalize();
        pb::Console::StaticInitialize();
        auto* arrived = new TestConsole(pb::Cloud(), pb::GroupConsole);
        // Of this machine (the library's device id, whatever an earlier
        // start of this process left), created as the wire says.
        std::vector<std::uint8_t> bytes(pb::NodeId().Bytes().begin(), pb::NodeId().Bytes().end());
        std::vector<std::uint8_t> const rest = {
            byMessage ? std::uint8_t(0) : std::uint8_t(1), 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        testsupport::ByteStream body(bytes);
        arrived->Read(body);
        std::thread peer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pb::HConsole const stored(pb::Cloud()->Push(arrived, cloud::Cloud::DirectMode, true, false));
            stored->PostLink(cloud::HConstObject<cloud::Object>(stored));
            if (byMessage) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Not created yet: the link left the wait alone.
                EXPECT_FALSE(pb::Console::Ready());
                Deliver(stored, new cloud::CreatedMsg());
            }
        });
        pb::HConsole const got = pb::Console::Local(throw_on);
        peer.join();
        ASSERT_TRUE(got.IsValid());
        EXPECT_TRUE(got->Created());
        EXPECT_TRUE(pb::Console::Ready());
    }
}

} // namespace
