#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/Flag.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// In the test's own namespace: zn0, one end of a veth pair, up with
// 10.61.0.1/24; the first step's error, or nothing.
std::string AddAdapterZn0()
{
    for (std::string const& step :
         {testsupport::AddVethPair("zn0", "zn1"), testsupport::SetInterfaceAddress("zn0", "10.61.0.1", "255.255.255.0"),
          testsupport::SetInterfaceUp("zn0", true)})
        if (!step.empty())
            return step;
    return {};
}

// A service that writes each start and stop into a shared journal, as
// "name+" and "name-" ("name-r" on a restart), and can be made to fail.
struct Journal {
    qor::checked_mutex lock;
    std::vector<std::string> entries GUT_GUARDED_BY(lock);

    void Add(std::string entry)
    {
        qor::checked_lock hold(lock);
        entries.push_back(std::move(entry));
    }
    std::vector<std::string> Take()
    {
        qor::checked_lock hold(lock);
        return std::exchange(entries, {});
    }
};

struct FakeService {
    FakeService(std::string n, Journal& j) : name(std::move(n)), journal(j) {}

    std::string name;
    Journal& journal;
    bool fail = false;
    bool running = false;
    std::function<void()> during;

    void Attach(ZubNet::Framework& framework)
    {
        framework.GetServices().Add({name.c_str(),
                                     [this] {
                                         journal.Add(name + "+");
                                         if (during)
                                             during();
                                         running = !fail;
                                         return !fail;
                                     },
                                     [this](bool restarting) {
                                         journal.Add(name + (restarting ? "-r" : "-"));
                                         running = false;
                                     }});
    }
};

using Entries = std::vector<std::string>;

class FrameworkTest : public ::testing::Test {
protected:
    // The services outlive the framework, whose destruction stops them.
    Journal journal;
    FakeService first{"first", journal};
    FakeService second{"second", journal};
    ZubNet::Framework framework;
    testsupport::ScopedLogRecorder log{"FrameworkTest"};
    testsupport::ScopedLogMasks masks{{{"ZubNet", Os::Log::All}}};

