/*
 * Runs the CITP adapter against a fake media server on a fixture network and checks two records:
 * the calls a recording manager took and the requests the server received. A network test starts
 * the adapter, connects a server, announces its information, waits for the expected number of
 * manager calls and then syncs, so that what the connection sent before has been handled when the
 * counts are compared. The manager answers the adapter's questions too, which is how a test
 * chooses between a new and an existing object. Two tests put a real model store under the rig,
 * because a refresh reads and writes its nodes. The last test needs no network and checks a text
 * conversion alone.
 */
#include "gearbox/protocol/citp_protocol.h"
#include "gearbox/protocol/tests/CitpNetwork.h"

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/schema.h"
#include "gearbox/model/tree_node_publisher.h"
#include "zubnet/framework/zubnet.h"

#include "cloud/cloud.h"

#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "parlo/stack/citp_stack_log.h"
#include "system/qorlib/qtjson.h"
#include "testsupport/gearbox/CitpRecords.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/parlo/CitpStackRig.h"
#include "testsupport/system/FixtureNetwork.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using GearBox::CitpProtocol;
using testsupport::RecordingProtocolManager;
using testsupport::citp::FakeMediaServer;
using testsupport::citp::MessageBuilder;

using citptest::CitpNetwork;
using citptest::ModelStore;
using CitpRig = CitpNetwork<RecordingProtocolManager>;

// Runs the body inside the network with a fresh manager and rig. The body is skipped when the rig
// did not come up, and a fatal assertion in the body leaves only the body, so the rig is still
// torn down.
void OnNetwork(std::function<void(CitpRig&, RecordingProtocolManager&)> const& body)
{
    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace& peer) {
        // Declared before the rig so that it outlives it: the adapter holds a reference to the
        // manager until the rig's destructor emits finished().
        RecordingProtocolManager manager;
        CitpRig rig(peer, manager);
        ASSERT_TRUE(rig.Ready());
        body(rig, manager);
    });
}

// The model's store before the rig: its application sets the directories the
// adapter's settings are read from, and a change of them after the stack has
// read them resets the stack, dropping its servers, a pass or two later.
void OnNetworkWithStore(unsigned short port, std::function<void(CitpRig&, RecordingProtocolManager&)> const& body)
{
    testsupport::FixtureNetwork network;
    network.Run([&](testsupport::PeerNamespace& peer) {
        // Being first here it is also destroyed last, after the adapter that works on its objects
        // has been ended by the rig.
        ModelStore store(port);
        ASSERT_TRUE(store.Ready());
        RecordingProtocolManager manager;
        CitpRig rig(peer, manager);
        ASSERT_TRUE(rig.Ready());
        body(rig, manager);
    });
}

// Writes an id the way the recorder writes it into its call texts, so expected lines compare equal
// as strings.
std::string Text(cloud::Guid const& id)
{
    return RecordingProtocolManager::Text(id);
}

