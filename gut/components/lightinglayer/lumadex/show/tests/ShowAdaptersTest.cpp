/*
 * Checks how the adapter for each of two networks is chosen, remembered, stored and applied,
 * inside a network namespace with two virtual interfaces. A first reading takes the stored name if
 * it is listed and the first listed adapter otherwise, and later readings return the remembered
 * choice without looking at the settings. Setting an adapter writes the desk settings, applies it
 * to the network's layer and replaces the remembered choice, while a failed write changes none of
 * these. The remembered choice outlives a test, so the fixture resets it before and after each
 * body. Node products leave the desk settings alone.
 */
#include "lightinglayer/lumadex/show/lumadex_show_adapters.h"

#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "system/net/artnet/artnet_adapter.h"
#include "system/os/osplatform.h"
#include "testsupport/lumadex/PersistentFile.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/InNetNamespace.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using Lumadex::DeskSettings;

// The two networks, told apart by what a test reads and checks.
struct Network {
    // Stands in the expected log texts and, after a dot, ends the context of the network's own
    // lines.
    char const* word;
    Os::NetworkAdapter (*get)();
    bool (*set)(Os::NetworkAdapter const&);
    // A pointer to the member lets one loop store and read either network's name.
    qor::gstring DeskSettings::*member;
    Os::Platform::Protocol protocol;
    // The name the network's own layer was given last.
    qor::gstring (*applied)();
};

Network const networks[] = {
    {"ZubNet", &Lumadex::GetZubNetAdapter, &Lumadex::SetZubNetAdapter, &DeskSettings::m_zubNetAdapterName,
     Os::Platform::ZubNetProtocol, [] { return ZubNet::Get()->GetAdapter().GetPreferredAdapter().GetName(); }},
    {"Rigwire", &Lumadex::GetRigwireAdapter, &Lumadex::SetRigwireAdapter, &DeskSettings::m_rigwireAdapterName,
     Os::Platform::RigwireProtocol, [] { return ArtNet::Adapter::Get().GetName(); }},
};

// A console LAN of two veth ends, both up and addressed in the test's own
// network namespace; the platform lists both for either network.
class ShowAdaptersTest : public ::testing::Test {
protected:
    // Runs a test's body between two resets, with both interfaces ready. The body has to be
    // inside, since the interfaces exist in this namespace alone.
    void Run(std::function<void()> const& body)
    {
        GUT_RUN_IN_NET_NAMESPACE([&] {
            // The first failure is kept: each later step runs only while error is empty, so the
            // assertion shows the cause and not what followed from it.
            std::string error = testsupport::AddVethPair("zn0", "zn1");
            for (auto const& [name, address] : {std::pair{"zn0", "10.61.0.1"}, std::pair{"zn1", "10.61.1.1"}}) {
                if (error.empty())
                    error = testsupport::SetInterfaceAddress(name, address, "255.255.255.0");
                if (error.empty())
                    error = testsupport::SetInterfaceUp(name, true);
            }
            // Waits in a loop of its own, after both ends are up: a veth end has no carrier while
            // its peer is down, so waiting for zn0 inside the first loop would not succeed.
            for (char const* name : {"zn0", "zn1"})
                if (error.empty())
                    error = testsupport::AwaitRunning(name);
            ASSERT_EQ(error, "");
            Forget();
            body();
            Forget();
        });
    }

    // The choices of earlier tests gone: an empty setting makes the next
    // reading choose again. The desk settings it writes go too.
    void Forget()
    {
        // A reset needs a console product: on a node the setter returns true but leaves the choice
        // as it was.
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        for (Network const& network : networks)
            EXPECT_TRUE(network.set(Os::NetworkAdapter()));
        ::unlink(File().c_str());
        // Comes last, so that lines logged by the resets themselves are not counted by the body.
        m_log->Clear();
    }

    static std::string File() { return testsupport::PersistentFile(L"desk_settings.%"); }
    static bool Exists() { return testsupport::PathExists(File()); }
    // Writes the name past the adapter functions, so the remembered choice and the applied adapter
    // stay as they are. Tests use this to make the settings disagree with what is remembered.
    static void Store(qor::gstring DeskSettings::*member, qor::gstring const& name)
    {
        Comm::ObjectRef<DeskSettings> settings = DeskSettings::Get();
        (*settings).*member = name;
        ASSERT_TRUE(DeskSettings::Set(settings));
    }
    // A wrong count is noted here but does not stop the test, so callers assert the size before
    // they index or take the front.
    static Os::NetworkAdapterList Listed(Network const& network)
    {
        Os::NetworkAdapterList const list = Os::Platform().GetAdapterList(network.protocol);
        EXPECT_EQ(list.size(), 2u) << network.word;
        return list;
    }
    std::size_t Lines(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }
    // The lines of the network's own context.
    std::size_t Own(Network const& network) const
    {
        std::string const suffix = std::string(".") + network.word;
        std::size_t n = 0;
        // The length is compared first because the subtraction is unsigned: a context of 3
        // characters against the 7 of ".ZubNet" would wrap to a huge position and compare would
        // throw.
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.context.size() >= suffix.size() &&
                 record.context.compare(record.context.size() - suffix.size(), suffix.size(), suffix) == 0;
        return n;
    }

