// The network screens worked with the panel's buttons: the net number and
// session port on a show whose physical-node array holds this node's
// record, and the two adapters' screens in a network namespace of the
// test's own, their settings written under its root by the program's
// adapter layer, with ifdown and ifup recording fakes.

#include "programs/rx5k/gui/InterfaceConfigWindows.h"
#include "programs/rx5k/gui/InterfaceStatusWindows.h"
#include "programs/rx5k/gui/RackNodeZubNetConfigWindow.h"
#include "programs/rx5k/gui/ScreenSupport.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "pellin/widgets/TinyCheckBox.h"
#include "pellin/widgets/TinyDialog.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "programs/rx5k/tests/ScreenDriver.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/FakeProgram.h"
#include "testsupport/system/FixtureNetwork.h"
#include "zubnet/framework/zubnet.h"

#include <gtest/gtest.h>

namespace {

using rx5ktest::ScreenDriver;
using screens::PanelPlatform;

// Goes through the whole tree depth first, a widget's own text before those of its children. Given
// a toolbar, it therefore yields the buttons' texts in their order.
std::vector<std::wstring> Texts(PegThing const& parent)
{
    std::vector<std::wstring> texts;
    for (PegThing const* child = parent.First(); child; child = child->Next()) {
        // The button is asked first, so a widget that passed both casts would still add its text
        // only once.
        if (auto const* button = dynamic_cast<TinyTextButton const*>(child))
            texts.push_back(button->DataGet());
        else if (auto const* text = dynamic_cast<TinyText const*>(child))
            texts.push_back(text->DataGet());
        std::vector<std::wstring> const inner = Texts(*child);
        texts.insert(texts.end(), inner.begin(), inner.end());
    }
    return texts;
}

bool Has(std::vector<std::wstring> const& texts, std::wstring const& text)
{
    // The whole text must be equal. A widget that merely contains it does not count.
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(ScreenValuesTest, EachRefusedValueIsNamed)
{
    struct Case {
        std::uint32_t address, netmask, gateway;
        wchar_t const* refused;
    };
    for (Case const& c :
         {Case{0x0A000005, 0xFFFFFF00, 0x0A000001, nullptr}, Case{0x0A000005, 0xFFFFFF00, 0, nullptr},
          Case{0, 0xFFFFFF00, 0, L"Invalid address"}, Case{0x7F000001, 0xFF000000, 0, L"Invalid address"},
          Case{0xE0000001, 0xFFFFFF00, 0, L"Invalid address"}, Case{0x0A0000FF, 0xFFFFFF00, 0, L"Invalid address"},
          Case{0xFFFFFFFF, 0xFFFFFF00, 0, L"Invalid address"}, Case{0x0A000005, 0, 0, L"Invalid netmask"},
          Case{0x0A000005, 0xFF00FF00, 0, L"Invalid netmask"},
          Case{0x0A000005, 0xFFFFFF00, 0x0A000105, L"Invalid gateway"},
          Case{0x0A000005, 0xFFFFFF00, 0x0A000005, L"Invalid gateway"}}) {
        wchar_t const* const refused = screens::RefusedAddressSettings(c.address, c.netmask, c.gateway);
        // Compared as strings, since two wide pointers would be compared by address. A null is
        // turned into a text first, because a std::wstring cannot be built from it.
        EXPECT_EQ(refused ? std::wstring(refused) : L"", c.refused ? std::wstring(c.refused) : L"")
            << std::hex << c.address << " " << c.netmask << " " << c.gateway;
    }
    EXPECT_STREQ(screens::RefusedPort(0), L"Invalid port");
    // One more than sixteen bits hold: cut down to a 16-bit port it would become 0. The port
    // editor's five digits allow such a number.
    EXPECT_STREQ(screens::RefusedPort(65536), L"Invalid port");
    EXPECT_EQ(screens::RefusedPort(1), nullptr);
    EXPECT_EQ(screens::RefusedPort(65535), nullptr);
    // The first byte comes first, and a byte below 16 keeps its leading zero.
    EXPECT_EQ(screens::HardwareAddressText({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), L"00:1a:2b:3c:4d:5e");
}

// The node's net number and port exist twice, in the show's record and in the node's settings. The
// tests follow both, along with the message that restarts the LAN.
class NetworkConfigTest : public ::testing::Test {
protected:
    NetworkConfigTest()
    {
        auto* physical = new Lumadex::PhysicalNode;
        // The record starts with the same net number as the settings, so an OK on an untouched
        // screen finds no difference to store.
        physical->nodeData.userNum = 3;
        physical->nodeData.portNum = 6600;
        // The guid carries the net number as well and has to change together with it.
        physical->guid.SetNodeIndex(3);
        // Slot 0 is the one Join names as this node's. Until Join opens the show the record has no
        // effect, which the test without a show relies on.
        m_show.Store(Lumadex::PhysicalNodeArray::ArrayId, 0, physical);
        Node::persistentData->userNum = 3;
    }
    // The show's server is this program's own node, known by the net number it has now.
    void Join()
    {
        m_screens.panel.app.SetNodeIndex(3);
        m_show.Open();
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->SetMyNodeId(0));
        ASSERT_TRUE(Lumadex::PhysicalNodeArray::GetArray()->GetMyNode());
    }
    // Starts from the main screen, which is opened only once, so the network screen of an earlier
    // call must be closed by then. Null when the screen did not come up.
    RackNodeZubNetConfigWindow* Open()
    {
        if (!m_main)
            m_main = m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::NetworkId);
        return ScreenDriver::Top<RackNodeZubNetConfigWindow>();
    }
    static Comm::ObjectRef<Lumadex::PhysicalNode> Record()
    {
        // Fetched again at each call, so a check after OK reads the record as it is now.
        return Lumadex::PhysicalNodeArray::GetArray()->GetMyNode();
    }
    bool Restarted() const
    {
        // Only a state change to the LAN adapter's stage counts. The messages stay in the list, so
        // a test that expects a second restart has to clear it in between.
        for (Gut::Message const& message : m_screens.panel.app.kept)
            if (message.GetMID() == Gut::MID_CHANGE_STATE && message.GetData2() == screens::LanAdapterStage)
                return true;
        return false;
    }

    ScreenDriver m_screens;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    RackNodeMainWindow* m_main = nullptr;
};

TEST_F(NetworkConfigTest, APortChangeGoesToTheRecordAndTheSettingsThenTheLanRestarts)
{
    Join();
    RackNodeZubNetConfigWindow* window = Open();
    ASSERT_NE(window, nullptr);
    // With the focus on "Cancel", a select pressed by accident changes nothing.
    EXPECT_EQ(ScreenDriver::FocusedId(), RackNodeZubNetConfigWindow::CancelId);
    EXPECT_EQ(window->m_userNumEdit->value, 3u);
    EXPECT_EQ(window->m_portNumEdit->value, 6600u);
    EXPECT_EQ(window->m_userNumEdit->minValue, 1u);
    EXPECT_EQ(window->m_userNumEdit->maxValue, 99u);
    // Two digits are enough for 99, and five for the highest port, 65535.
    EXPECT_EQ(window->m_userNumEdit->digitCount, 2u);
    EXPECT_EQ(window->m_portNumEdit->digitCount, 5u);
    m_screens.ExpectPicture("network_configuration");

    // OK unchanged: nothing stored, nothing restarted.
    auto const version = Record()->GetVersion();
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    // Empty because no settings have been saved at all, not because they were saved with the same
    // values.
    EXPECT_FALSE(ScreenDriver::Stored());
    EXPECT_FALSE(Restarted());
    EXPECT_EQ(Record()->GetVersion(), version);

    // The port alone.
    window = Open();
    m_screens.Type(*window->m_portNumEdit, 6610);
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
    // The new port must arrive in both places, the record and the stored settings, while the net
    // number stays as it was.
    EXPECT_EQ(Record()->nodeData.portNum, 6610);
    EXPECT_EQ(Record()->nodeData.userNum, 3u);
    ASSERT_TRUE(ScreenDriver::Stored());
    EXPECT_EQ(ScreenDriver::Stored()->portNum, 6610);
    EXPECT_TRUE(Restarted());
    EXPECT_TRUE(ScreenDriver::Alerts().empty());

    // The net number: the record's guid follows, and the main screen shows
    // it. The new number makes this program another node, which the test's
    // show (served by this program's node of the old number) no longer
    // takes commits from: the settings' own copy into the record fails here.
    m_screens.panel.app.kept.clear();
    window = Open();
    m_screens.Type(*window->m_userNumEdit, 12);
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    // The window wrote this change into the record itself, so it is there although the settings'
    // copy is not taken.
    EXPECT_EQ(Record()->nodeData.userNum, 12u);
    EXPECT_EQ(Record()->guid.GetNodeIndex(), 12u);
    EXPECT_EQ(ScreenDriver::Stored()->userNum, 12u);
    EXPECT_EQ(m_main->GetUserNum(), 12u);
    EXPECT_TRUE(Restarted());
}

TEST_F(NetworkConfigTest, PortZeroIsRefusedAndTheScreenStays)
{
    Join();
    RackNodeZubNetConfigWindow* window = Open();
    ASSERT_NE(window, nullptr);
    m_screens.Type(*window->m_portNumEdit, 0);
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Invalid port"});
    // The same window is still on top, so the user can correct the value. Nothing was written to
    // the record or the settings and no restart was asked for.
    EXPECT_EQ(ScreenDriver::Top<RackNodeZubNetConfigWindow>(), window);
    EXPECT_EQ(Record()->nodeData.portNum, 6600);
    EXPECT_FALSE(ScreenDriver::Stored());
    EXPECT_FALSE(Restarted());
    m_screens.Choose(RackNodeZubNetConfigWindow::CancelId);
    EXPECT_EQ(ScreenDriver::Top<RackNodeMainWindow>(), m_main);
}

TEST_F(NetworkConfigTest, ARefusedPortIsShownInThePanelsMessageBoxOverTheScreen)
{
    // The panel's own alert: a message box whose OK closes it.
    Os::Alert = Default_Alert;
    Join();
    RackNodeZubNetConfigWindow* window = Open();
    ASSERT_NE(window, nullptr);
    m_screens.Type(*window->m_portNumEdit, 0);
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    // With the real alert in place the refusal is a dialog over the screen, and the driver's list
    // of alerts plays no part.
    auto* box = ScreenDriver::Top<TinyDialog>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Has(Texts(*box), L"OK"));
    m_screens.ExpectPicture("invalid_port");
    // The box opens with the focus on its button, so a select is enough to close it.
    m_screens.Select();
    EXPECT_EQ(ScreenDriver::Top<RackNodeZubNetConfigWindow>(), window) << "the screen stays for another value";
    EXPECT_EQ(Record()->nodeData.portNum, 6600);
    EXPECT_FALSE(ScreenDriver::Stored());
}

