/*
 * Emits a refresh for a tree node and checks what the adapter clears in the model's store and asks
 * of the server. The setup links a plain fixture to a Kestrine one and lets the adapter list the
 * fake server under the second one's id. Refresh then publishes a path and an object id and waits
 * for the adapter's thread. The store shows what was cleared, while the manager only records, so
 * the new listing is seen in its calls and not in the tree.
 */
#include "gearbox/protocol/kestrine_protocol.h"

#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"
#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/lan/LanNodeTest.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/RecordingLogWriter.h"

#include "cloud/cloud.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>
#include <string>

namespace {

using cloud::HObject;
using GearBox::Fixture;
using GearBox::KestrineProtocol;
namespace Schema = GearBox::Schema;

constexpr std::uint16_t RefreshPort = 6733;

// A peer of a program kind that takes no part in the model's store.
Gut::Guid const RefreshPeer(2, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, 4}));

// A library of the server's object and a preview of the plain one, a
// preview named with a Latin-1 byte.
qor::cstring const LibraryName = Schema::Libraries::Path() + "1/Name";
qor::cstring const PreviewPath = Schema::FunctionPreview::Path() + "Caf\xe9";
// The same bytes as a QString; Refresh turns them back into Latin-1, so the path has to survive
// the trip unchanged to name the preview.
QString const PreviewPathText = QString::fromLatin1(PreviewPath.c_str());

// The model's store on a LAN of the test's own with the server's two
// objects, the plain one (A) pointing at the Kestrine one (B), and the
// adapter, whose manager answers the server's up with B's id.
class KestrineRefreshTest : public testsupport::LanNodeTest {
protected:
    KestrineRefreshTest() : LanNodeTest(L"gearbox", RefreshPort, RefreshPeer, 0x7F000002u) {}

    // The store and both objects come first, since the manager's answer needs the server object's
    // id, and the server list goes to the client last, when fake and adapter are ready.
    void SetUp() override
    {
        LanNodeTest::SetUp();
        if (!Ready())
            return;
        GearBox::Initialize();
        Fixture::Initialize(false);
        GearBox::KestrineFixture::Initialize();
        m_plain = GearBox::Cloud()->Push(new Fixture(L"Kestrine"), cloud::Cloud::DirectMode);
        m_server = GearBox::Cloud()->Push(new GearBox::KestrineFixture(L"Kestrine"), cloud::Cloud::DirectMode);
        ASSERT_TRUE(m_plain.IsValid() && m_server.IsValid());
        // This value is the only tie between the two objects, and it runs one way, from the plain
        // one to the Kestrine one.
        m_plain->SetNodeValue(Schema::Product::Kestrine::Fixture::Id(), m_server->IdText());
        m_plain->SetNodeValue(PreviewPath, qor::cstring("preview"));
        m_server->SetNodeValue(LibraryName, qor::cstring("Kestrine Folder 1"));
        m_server->SetNodeValue(Schema::Libraries::Status(), qor::cstring("Ready"));

        m_fake = std::make_unique<kestrinetest::FakeKestrine>();
        ASSERT_TRUE(m_fake->Started());
        ASSERT_TRUE(m_fake->AnswerStatus("/checkAlive", 200));
        ASSERT_TRUE(m_fake->AnswerStatus("/kesws/files.html", 200, "<MovieInfo folder=001 file=002 name=\"Two\" />"));
        KESTRINE::kestrine_stack::Get()->setEnabled(true);
        // With this answer the adapter takes the server to be the object in the store, so a
        // refresh can lead from that object back to the client's server.
        m_manager.AnswerAdd(m_server->guid);
        m_adapter = new KestrineProtocol(m_manager);
        KESTRINE::Msg_ServerList list;
        list.m_servers.append(m_fake->Key());
        KESTRINE::kestrine_stack::Get()->controlServers(list);
        // The single listed file makes one library and one element record, hence four calls with
        // the add and the update.
        ASSERT_TRUE(AwaitCalls(4)) << "up, update, libraries, elements";
    }
    // Undoes the setup from the outside in: the adapter stops using the store, the client lets go
    // of the fake, the handles are released, and only then is the store finalized. The checks let
    // it run after a setup that returned early.
    void TearDown() override
    {
        if (m_adapter)
            emit m_adapter->finished();
        if (m_fake)
            KESTRINE::kestrine_stack::Get()->controlServers({});
        m_plain.Reset();
        m_server.Reset();
        if (GearBox::Cloud()->IsInitialized()) {
            Fixture::Uninitialize();
            GearBox::KestrineFixture::Uninitialize();
            GearBox::Finalize();
        }
        LanNodeTest::TearDown();
    }