    testsupport::TestApplication m_application{L"adapters"};
    testsupport::ScopedNoFloodControl m_flood;
    testsupport::ScopedLogRecorder m_log{"ShowAdaptersTest"};
};

TEST_F(ShowAdaptersTest, AConsoleWithDefaultSettingsTakesTheFirstListedAndKeepsIt)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        for (Network const& network : networks) {
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_FALSE(list.empty());
            // The first reading after the reset, which makes the choice. The stored name is empty,
            // hence the single error line, and the choice falls to the front of the list.
            Os::NetworkAdapter const chosen = network.get();
            EXPECT_EQ(chosen.GetConfig(), list.front().GetConfig()) << network.word;
            std::string const word = network.word;
            EXPECT_EQ(Lines(Os::Log::Error, word + " adapter cannot be read from desk settings"), 1u) << word;
            EXPECT_EQ(Lines(Os::Log::Debug, "Retrieving " + word + " adapter from desk settings"), 1u) << word;
            // Narrowed character by character to fit the log's narrow text.
            std::string const label(list.front().GetDescription().begin(), list.front().GetDescription().end());
            EXPECT_EQ(Lines(Os::Log::Debug, "Using adapter " + label + " for " + word), 1u) << word;

            // Kept across a change of the interface and of the settings.
            ASSERT_EQ(testsupport::SetInterfaceAddress("zn0", "10.61.2.1", "255.255.255.0"), "");
            // Settings and interface now both differ from the choice: the name says zn1 and zn0
            // has the address 10.61.2.1. The same configuration as before can then come only from
            // memory.
            Store(network.member, L"zn1");
            m_log->Clear();
            EXPECT_EQ(network.get().GetConfig(), chosen.GetConfig()) << word;
            // No line in the network's own context means the settings were not even consulted.
            EXPECT_EQ(Own(network), 0u) << word;
            // Put back so that the second network starts from the same addresses.
            ASSERT_EQ(testsupport::SetInterfaceAddress("zn0", "10.61.0.1", "255.255.255.0"), "");
        }
        EXPECT_TRUE(Exists());
    });
}

TEST_F(ShowAdaptersTest, AStoredChoiceStandsWhileItIsListedAsItWas)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        for (Network const& network : networks) {
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_EQ(list.size(), 2u);
            // The second listed is stored, since the first would also be the answer if the setting
            // were ignored.
            Store(network.member, list[1].GetName());
            EXPECT_EQ(network.get().GetConfig(), list[1].GetConfig()) << network.word;
        }
        // Needed between the loops: the choices of the first would otherwise be returned and the
        // new names never read.
        Forget();
        // An interface of the machine that is not listed gives the first
        // listed.
        for (Network const& network : networks) {
            // The loopback interface exists here too but is not among the two listed.
            Store(network.member, L"lo");
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(network.get().GetConfig(), list[0].GetConfig()) << network.word;
        }
        Forget();
        EXPECT_FALSE(Exists());
    });
}

TEST_F(ShowAdaptersTest, NoListedAdapterGivesNoNameAndIsNotRemembered)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        // Without the kernel's tables no adapter reads.
        std::string const proc = m_application.Dir() / "proc";
        // The application's proc is a link, so unlink is enough to take the tables away and
        // LinkProc can bring them back.
        ASSERT_EQ(::unlink(proc.c_str()), 0);
        for (Network const& network : networks) {
            EXPECT_EQ(network.get().GetName(), L"") << network.word;
            EXPECT_EQ(Lines(Os::Log::Debug, std::string("No valid adapter for ") + network.word + " found"), 1u);
        }
        m_application.LinkProc();
        // The same process now finds the first listed adapter, which it could not if the empty
        // result had been remembered.
        for (Network const& network : networks)
            EXPECT_EQ(network.get().GetConfig(), Listed(network).front().GetConfig()) << network.word;
    });
}