TEST_F(NetworkConfigTest, WithoutAShowTheSettingsAreTheStartAndAFailedSaveIsShown)
{
    // Unlike the 6600 in the record, so the value in the editor tells that it came from the
    // settings: this test does not call Join.
    Node::persistentData->portNum = 7000;
    RackNodeZubNetConfigWindow* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_portNumEdit->value, 7000u);
    // Broken before OK, so the save fails while everything else about the change goes its normal
    // way.
    m_screens.BreakSettingsFile();
    m_screens.Type(*window->m_userNumEdit, 4);
    m_screens.Choose(RackNodeZubNetConfigWindow::OkId);
    EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Settings not saved"});
    // The failed save does not undo the change: the settings in memory keep the new number and the
    // LAN restarts with it.
    EXPECT_EQ(Node::persistentData->userNum, 4u);
    EXPECT_TRUE(Restarted());
}

TEST_F(NetworkConfigTest, TheToolbarsAndTitlesWithAndWithoutAFixtureNetwork)
{
    for (bool rigwire : {true, false}) {
        SCOPED_TRACE(rigwire);
        PanelPlatform platform = PanelPlatform::Current();
        platform.rigwire = rigwire;
        // Lives for one pass and must stand before the screens open, since their titles and
        // buttons depend on it.
        screens::ScopedPanelPlatform const standIn(platform);
        RackNodeZubNetConfigWindow* window = Open();
        ASSERT_NE(window, nullptr);
        std::vector<std::wstring> const expected =
            rigwire ? std::vector<std::wstring>{L"Console", L"Fixture", L"OK", L"Cancel"}
                    : std::vector<std::wstring>{L"IP Status", L"OK", L"Cancel"};
        EXPECT_EQ(Texts(*window->Find(6, false)), expected);
        // The same button id serves both platforms, labelled "Console" with a fixture network and
        // "IP Status" without one.
        m_screens.Choose(RackNodeZubNetConfigWindow::StatusId);
        auto* status = ScreenDriver::Top<RackNodeZubNetInterfaceStatusWindow>();
        ASSERT_NE(status, nullptr);
        std::vector<std::wstring> const texts = Texts(*status);
        EXPECT_TRUE(Has(texts, rigwire ? L"Console Link Status" : L"IP Status"));
        EXPECT_TRUE(Has(texts, rigwire ? L"Console Link Config" : L"IP Config"));
        m_screens.Choose(InterfaceStatusWindow::CloseId);
        EXPECT_EQ(ScreenDriver::Top<RackNodeZubNetConfigWindow>(), window);
        // Without a fixture network the toolbar has no such button to press.
        if (rigwire) {
            m_screens.Choose(RackNodeZubNetConfigWindow::FixtureId);
            ASSERT_NE(ScreenDriver::Top<RackNodeFixLinkInterfaceStatusWindow>(), nullptr);
            EXPECT_TRUE(Has(Texts(*ScreenDriver::Top<RackNodeFixLinkInterfaceStatusWindow>()), L"Rigwire Status"));
            m_screens.Choose(InterfaceStatusWindow::CloseId);
        }
        // Back to the main screen, from which the next pass opens the network screen under its own
        // platform.
        m_screens.Choose(RackNodeZubNetConfigWindow::CancelId);
    }
}