TEST(CitpProtocolTest, AServersLibrariesElementsAndThumbnailsReachTheManagerInOrder)
{
    OnNetwork([](CitpRig& rig, RecordingProtocolManager& manager) {
        rig.Start();
        unsigned short port = 0;
        int const connection = rig.Connect(port, QStringLiteral("Stage"));
        ASSERT_NE(connection, 0);
        // Two libraries with one sublibrary each and two elements in every one: four libraries in
        // all, two on each level.
        ASSERT_TRUE(rig.fake.Do(
            {{"op", "answer"}, {"conn", connection}, {"libraries", 2}, {"sublibraries", 1}, {"elements", 2}}));
        ASSERT_TRUE(rig.Announce(connection, {{"minor", 2}, {"product", "Fake"}, {"types", 0x0001}}));
        // Eleven is the number of lines in the expected list below: four for taking the server up,
        // three library lists and four element lists.
        ASSERT_TRUE(rig.AwaitCalls(11)) << testing::PrintToString(manager.Texts());
        ASSERT_TRUE(rig.Sync(connection));
        QString const key = testsupport::citp::Key(port);
        std::string const id = Text(RecordingProtocolManager::Id(1));
        // The expected text of one library. Version 258 is 0x102, MSEX 1.2. The number packs the
        // first two parts of the library id, the second one times 256: "1,0,0,0" gives 1,
        // "1,1,0,0" gives 257, "2,0,0,0" gives 2 and "2,1,0,0" gives 258.
        auto library = [&](char const* name, char const* libraryId, unsigned number, unsigned subs) {
            return std::string(" [") + name + " type 1 version 258 number " + std::to_string(number) + " dmx 0..255" +
                   " libraries " + std::to_string(subs) + " elements 2 url 'http://127.0.0.1:9000/zub/thumbnail?" +
                   "server=" + key.toStdString() + "&msex=1.2&libid=" + libraryId + "&libtype=1' hash '']";
        };
        // Elements are named by the packed number of their library, so the same two clips are
        // expected under 1, 257, 2 and 258.
        auto elements = [&](unsigned number) {
            return "SetMediaElements " + id + " library " + std::to_string(number) +
                   " type 1 version 258 [0 'Clip 0' dmx 0..255] [1 'Clip 1' dmx 0..255] effects 0 generic 0";
        };
        // The order matters as much as the content: the object is added and updated before its
        // layer, and a library's elements come only after the list that introduced the library.
        EXPECT_EQ(manager.Texts(), (std::vector<std::string>{
                                       "DoesFixtureExist 10.60.0.2",
                                       "AddFixture Stage MediaServer Running 10.60.0.2 protocol 1 {  } -> " + id,
                                       "UpdateFixture " + id + " product Fake",
                                       "InsertLayer " + id,
                                       "SetMediaLibraries " + id + library("Lib 0", "1,0,0,0", 1, 1) +
                                           library("Lib 1", "1,1,0,0", 257, 1),
                                       elements(1),
                                       "SetMediaLibraries " + id + library("Lib 0", "2,0,0,0", 2, 0),
                                       elements(257),
                                       "SetMediaLibraries " + id + library("Lib 0", "2,1,0,0", 258, 0),
                                       elements(2),
                                       elements(258),
                                   }));
        EXPECT_TRUE(rig.AwaitRequests(connection, 7));
        // Seven requests: the root listing, one GEIn for each of the four libraries and one
        // further GELI for each of the two that have sublibraries. The sublibraries report none of
        // their own, so the descent ends there.
        EXPECT_EQ(rig.Requests(connection),
                  (std::vector<std::string>{"GELI 01000000000000", "GEIn 01010000000000", "GELI 01010000000000",
                                            "GEIn 01010100000000", "GELI 01010100000000", "GEIn 01020000000000",
                                            "GEIn 01020100000000"}));

        // A thumbnail asked by the URL the adapter made: its hash reaches the element.
        std::string const url = manager.Elements().at(0).GetMediaElementMap().at(1).GetUrl();
        // The request below is made from what follows the base, so the URL has to begin with it
        // before the prefix is cut off.
        ASSERT_EQ(url.rfind(thumbnailtest::Base, 0), 0u) << url;
        thumbnailtest::Answer const answer = thumbnailtest::Curl(url.substr(std::string(thumbnailtest::Base).size()));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "abc");
        ASSERT_TRUE(rig.AwaitCalls(12));
        // The hash is that of the body just fetched, and it is reported for element 1 of library
        // 1, the one whose URL was asked.
        EXPECT_EQ(manager.Texts().back(), "UpdateElement " + id + " 1 1 1 " + thumbnailtest::AbcSha1);

        // Gone with finished(): nothing more reaches the manager.
        emit rig.adapter->finished();
        // The QPointer turns null when the object is destroyed, so this check directly after the
        // emit shows that the deletion is not left for later.
        EXPECT_TRUE(rig.adapter.isNull()) << "deleted before finished() returned";
        std::size_t const calls = manager.Calls().size();
        // The connection and the stack are still up, so both messages do get read. Sync() skips
        // its drain now that the adapter is null and waits for the stack alone.
        ASSERT_TRUE(rig.fake.Send(connection, Mein(2, 0, {{9, u"Late"}})));
        ASSERT_TRUE(rig.fake.Send(connection, Elup(2, 1, {1, 0, 0, 0}, 0)));
        ASSERT_TRUE(rig.Sync(connection));
        EXPECT_EQ(manager.Calls().size(), calls);
    });
}