TEST_F(ShowAdaptersTest, TheNodeNeverReadsNorWritesTheDeskSettings)
{
    Run([&] {
        // Stored straight into the settings, so that the file exists and has content to compare at
        // the end.
        Store(&DeskSettings::m_zubNetAdapterName, L"zn1");
        Store(&DeskSettings::m_rigwireAdapterName, L"zn1");
        std::string const before = testsupport::TempDir::ReadFile(File());
        testsupport::ScopedProductType const node(Os::ProductRx5200);
        for (Network const& network : networks) {
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_FALSE(list.empty());
            Os::NetworkAdapter const chosen = network.get();
            EXPECT_EQ(chosen.GetConfig(), list.front().GetConfig()) << network.word;
            EXPECT_EQ(Lines(Os::Log::Error, std::string(network.word) + " adapter cannot be read from desk settings"),
                      0u);
            // On a node the setter reports success, yet the next reading gives the earlier choice,
            // and the file's bytes are the same after both networks.
            EXPECT_TRUE(network.set(list.back()));
            EXPECT_EQ(network.get().GetConfig(), chosen.GetConfig()) << network.word;
        }
        EXPECT_EQ(testsupport::TempDir::ReadFile(File()), before);
    });
}

TEST_F(ShowAdaptersTest, ASettingIsStoredAppliedAndReadWithoutTheDeskSettings)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        for (Network const& network : networks) {
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_EQ(list.size(), 2u);
            ASSERT_TRUE(network.set(list[1]));
            EXPECT_EQ(DeskSettings::Get().get()->*network.member, list[1].GetName()) << network.word;
            EXPECT_EQ(network.applied(), list[1].GetName()) << network.word;
            // The file is made to name the first adapter while the second is remembered, so the
            // next reading shows which of the two it follows.
            Store(network.member, list[0].GetName());
            m_log->Clear();
            EXPECT_EQ(network.get().GetConfig(), list[1].GetConfig()) << network.word;
            EXPECT_EQ(Own(network), 0u) << network.word;
        }
    });
}

TEST_F(ShowAdaptersTest, AFailedWriteAppliesNothing)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        for (Network const& network : networks) {
            Os::NetworkAdapterList const list = Listed(network);
            ASSERT_EQ(list.size(), 2u);
            // Read before the limit applies, so that there is a remembered choice which a failed
            // setting could spoil.
            Os::NetworkAdapter const first = network.get();
            qor::gstring const applied = network.applied();
            // The child reports 1 when the setting failed and left the
            // cached choice and the applied adapter as they were.
            EXPECT_EQ(testsupport::RunWithFileSizeLimit([&] {
                          return !network.set(list[1]) && network.get().GetConfig() == first.GetConfig() &&
                                 network.applied() == applied;
                      }),
                      1)
                << network.word;
        }
    });
}

TEST_F(ShowAdaptersTest, ANameNoInterfaceCanCarryIsRefused)
{
    Run([&] {
        testsupport::ScopedProductType const console(Os::ProductBrannock4);
        // Each name breaks one rule: a colon, a space, a slash, a tab, a control character, a
        // length of 16 where Linux allows 15, and a character above one byte. The last has a low
        // byte of 0, so cutting it to a byte would leave a plain "z".
        wchar_t const* const names[] = {L"zn0:1",  L"zn 0", L"zn/0", L"zn\t0", L"z\x01", L"abcdefghijklmnop",
                                        L"z\u0100"};
        for (Network const& network : networks)
            for (wchar_t const* name : names) {
                // Built by hand, since no listed adapter could carry such a name.
                Os::NetworkAdapter::Config config;
                config.name = name;
                EXPECT_FALSE(network.set(Os::NetworkAdapter(config))) << network.word;
                // The reset removed the file, so its absence shows that the refusal comes before
                // the write.
                EXPECT_FALSE(Exists());
            }
        // A stored one is refused before any interface is asked for it.
        for (Network const& network : networks) {
            Store(network.member, L"zn0:1");
            m_log->Clear();
            EXPECT_EQ(network.get().GetConfig(), Listed(network).front().GetConfig()) << network.word;
            // A refused name has an error line of its own and does not also count as an unreadable
            // setting, so the two causes can be told apart in the log.
            EXPECT_EQ(Lines(Os::Log::Error, std::string("Stored ") + network.word + " adapter name refused"), 1u);
            EXPECT_EQ(Lines(Os::Log::Error, std::string(network.word) + " adapter cannot be read from desk settings"),
                      0u);
        }
    });
}

TEST_F(ShowAdaptersTest, AConsoleWithoutItsOwnLanPortNeverReadsTheLanChoice)
{
    Run([&] {
        Store(&DeskSettings::m_zubNetAdapterName, L"zn1");
        testsupport::ScopedProductType const console(Os::ProductQuenby4);
        // The test rests on this product having no support for the first network; without that it
        // would prove nothing.
        ASSERT_FALSE(Os::Platform().IsZubNetSupported());
        // Entry 0 of the table is ZubNet. The first listed adapter is taken although zn1 is
        // stored, and without the error line a console writes for an unreadable setting.
        EXPECT_EQ(Lumadex::GetZubNetAdapter().GetConfig(), Listed(networks[0]).front().GetConfig());
        EXPECT_EQ(Lines(Os::Log::Error, "ZubNet adapter cannot be read from desk settings"), 0u);
    });
}

} // namespace