// The adapter screens on the namespace's "fix0".
class AdapterScreensTest : public ::testing::Test {
protected:
    // The box gets id 1, the one the fixture test later names as this node's. The show itself is
    // opened only by a test that needs the record.
    AdapterScreensTest() { m_show.Store(Lumadex::LogicalNodeArray::ArrayId, 1, new Lumadex::OutputBox5200(1)); }
    // The adapter is restarted in the background. The wait is in the destructor's body, so the
    // fakes and the network's root still exist while that work ends.
    ~AdapterScreensTest() override { Os::NetworkAdapter::AwaitBackground(5000); }
    std::string Interfaces() const
    {
        // The file under the test network's root, not the machine's own.
        return testsupport::TempDir::ReadFile(m_net.Root().Path() + "/etc/network/interfaces");
    }
    // Walks from the network screen through the status screen opened by `button` to its
    // configuration. The check in between is an EXPECT because ASSERT cannot be used in a function
    // that returns a value; the caller tests the result for null.
    template <class Status, class Config>
    Config* OpenConfig(std::uint16_t button)
    {
        if (!m_main)
            m_main = m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::NetworkId);
        m_screens.Choose(button);
        EXPECT_NE(ScreenDriver::Top<Status>(), nullptr);
        m_screens.Choose(InterfaceStatusWindow::ConfigId);
        return ScreenDriver::Top<Config>();
    }
    static std::vector<std::array<TinyNumEdit*, 4>> Groups(InterfaceConfigWindow const& window)
    {
        // The order address, netmask, gateway is the one Enter fills its values in. Changing it
        // here would put the values into the wrong editors.
        return {window.m_addressEdits, window.m_netmaskEdits, window.m_gatewayEdits};
    }
    // The three values into the editors as typing leaves them, then OK.
    void Enter(InterfaceConfigWindow& window, std::uint32_t address, std::uint32_t netmask, std::uint32_t gateway)
    {
        m_screens.Do([&] {
            std::uint32_t const values[3] = {address, netmask, gateway};
            std::vector<std::array<TinyNumEdit*, 4>> const groups = Groups(window);
            for (std::size_t g = 0; g < 3; ++g)
                for (std::size_t i = 0; i < 4; ++i)
                    groups[g][i]->SetValue((values[g] >> (24 - 8 * i)) & 0xFF, true);
        });
        m_screens.Choose(InterfaceConfigWindow::OkId);
    }
    bool Restarted() const
    {
        for (Gut::Message const& message : m_screens.panel.app.kept)
            if (message.GetMID() == Gut::MID_CHANGE_STATE && message.GetData2() == screens::LanAdapterStage)
                return true;
        return false;
    }

    ScreenDriver m_screens{false};
    testsupport::FixtureNetwork m_net;
    testsupport::CurrentShow m_show{{},
                                    {Lumadex::LogicalNodeArray::GetSchema(), Lumadex::PhysicalNodeArray::GetSchema()}};
    testsupport::FakeProgram m_ifdown{"ifdown"};
    testsupport::FakeProgram m_ifup{"ifup"};
    RackNodeMainWindow* m_main = nullptr;
};