    void SetUp() override
    {
        // The framework announces its node: not on the machine's loopback,
        // where every other test's node would hear it.
        if (std::string const error = testsupport::EnterNetNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
        first.Attach(framework);
        second.Attach(framework);
    }

    std::size_t Count(std::string const& text) const
    {
        std::size_t n = 0;
        for (std::string const& t : log->Texts())
            n += t == text;
        return n;
    }
};

TEST(FrameworkMulticastBase, IsTheClassDAddressOfThePort)
{
    struct Case {
        std::uint16_t port;
        char const* base;
    };
    for (Case const c : {Case{6600, "239.25.200.0"}, Case{6601, "239.25.201.0"}, Case{6699, "239.26.43.0"},
                         Case{0, "239.0.0.0"}, Case{255, "239.0.255.0"}, Case{65535, "239.255.255.0"}}) {
        in_addr a{htonl(ZubNet::Framework::MulticastBase(c.port))};
        EXPECT_STREQ(::inet_ntoa(a), c.base) << c.port;
    }
}

TEST_F(FrameworkTest, StartsInOrderAndStopsInReverse)
{
    std::vector<std::string> names;
    for (ZubNet::ServiceList::Service const& service : framework.GetServices().Get())
        names.push_back(service.name);
    EXPECT_EQ(names, (Entries{"Server", "UdpListener", "TcpListener", "AttributesManager", "RuntimeManager",
                              "UdpStreamManager", "TcpStreamManager", "first", "second"}));
    ASSERT_TRUE(framework.Initialize(6600));
    EXPECT_TRUE(framework.IsInitialized());
    EXPECT_EQ(framework.GetPort(), 6600);
    EXPECT_EQ(framework.GetMulticastBase(), 0xEF19C800u);
    EXPECT_EQ(journal.Take(), (Entries{"first+", "second+"}));

    // The same port again: no shut-down in between.
    ASSERT_TRUE(framework.Initialize(6600));
    EXPECT_EQ(journal.Take(), (Entries{"first+", "second+"}));

    // Another port: everything down first.
    ASSERT_TRUE(framework.Initialize(6601));
    EXPECT_EQ(journal.Take(), (Entries{"second-", "first-", "first+", "second+"}));
    EXPECT_EQ(framework.GetMulticastBase(), 0xEF19C900u);

    framework.Shutdown();
    EXPECT_EQ(journal.Take(), (Entries{"second-", "first-"}));
    EXPECT_FALSE(framework.IsInitialized());
    EXPECT_EQ(framework.GetPort(), 0);
    EXPECT_EQ(framework.GetMulticastBase(), 0xEF19C900u);

    // After a shut-down any port starts without another one.
    ASSERT_TRUE(framework.Initialize(7000));
    EXPECT_EQ(journal.Take(), (Entries{"first+", "second+"}));
}

TEST_F(FrameworkTest, RestartsOnlyWhileInitialised)
{
    EXPECT_TRUE(framework.Restart());
    EXPECT_EQ(journal.Take(), Entries{});

    ASSERT_TRUE(framework.Initialize(6600));
    journal.Take();
    EXPECT_TRUE(framework.Restart());
    EXPECT_EQ(journal.Take(), (Entries{"second-r", "first-r", "first+", "second+"}));
    EXPECT_EQ(framework.GetPort(), 6600);

    framework.Shutdown();
    journal.Take();
    EXPECT_TRUE(framework.Restart());
    EXPECT_EQ(journal.Take(), Entries{});
    EXPECT_FALSE(first.running);
}

TEST_F(FrameworkTest, AFailedRestartLeavesEveryServiceStoppedAndRetriesLater)
{
    ASSERT_TRUE(framework.Initialize(6600));
    journal.Take();
    first.fail = true;
    EXPECT_FALSE(framework.Restart());
    // The second service never started; everything is stopped once more.
    EXPECT_EQ(journal.Take(), (Entries{"second-r", "first-r", "first+", "second-r", "first-r"}));
    EXPECT_TRUE(framework.IsInitialized());
    EXPECT_EQ(Count("ZubNet restart failed"), 1u);
    EXPECT_FALSE(first.running);
    EXPECT_FALSE(second.running);

    first.fail = false;
    EXPECT_TRUE(framework.Restart());
    EXPECT_TRUE(first.running && second.running);
}

TEST_F(FrameworkTest, AFailedStartStopsEverything)
{
    second.fail = true;
    EXPECT_FALSE(framework.Initialize(6600));
    EXPECT_EQ(journal.Take(), (Entries{"first+", "second+", "second-", "first-"}));
    EXPECT_FALSE(framework.IsInitialized());
    EXPECT_EQ(framework.GetPort(), 0);
    EXPECT_EQ(Count("ZubNet initialization failed"), 1u);
}

TEST_F(FrameworkTest, ShutdownOfAFrameworkNeverStarted)
{
    framework.Shutdown();
    EXPECT_EQ(Count("Finalizing ZubNet"), 1u);
    EXPECT_EQ(Count("ZubNet finalization complete"), 1u);
    EXPECT_EQ(journal.Take(), (Entries{"second-", "first-"}));
}

// A restart that an adapter change began while the program shuts down
// finishes before the services stop, so none is left running.
TEST_F(FrameworkTest, ARestartUnderWayNeverOutlivesShutdown)
{
    ASSERT_TRUE(framework.Initialize(6600));
    testsupport::Flag inside;
    testsupport::Flag release;
    second.during = [&] {
        inside.Set();
        EXPECT_TRUE(release.Wait(5000));
    };
    std::thread restart([&] { framework.Restart(); });
    ASSERT_TRUE(inside.Wait(2000));
    std::thread shutdown([&] { framework.Shutdown(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.Set();
    restart.join();
    shutdown.join();
    EXPECT_FALSE(first.running);
    EXPECT_FALSE(second.running);
    EXPECT_FALSE(framework.IsInitialized());
}

// In a namespace of the test's own: choosing an adapter other than the
// current one restarts the services, as long as the framework runs.
TEST_F(FrameworkTest, RestartsWhenTheCurrentAdapterChanges)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces and veth interfaces";
    std::string setup;
    std::string const error = testsupport::RunInNetNamespace([&] {
        setup = AddAdapterZn0();
        if (!setup.empty())
            return;
        ASSERT_TRUE(framework.Initialize(6600));
        EXPECT_EQ(framework.GetAdapter().GetCurrentAdapter().GetName(), qor::string<wchar_t>(L"lo"));
        journal.Take();

        Os::NetworkAdapter zn0;
        ASSERT_TRUE(zn0.ReadSettings(qor::string<wchar_t>(L"zn0")));
        framework.GetAdapter().SetPreferredAdapter(zn0);
        EXPECT_EQ(framework.GetAdapter().GetCurrentAdapter().GetAddress(), 0x0A3D0001u);
        EXPECT_EQ(journal.Take(), (Entries{"second-r", "first-r", "first+", "second+"}));

        // The same adapter once more is no change.
        framework.GetAdapter().SetPreferredAdapter(zn0);
        EXPECT_EQ(journal.Take(), Entries{});

        // An interface that is not there falls back to loopback: a change.
        Os::NetworkAdapter::Config missing;
        missing.name = L"zn9";
        Os::NetworkAdapter gone(missing);
        framework.GetAdapter().SetPreferredAdapter(gone);
        EXPECT_EQ(framework.GetAdapter().GetCurrentAdapter().GetName(), qor::string<wchar_t>(L"lo"));
        EXPECT_EQ(journal.Take(), (Entries{"second-r", "first-r", "first+", "second+"}));

        // Once shut down, a change restarts nothing.
        framework.Shutdown();
        journal.Take();
        framework.GetAdapter().SetPreferredAdapter(zn0);
        EXPECT_EQ(journal.Take(), Entries{});
    });
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
    ASSERT_EQ(setup, "");
}

// An adapter change told on another thread while a start holds the
// lifecycle lock, and then a choice that the start makes itself, which
// waits for that change's dispatch: neither may wait for the other, and the
// services end up running on the start's choice.
TEST_F(FrameworkTest, AnAdapterChangeDuringAStartNeverDeadlocks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces and veth interfaces";
    std::string setup;
    std::string const error = testsupport::RunInNetNamespace([&] {
        setup = AddAdapterZn0();
        if (!setup.empty())
            return;
        Os::NetworkAdapter zn0;
        ASSERT_TRUE(zn0.ReadSettings(qor::string<wchar_t>(L"zn0")));
        ZubNet::Adapter& adapter = framework.GetAdapter();
        ASSERT_TRUE(framework.Initialize(6600));

        std::thread change;
        bool armed = true;
        second.during = [&] {
            if (!std::exchange(armed, false))
                return;
            change = std::thread([&] { adapter.SetPreferredAdapter(zn0); });
            // Once the change is current its dispatch follows at once, and
            // holds the adapter's dispatch lock while it asks for a restart.
            EXPECT_TRUE(testsupport::Eventually([&] { return adapter.GetCurrentAdapter().GetName() == zn0.GetName(); },
                                                2000, 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            adapter.SetPreferredAdapter(Os::NetworkAdapter());
        };
        testsupport::Flag started;
        std::thread start([&] {
            EXPECT_TRUE(framework.Initialize(6600));
            started.Set();
        });
        if (!started.Wait(10000)) {
            // The threads cannot be freed: end the process with the verdict.
            ADD_FAILURE() << "the start and the adapter change wait for each other";
            std::fflush(stdout);
            std::_Exit(1);
        }
        start.join();
        change.join();
        EXPECT_EQ(adapter.GetCurrentAdapter().GetName(), qor::string<wchar_t>(L"lo"));
        EXPECT_TRUE(first.running && second.running);
        Entries const entries = journal.Take();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(Entries(entries.end() - 2, entries.end()), (Entries{"first+", "second+"}));
    });
    if (!error.empty())
        GTEST_SKIP() << "no network namespace: " << error;
    ASSERT_EQ(setup, "");
}

// Builds the node's guid for the first time in its process, on an adapter
// with a known hardware address, and checks that it is kept. The verdict as
// an exit status: 0 when every check held, 1 when one failed (what failed
// goes to the error output), 2 when no network namespace could be made.
int GuidBuiltAtTheFirstCall()
{
    std::string failed;
    auto const check = [&](bool held, char const* what) {
        if (!held)
            failed += std::string(what) + "\n";
    };
    std::string setup;
    std::string const error = testsupport::RunInNetNamespace([&] {
        Os::NetworkAdapter::HardwareAddress const mac{0x00, 0x1b, 0x21, 0x0d, 0x0e, 0x0f};
        for (std::string const& step :
             {testsupport::AddVethPair("zn0", "zn1"), testsupport::SetHardwareAddress("zn0", mac),
              testsupport::SetInterfaceAddress("zn0", "10.61.0.1", "255.255.255.0"),
              testsupport::SetInterfaceUp("zn0", true)})
            if (setup.empty())
                setup = step;
        if (!setup.empty())
            return;
        Os::NetworkAdapter zn0;
        check(zn0.ReadSettings(qor::string<wchar_t>(L"zn0")), "zn0 is readable");
        ZubNet::Get()->GetAdapter().SetPreferredAdapter(zn0);

        Gut::Guid const& guid = ZubNet::GetGuid();
        check(guid == Gut::Guid(Self, 1, Gut::DeviceId(mac)), "the guid is built from the adapter current then");
        check(guid.GetNodeType() == 32u, "node type Self");
        check(guid.GetNodeIndex() == 1u, "node index 1");

        ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter());
        check(ZubNet::Get()->GetAdapter().GetCurrentAdapter().GetName() == qor::string<wchar_t>(L"lo"),
              "the adapter falls back to lo");
        check(&ZubNet::GetGuid() == &guid, "the same guid object afterwards");
        check(ZubNet::GetGuid() == Gut::Guid(Self, 1, Gut::DeviceId(mac)), "the guid kept over an adapter change");
        check(ZubNet::Message::Header(0x9501).GetSender() == guid, "a header's sender is the guid");
    });
    if (!error.empty()) {
        std::fprintf(stderr, "no network namespace: %s\n", error.c_str());
        return 2;
    }
    if (!setup.empty())
        failed += "setup: " + setup + "\n";
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

// Without an application object the node's guid is built once from the
// adapter current at the first call, and kept. The first call has to be
// this test's own, whichever tests ran before it: it runs in a process of
// its own.
TEST(FrameworkIdentity, WithoutAnApplicationObject)
{
    ASSERT_FALSE(GutApplication::Is());
    EXPECT_EQ(ZubNet::GetRunState(), Gut::Running);
    EXPECT_EQ(ZubNet::GetVersion(), software_id(1, 0, 0, 0));
    EXPECT_FALSE(ZubNet::GetVersion().beta);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces and veth interfaces";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int verdict = -1;
    auto const ranOrSkipped = [&verdict](int status) {
        verdict = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return verdict == 0 || verdict == 2;
    };
    EXPECT_EXIT(
        {
            int const result = GuidBuiltAtTheFirstCall();
            std::fflush(nullptr);
            std::_Exit(result);
        },
        ranOrSkipped, "");
    if (verdict == 2)
        GTEST_SKIP() << "no network namespace";
}

TEST(FrameworkIdentity, WithAnApplicationObject)
{
    testsupport::TestApplication application;
    ASSERT_TRUE(GutApplication::Is());
    EXPECT_EQ(&ZubNet::GetGuid(), &application.GetGuid());
    EXPECT_EQ(ZubNet::GetVersion(), application.GetSoftwareVersion());
    application.SetRunState(Gut::ShowLoad);
    EXPECT_EQ(ZubNet::GetRunState(), Gut::ShowLoad);
}

} // namespace