TEST(CitpProtocolTest, AServerBecomesAnEntityAddedBareAndUpdatedFromItsServerInformation)
{
    OnNetwork([](CitpRig& rig, RecordingProtocolManager& manager) {
        rig.Start();
        unsigned short port = 0;
        int const connection = rig.Connect(port);
        ASSERT_NE(connection, 0);
        // A personality outside ASCII, one byte on the wire.
        ASSERT_TRUE(
            rig.Announce(connection, {{"minor", 2},
                                      {"product", "Caf\u00e9 Server"},
                                      {"types", 0x0103},
                                      {"layers", QStringList{"ArtNet/0/1/17/PersonalityID/Caf\u00e9", "DMX"}}}));
        ASSERT_TRUE(rig.AwaitCalls(4));
        ASSERT_TRUE(rig.Sync(connection));
        std::vector<GearBox::FixtureEntity> const fixtures = manager.Fixtures();
        // One entity from AddFixture and one from UpdateFixture. The first already has the UUID,
        // the address and the protocol version, while the product arrives only with the second.
        ASSERT_EQ(fixtures.size(), 2u);
        GearBox::FixtureEntity const& added = fixtures[0];
        GearBox::FixtureEntity const& updated = fixtures[1];
        EXPECT_EQ(added.GetProductName(), L"");
        EXPECT_EQ(added.GetProductVersionMajor() + added.GetProductVersionMinor(), 0);
        EXPECT_EQ(added.GetUuid(), "5e0e1a4c-7c63-4f6b-9c1d-2b8e5a7f0c11");
        EXPECT_EQ(added.GetProtocolMajorVersion(), 1) << "the PLoc's header";
        EXPECT_EQ(added.GetProtocolMinorVersion(), 0);
        EXPECT_EQ(added.GetTcpIpAddress(), "10.60.0.2");
        EXPECT_EQ(added.GetFixtureIdentifier(), 0);
        EXPECT_EQ(updated.GetProductName(), L"Caf\u00e9 Server") << "one byte a character";
        // Four letters, a space and six letters make 11. Had the accented letter been taken as two
        // UTF-8 bytes, the name would have 12 characters.
        EXPECT_EQ(updated.GetProductName().size(), 11u);
        EXPECT_EQ(updated.GetProductVersionMajor(), 1);
        EXPECT_EQ(updated.GetProductVersionMinor(), 0);
        EXPECT_EQ(updated.GetProductVersionBugfix(), 0);
        EXPECT_EQ(updated.GetUuid(), added.GetUuid());

        bool parsed = false;
        QVariantMap const patch = QtJson::parse(QString::fromUtf8(updated.GetAutoPatchInfo().c_str()), parsed).toMap();
        ASSERT_TRUE(parsed) << updated.GetAutoPatchInfo();
        QVariantList const subfixtures = patch["subfixtures"].toList();
        // Two layers were announced but only the ArtNet one becomes a subfixture, with 17 from its
        // path as the channel. The plain "DMX" layer has nothing to patch and is only logged.
        ASSERT_EQ(subfixtures.size(), 1);
        EXPECT_EQ(subfixtures[0].toMap()["personality"].toString(), QStringLiteral("Caf\u00e9"));
        EXPECT_EQ(subfixtures[0].toMap()["channel"].toInt(), 17);
        EXPECT_EQ(rig.log->Count(Os::Log::Information, "autopatch is " + updated.GetAutoPatchInfo()), 1u);
        EXPECT_EQ(rig.log->Count(Os::Log::Information, "a layer is DMX"), 1u);

        std::vector<GearBox::LayerEntity> const layers = manager.Layers();
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].GetVersion(), 0x102u);
        // The layer entity keeps both texts, including the one left out of the autopatch.
        ASSERT_EQ(layers[0].GetLayerInformation().size(), 2u);
        EXPECT_EQ(layers[0].GetLayerInformation()[1], "DMX");
        EXPECT_TRUE(rig.AwaitRequests(connection, 3));
        // Bit n of the announced types stands for library type n + 1: 0x0103 has bits 0, 1 and 8
        // set, which gives the listings of types 01, 02 and 09.
        EXPECT_EQ(rig.Requests(connection),
                  (std::vector<std::string>{"GELI 01000000000000", "GELI 02000000000000", "GELI 09000000000000"}));

        // A patch notice of the server.
        ASSERT_TRUE(rig.fake.Send(connection, testsupport::citp::WashLeftPatch().Bytes()));
        ASSERT_TRUE(rig.Sync(connection));
        // The notice is recorded as a further fixture entity, hence back(). It describes the
        // patched fixture and not the server, so protocol, address and autopatch stay empty.
        GearBox::FixtureEntity const patched = manager.Fixtures().back();
        EXPECT_EQ(patched.GetFixtureIdentifier(), 5);
        EXPECT_EQ(patched.GetFixtureMake(), "Wash");
        EXPECT_EQ(patched.GetFixtureName(), "Left");
        EXPECT_EQ(patched.GetAutoPatchInfo(), "{ }");
        EXPECT_EQ(patched.GetProtocol(), GearBox::FixtureEntity::None);
        EXPECT_EQ(patched.GetTcpIpAddress(), "");

        // A layer status changes nothing.
        std::size_t const calls = manager.Calls().size();
        ASSERT_TRUE(rig.fake.Send(connection, testsupport::citp::LayerStatus(2).Bytes()));
        ASSERT_TRUE(rig.Sync(connection));
        // Sync() makes the absence of a call meaningful: the status was sent ahead of the sync
        // message on the same connection, so it has been handled by now.
        EXPECT_EQ(manager.Calls().size(), calls);
    });
}