TEST_F(AdapterScreensTest, TheFixtureAdapterIsCheckedWrittenAndKeptInTheRecord)
{
    // The screens are opened and worked inside the namespace, so that the adapter they read is the
    // test's. An ASSERT in here leaves only the lambda.
    m_net.Run([&](testsupport::PeerNamespace&) {
        m_show.Open();
        ASSERT_TRUE(Lumadex::LogicalNodeArray::GetArray()->SetMyNodeId(1));
        m_main = m_screens.OpenMain();
        m_screens.Choose(RackNodeMainWindow::NetworkId);
        m_screens.Choose(RackNodeZubNetConfigWindow::FixtureId);
        auto* status = ScreenDriver::Top<RackNodeFixLinkInterfaceStatusWindow>();
        ASSERT_NE(status, nullptr);
        std::vector<std::wstring> const texts = Texts(*status);
        EXPECT_TRUE(Has(texts, L"10.60.0.1")) << "the adapter's address";
        EXPECT_TRUE(Has(texts, L"00:1b:21:0a:0b:0c"));
        m_screens.ExpectPicture("fixture_status");
        m_screens.Choose(InterfaceStatusWindow::ConfigId);
        auto* config = ScreenDriver::Top<RackNodeFixLinkInterfaceConfigWindow>();
        ASSERT_NE(config, nullptr);
        EXPECT_FALSE(config->m_dhcp);
        // The editors start with the adapter's own address, put together again from the four
        // numbers.
        EXPECT_EQ(InterfaceConfigWindow::Compose(config->m_addressEdits), testsupport::FixtureNetwork::OurIp);
        EXPECT_EQ(InterfaceConfigWindow::Compose(config->m_netmaskEdits), 0xFFFFFF00u);

        // DHCP greys and dashes the twelve editors and the focus skips them;
        // unticked, they show the adapter again.
        m_screens.Choose(InterfaceConfigWindow::DhcpId);
        EXPECT_TRUE(config->m_dhcp);
        for (std::array<TinyNumEdit*, 4> const& group : Groups(*config))
            for (TinyNumEdit const* edit : group) {
                EXPECT_TRUE(edit->disabled);
                EXPECT_FALSE(TinyIsFocusable(edit));
                // Child 1 of an editor is a digit's button, which shows a dash instead of a number
                // while DHCP is on.
                auto const* digit = dynamic_cast<TinyTextButton const*>(edit->Find(1, false));
                ASSERT_NE(digit, nullptr);
                EXPECT_EQ(digit->DataGet(), std::wstring(L"-"));
            }
        m_screens.ExpectPicture("adapter_dhcp");
        m_screens.Press({PANEL_BUTTON_DOWN});
        EXPECT_EQ(ScreenDriver::FocusedId(), InterfaceConfigWindow::OkId) << "from the box over the editors";
        m_screens.Choose(InterfaceConfigWindow::DhcpId);
        for (std::array<TinyNumEdit*, 4> const& group : Groups(*config))
            for (TinyNumEdit const* edit : group) {
                EXPECT_FALSE(edit->disabled);
                EXPECT_TRUE(TinyIsFocusable(edit));
            }
        EXPECT_EQ(InterfaceConfigWindow::Compose(config->m_addressEdits), testsupport::FixtureNetwork::OurIp);

        // Each refused value keeps the screen and writes nothing.
        std::string const before = Interfaces();
        struct Refusal {
            std::uint32_t address, netmask, gateway;
            wchar_t const* alert;
        };
        for (Refusal const& r :
             {Refusal{0, 0xFFFFFF00, 0, L"Invalid address"}, Refusal{0x0A3C00FF, 0xFFFFFF00, 0, L"Invalid address"},
              Refusal{0x0A3C0007, 0, 0, L"Invalid netmask"},
              Refusal{0x0A3C0007, 0xFFFFFF00, 0x0A3D0001, L"Invalid gateway"}}) {
            // The alerts add up, so the list is emptied for the comparison with exactly one text.
            ScreenDriver::Alerts().clear();
            Enter(*config, r.address, r.netmask, r.gateway);
            EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{r.alert});
            // The refused OK left the window open, which is why the next case can use the same
            // pointer.
            EXPECT_EQ(ScreenDriver::Top<RackNodeFixLinkInterfaceConfigWindow>(), config);
        }
        EXPECT_EQ(Interfaces(), before);
        EXPECT_TRUE(m_ifup.Calls().empty());

        // A good address typed with the buttons: written, the adapter restarted, the record following.
        m_screens.Do([&] {
            for (TinyNumEdit* edit : config->m_gatewayEdits)
                edit->SetValue(0, true);
        });
        m_screens.Type(*config->m_addressEdits[3], 7);
        m_screens.Choose(InterfaceConfigWindow::OkId);
        EXPECT_NE(Interfaces().find("address 10.60.0.7"), std::string::npos) << Interfaces();
        // The adapter is brought up in the background, so the call is waited for and not read at
        // once.
        EXPECT_TRUE(m_ifup.AwaitCalls(1));
        // The fixture's constructor stored an OutputBox5200 under this id, which makes the
        // unchecked cast valid.
        auto const& record =
            static_cast<Lumadex::OutputBox5200 const&>(*Lumadex::LogicalNodeArray::GetArray()->GetMyNode());
        EXPECT_EQ(record.GetFixtureAdapterAddress().ip, 0x0A3C0007u);
        EXPECT_EQ(record.GetFixtureAdapterNetmask().ip, 0xFFFFFF00u);
        EXPECT_EQ(record.GetFixtureAdapterAddressOrigin().m_origin, 2u);
        EXPECT_FALSE(Restarted()) << "the fixture network restarts no stage";
        EXPECT_NE(ScreenDriver::Top<RackNodeFixLinkInterfaceStatusWindow>(), nullptr);
    });
}