    bool AwaitCalls(std::size_t count)
    {
        return testsupport::Eventually([&] { return m_manager.Calls().size() >= count; }, 20000, 10);
    }
    void Refresh(QString const& path, QString const& id)
    {
        TreeNodePublisher()->EmitNodeRefresh(qor::cstring(path.toLatin1().toStdString()),
                                             qor::cstring(id.toLatin1().toStdString()));
        // The event is handled on the adapter's thread; waiting here lets the caller read the
        // store straight after.
        ASSERT_TRUE(QMetaObject::invokeMethod(
            m_adapter, [] {}, Qt::BlockingQueuedConnection));
    }
    static GearBox::TreeNodePublisher* TreeNodePublisher() { return GearBox::TreeNodePublisher::GetInstance(); }
    static QString Text(HObject<Fixture> const& fixture) { return QString::fromLatin1(fixture->IdText().c_str()); }
    // A missing node gives "(none)", which tells a cleared node from one with an empty value.
    static qor::cstring ValueOf(HObject<Fixture> const& fixture, qor::cstring const& path)
    {
        GearBox::TreeNode::Ptr const node = fixture->GetRootNode()->Find(path);
        return node ? node->GetValueAsCString() : qor::cstring("(none)");
    }
    // Counts the refreshes that got as far as a known server; one that is turned away earlier
    // leaves no line.
    std::size_t RefreshLines() const
    {
        return m_log->Count(Os::Log::Information, "refesh media for " + m_fake->Key().toStdString());
    }

    testsupport::ScopedNoFloodControl m_noFloodControl;
    testsupport::ScopedLogRecorder m_log;
    std::unique_ptr<kestrinetest::FakeKestrine> m_fake;
    testsupport::RecordingProtocolManager m_manager;
    QPointer<KestrineProtocol> m_adapter;
    HObject<Fixture> m_plain;
    HObject<Fixture> m_server;
};

TEST_F(KestrineRefreshTest, ARefreshClearsBothObjectsMarksThemRefreshingAndAsksForANewListing)
{
    if (!Ready())
        return;
    // Names only the plain object, so the changes to the server's object below prove that the link
    // was followed.
    Refresh(PreviewPathText, Text(m_plain));
    EXPECT_EQ(RefreshLines(), 1u);
    EXPECT_EQ(ValueOf(m_plain, PreviewPath), "(none)") << "the Latin-1 path named the preview";
    EXPECT_EQ(ValueOf(m_server, LibraryName), "(none)");
    EXPECT_EQ(ValueOf(m_plain, Schema::FunctionPreview::Status()), Schema::Schema::Refreshing());
    EXPECT_EQ(ValueOf(m_server, Schema::Libraries::Status()), Schema::Schema::Refreshing());
    // Two more calls, libraries and elements: the server stayed up, so it is neither added nor
    // updated again.
    ASSERT_TRUE(AwaitCalls(6)) << "the new listing's records";
    std::string const server = testsupport::RecordingProtocolManager::Text(m_server->guid);
    EXPECT_EQ(m_manager.Texts()[4].rfind("SetMediaLibraries " + server + " [Kestrine Folder 1 ", 0), 0u);

    // Refreshing already: nothing more, not even the line.
    Refresh(PreviewPathText, Text(m_plain));
    EXPECT_EQ(RefreshLines(), 1u);
    // One request came from the server going up and one from the first refresh; the second refresh
    // added none.
    EXPECT_EQ(m_fake->Requests("/kesws/files.html"), 2u);
}

TEST_F(KestrineRefreshTest, ARefreshOfNoKnownServerOrWithoutItsObjectChangesNothing)
{
    if (!Ready())
        return;
    // Sets a known status, so the check at the end can tell an untouched object from one marked as
    // refreshing.
    m_plain->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Ready());
    Refresh(PreviewPathText, QStringLiteral("not an id"));
    // This text has the form of an id but belongs to no server, whereas the one before cannot be
    // read as an id at all.
    Refresh(PreviewPathText, QStringLiteral("001b210a3c4d:99"));
    EXPECT_EQ(RefreshLines(), 0u);

    // The server's own object links to no other: found, logged, left alone.
    Refresh(Schema::Libraries::Path().c_str(), Text(m_server));
    EXPECT_EQ(RefreshLines(), 1u);
    // The line alone does not mean that anything was cleared: without a linked object the library,
    // the preview and the status keep their values.
    EXPECT_EQ(ValueOf(m_server, LibraryName), "Kestrine Folder 1");
    EXPECT_EQ(ValueOf(m_plain, PreviewPath), "preview");
    EXPECT_EQ(ValueOf(m_plain, Schema::FunctionPreview::Status()), Schema::Schema::Ready());
    EXPECT_EQ(m_manager.Calls().size(), 4u);
}

} // namespace