TEST(CitpProtocolTest, ServersComeAndGoAndOneWhoseObjectExistsIsAskedForNoLibraries)
{
    OnNetwork([](CitpRig& rig, RecordingProtocolManager& manager) {
        // Up before the adapter starts: taken by process().
        unsigned short first = 0;
        int const early = rig.Connect(first);
        ASSERT_NE(early, 0);
        ASSERT_TRUE(rig.Announce(early, {{"minor", 1}, {"product", "Other"}}));
        // Without this wait the adapter could be started first and learn of the server from the
        // signal, and the path for servers already up would go untested.
        ASSERT_TRUE(testsupport::Eventually([&] { return rig.stack().getNumNotified() == 1; }, 10000, 10));
        rig.Start();
        ASSERT_TRUE(rig.AwaitCalls(4));
        ASSERT_TRUE(rig.Sync(early));
        EXPECT_EQ(rig.Requests(early).size(), 9u) << "1.1 asks for every type";
        // Index 0 is the entity as added, index 1 the updated one. For this 1.1 server the UUID
        // stays empty.
        GearBox::FixtureEntity const old = manager.Fixtures().at(1);
        EXPECT_EQ(old.GetUuid(), "");
        EXPECT_EQ(old.GetProductVersionBugfix(), 0);

        // One whose object exists: updated, its layers stored, no GELI.
        manager.Clear();
        // Makes the manager say that the fixture exists when the adapter asks about the next
        // server.
        manager.fixtureExists = true;
        unsigned short second = 0;
        int const known = rig.Connect(second);
        ASSERT_NE(known, 0);
        ASSERT_TRUE(rig.Announce(known, {{"minor", 2}, {"product", "Known"}}));
        ASSERT_TRUE(rig.AwaitCalls(4));
        ASSERT_TRUE(rig.Sync(known));
        // The second id, not the first: Clear() empties the recorded calls but does not restart
        // the numbering.
        std::string const id = Text(RecordingProtocolManager::Id(2));
        std::vector<std::string> const texts = manager.Texts();
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[2], "UpdateFixture " + id + " product Known");
        EXPECT_EQ(texts[3], "InsertLayer " + id);
        EXPECT_TRUE(rig.Requests(known).empty());

        // A second word of an up server changes nothing; its down removes it once.
        emit rig.stack().serverUp(testsupport::citp::Key(second));
        rig.Drain();
        EXPECT_EQ(manager.Calls().size(), 4u);
        ASSERT_TRUE(rig.fake.Do({{"op", "close"}, {"conn", known}}));
        ASSERT_TRUE(rig.AwaitCalls(5));
        EXPECT_EQ(manager.Texts().back(), "RemoveFixture " + id);
        // Two downs that must be ignored: one for a server already removed and one for a key that
        // was never up.
        emit rig.stack().serverDown(testsupport::citp::Key(second));
        emit rig.stack().serverDown(QStringLiteral("10.60.0.2:1"));
        rig.Drain();
        EXPECT_EQ(manager.Calls().size(), 5u);

        // An SInf that cannot be read announces nothing.
        manager.Clear();
        unsigned short third = 0;
        int const bad = rig.Connect(third);
        ASSERT_NE(bad, 0);
        // The body is too malformed to be read as server information. The sync after it shows that
        // the connection goes on being read, and even the question whether the fixture exists is
        // not asked.
        ASSERT_TRUE(rig.fake.Send(bad, MessageBuilder::Msex(2, "SInf", 2).Raw("junk").Bytes()));
        ASSERT_TRUE(rig.Sync(bad));
        EXPECT_TRUE(manager.Calls().empty());
    });
}