TEST_F(AdapterScreensTest, TheLanAdapterKeepsAGroupLeftAtZeroAndWritesOnlyAChange)
{
    m_net.Run([&](testsupport::PeerNamespace&) {
        Os::NetworkAdapter fix0;
        ASSERT_TRUE(fix0.ReadSettings(qor::string<wchar_t>(L"fix0")));
        // Makes the namespace's adapter the one the LAN screens show and change. It was read
        // inside the namespace, the only place where "fix0" is this adapter.
        ZubNet::Get()->GetAdapter().SetPreferredAdapter(fix0);
        auto* config = OpenConfig<RackNodeZubNetInterfaceStatusWindow, RackNodeZubNetInterfaceConfigWindow>(
            RackNodeZubNetConfigWindow::StatusId);
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(InterfaceConfigWindow::Compose(config->m_netmaskEdits), 0xFFFFFF00u);
        m_screens.ExpectPicture("lan_config");

        // OK unchanged: nothing written, nothing restarted.
        std::string const before = Interfaces();
        m_screens.Choose(InterfaceConfigWindow::OkId);
        EXPECT_EQ(Interfaces(), before);
        EXPECT_FALSE(Restarted());
        // OK without a change still closes the configuration and returns to the status screen.
        EXPECT_NE(ScreenDriver::Top<RackNodeZubNetInterfaceStatusWindow>(), nullptr);

        // A gateway outside the subnet is refused.
        m_screens.Choose(InterfaceStatusWindow::ConfigId);
        // The first window closed with its OK, so the new one has to be fetched before it is used.
        config = ScreenDriver::Top<RackNodeZubNetInterfaceConfigWindow>();
        ASSERT_NE(config, nullptr);
        Enter(*config, 0, 0, 0x0A3D0001);
        // A list of exactly one text also shows that the unchanged OK before raised no alert.
        EXPECT_EQ(ScreenDriver::Alerts(), std::vector<std::wstring>{L"Invalid gateway"});
        EXPECT_EQ(Interfaces(), before);

        // A new address with the netmask left at 0.0.0.0: the adapter's netmask stays.
        Enter(*config, 0x0A3C0009, 0, 0);
        EXPECT_NE(Interfaces().find("address 10.60.0.9"), std::string::npos) << Interfaces();
        EXPECT_NE(Interfaces().find("netmask 255.255.255.0"), std::string::npos) << Interfaces();
        // The LAN's adapter restarts its stage, which a change of the fixture adapter does not.
        EXPECT_TRUE(Restarted());
        EXPECT_TRUE(m_ifup.AwaitCalls(1));
    });
}

} // namespace