TEST(CitpProtocolTest, TheAdapterRunsOnANamedThreadAtTheLowestPriority)
{
    OnNetwork([](CitpRig& rig, RecordingProtocolManager&) {
        rig.Start();
        int nice = 0;
        char name[16] = {};
        ASSERT_TRUE(QMetaObject::invokeMethod(
            rig.adapter,
            [&] {
                // On Linux the nice value belongs to the thread, so it is asked for by thread id
                // from within the adapter's thread. The call blocks, which is why the lambda may
                // write to the test's locals. The highest value, 19, is the lowest priority.
                nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
                pthread_getname_np(pthread_self(), name, sizeof name);
            },
            Qt::BlockingQueuedConnection));
        EXPECT_EQ(nice, 19);
        EXPECT_STREQ(name, "CitpProtocol");
        EXPECT_NE(QThread::currentThread(), rig.adapter->thread());
    });
}

// The model's store in the fixture network's namespace with the server's two
// objects: the plain one pointing at the CITP one, which the manager answers
// the server's up with.
TEST(CitpProtocolTest, ARefreshClearsTheServersObjectsMarksThemRefreshingAndEnumeratesItAgain)
{
    namespace Schema = GearBox::Schema;
    OnNetworkWithStore(6734, [](CitpRig& rig, RecordingProtocolManager& manager) {
        {
            cloud::HObject<GearBox::Fixture> plain =
                GearBox::Cloud()->Push(new GearBox::Fixture(L"Fake"), cloud::Cloud::DirectMode);
            cloud::HObject<GearBox::Fixture> server =
                GearBox::Cloud()->Push(new GearBox::CitpFixture(L"Fake"), cloud::Cloud::DirectMode);
            ASSERT_TRUE(plain.IsValid() && server.IsValid());
            qor::cstring const library = Schema::Libraries::Path() + "1/Name";
            qor::cstring const preview = Schema::FunctionPreview::Path() + "Caf\xe9";
            // This id is the link that GetCitpFixtureFromFixture follows from the plain object to
            // the CITP one. The CITP object has no such node, so the lookup on it finds nothing.
            plain->SetNodeValue(Schema::Product::Citp::Fixture::Id(), server->IdText());
            plain->SetNodeValue(preview, qor::cstring("preview"));
            server->SetNodeValue(library, qor::cstring("Lib"));
            EXPECT_EQ(GearBox::GetCitpFixtureFromFixture(*plain)->guid, server->guid);
            EXPECT_FALSE(GearBox::GetCitpFixtureFromFixture(*server).IsValid()) << "it names no other";
            // A missing node reads as "(none)", which keeps a cleared node apart from one with an
            // empty value.
            auto value = [](cloud::HObject<GearBox::Fixture> const& fixture, qor::cstring const& path) {
                GearBox::TreeNode::Ptr const node = fixture->GetRootNode()->Find(path);
                return node ? node->GetValueAsCString() : qor::cstring("(none)");
            };

            // Must be set before the server is announced: the adapter then knows the connection by
            // the guid of the stored CITP object, and a refresh of that object can be traced back
            // to the server.
            manager.AnswerAdd(server->guid);
            rig.Start();
            unsigned short port = 0;
            int const connection = rig.Connect(port);
            ASSERT_NE(connection, 0);
            ASSERT_TRUE(rig.fake.Do({{"op", "answer"}, {"conn", connection}, {"libraries", 1}}));
            ASSERT_TRUE(rig.Announce(connection, {{"minor", 2}, {"product", "Fake"}}));
            ASSERT_TRUE(rig.AwaitCalls(5));
            ASSERT_TRUE(rig.Sync(connection));
            // The baseline: one listing so far, so the refresh has to bring the count to two.
            ASSERT_EQ(rig.Requests(connection).size(), 1u);

            auto refresh = [&](qor::cstring const& path, qor::cstring const& id) {
                GearBox::TreeNodePublisher::GetInstance()->EmitNodeRefresh(path, id);
                rig.Drain();
            };
            QString const key = testsupport::citp::Key(port);
            // Only the plain object's preview is named, yet the server object's libraries are
            // cleared too and both status nodes change, because the adapter follows the link
            // between them.
            refresh(preview, plain->IdText());
            EXPECT_EQ(value(plain, preview), "(none)") << "the Latin-1 path named the preview";
            EXPECT_EQ(value(server, library), "(none)");
            EXPECT_EQ(value(plain, Schema::FunctionPreview::Status()), Schema::Schema::Refreshing());
            EXPECT_EQ(value(server, Schema::Libraries::Status()), Schema::Schema::Refreshing());
            EXPECT_EQ(
                rig.log->Count(Os::Log::Debug, "CitpProtocol::refreshNode server " + key.toStdString() + ", status "),
                1u);
            ASSERT_TRUE(rig.AwaitCalls(6)) << "the listing again";
            ASSERT_TRUE(rig.Sync(connection));
            EXPECT_EQ(rig.Requests(connection).size(), 2u);

            // Refreshing already, an unknown object, several paths: only lines.
            refresh(preview, plain->IdText());
            // The id matches no object in the store, so there is nothing to clear and no server to
            // ask.
            refresh(preview, "001b210a3c4d:99");
            GearBox::TreeNodePublisher::GetInstance()->EmitNodeRefresh(std::list<qor::cstring>{"a", "b"},
                                                                       plain->IdText());
            rig.Drain();
            ASSERT_TRUE(rig.Sync(connection));
            EXPECT_EQ(rig.Requests(connection).size(), 2u);
            EXPECT_EQ(manager.Calls().size(), 6u);
            // The call with two paths leaves a debug line with their number and goes no further.
            EXPECT_EQ(rig.log->Count(Os::Log::Debug, "CitpProtocol::refreshNode, path 2, guid " + plain->IdText()), 1u);
        }
    });
}

// The publisher's refreshes and the thumbnail handler's hashes come from
// threads of their own while the server's replies arrive; every record still
// leaves the adapter's thread, one at a time.
TEST(CitpProtocolTest, RefreshesAndHashesFromOtherThreadsAreHandledOnTheAdaptersThread)
{
    namespace Schema = GearBox::Schema;
    using ThumbnailService::WebThumbnailRequest;
    OnNetworkWithStore(6735, [](CitpRig& rig, RecordingProtocolManager& manager) {
        {
            cloud::HObject<GearBox::Fixture> plain =
                GearBox::Cloud()->Push(new GearBox::Fixture(L"Fake"), cloud::Cloud::DirectMode);
            cloud::HObject<GearBox::Fixture> server =
                GearBox::Cloud()->Push(new GearBox::CitpFixture(L"Fake"), cloud::Cloud::DirectMode);
            ASSERT_TRUE(plain.IsValid() && server.IsValid());
            plain->SetNodeValue(Schema::Product::Citp::Fixture::Id(), server->IdText());
            manager.AnswerAdd(server->guid);
            rig.Start();
            // Taken on the adapter's own thread, to be compared with the thread recorded for each
            // manager call.
            pthread_t adapterThread{};
            ASSERT_TRUE(QMetaObject::invokeMethod(
                rig.adapter, [&] { adapterThread = pthread_self(); }, Qt::BlockingQueuedConnection));
            unsigned short port = 0;
            int const connection = rig.Connect(port);
            ASSERT_NE(connection, 0);
            // Ten libraries with two sublibraries each make thirty, with twenty elements apiece,
            // so replies keep arriving for a while.
            ASSERT_TRUE(rig.fake.Do(
                {{"op", "answer"}, {"conn", connection}, {"libraries", 10}, {"sublibraries", 2}, {"elements", 20}}));
            ASSERT_TRUE(rig.Announce(connection, {{"minor", 2}, {"product", "Fake"}}));
            // Waits for the first four calls only, not for the whole enumeration, so that the
            // refreshes and hashes below overlap the replies.
            ASSERT_TRUE(rig.AwaitCalls(4)) << "taken up";
            QString const key = testsupport::citp::Key(port);

            constexpr int Rounds = 40;
            std::thread publisher([&] {
                for (int i = 0; i < Rounds; ++i) {
                    // A refresh leaves the status at Refreshing, and a node in that state is not
                    // refreshed again. Without setting it back to Ready, later rounds would do
                    // nothing.
                    plain->SetNodeValue(Schema::FunctionPreview::Status(), Schema::Schema::Ready());
                    GearBox::TreeNodePublisher::GetInstance()->EmitNodeRefresh(Schema::FunctionPreview::Path(),
                                                                               plain->IdText());
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
            });
            WebThumbnailRequest& handler = WebThumbnailRequest::Get();
            for (int i = 0; i < Rounds; ++i) {
                // The emit is queued to the handler's thread, so it may run after the loop has
                // moved on: i is copied for that reason, while key is borrowed and has to outlive
                // the queued calls.
                ASSERT_TRUE(QMetaObject::invokeMethod(
                    &handler,
                    [&handler, &key, i] {
                        // The remainder keeps the element within the twenty announced, and the
                        // hash text is the round itself: round 25 reports hash "25" for element 5,
                        // which round 5 had given "5".
                        emit handler.hashComputed(
                            WebThumbnailRequest::HASH_INFO(key, 2, static_cast<std::uint32_t>(i % 20), 1,
                                                           QStringLiteral("1,0,0,0"), QStringLiteral("%1").arg(i)));
                    },
                    Qt::QueuedConnection));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            publisher.join();
            ASSERT_TRUE(rig.Sync(connection));
            ASSERT_TRUE(testsupport::Eventually(
                [&] {
                    std::size_t hashes = 0;
                    for (std::string const& text : manager.Texts())
                        hashes += text.rfind("UpdateElement ", 0) == 0;
                    // Equality asks for exactly one update per hash. A lost or merged one never
                    // reaches 40, and the wait then times out.
                    return hashes == Rounds;
                },
                20000, 10));
            rig.Drain();
            for (RecordingProtocolManager::Call const& call : manager.Calls())
                EXPECT_TRUE(pthread_equal(call.thread, adapterThread)) << call.text;
            // Guards against a test that passes with every refresh ignored. The exact number
            // depends on timing, so only one is required.
            EXPECT_GT(rig.log->Count(Os::Log::Debug, "CitpProtocol::refreshNode sending GELI"), 0u);
            // Ends the adapter while the handles to the model's objects are still held. The rig's
            // destructor then finds a null pointer and does not emit again.
            emit rig.adapter->finished();
        }
    });
}

TEST(CitpProtocolTest, NarrowTextsAreLatin1UpToTheirFirstZero)
{
    // The explicit length 3 keeps the zero inside the QString, so the cut to "a" is the
    // conversion's doing. The null string still yields an entry, an empty one, so positions match
    // the input.
    std::vector<qor::string<char>> const narrow = CitpProtocol::QstringVtoCstringV(
        {QStringLiteral("ArtNet/0/1/17"), QStringLiteral("Caf\u00e9"), QString::fromUtf16(u"a\0b", 3), QString()});
    EXPECT_EQ(narrow, (std::vector<qor::string<char>>{"ArtNet/0/1/17", "Caf\xe9", "a", ""}));
    EXPECT_TRUE(CitpProtocol::QstringVtoCstringV({}).empty());
}

} // namespace
