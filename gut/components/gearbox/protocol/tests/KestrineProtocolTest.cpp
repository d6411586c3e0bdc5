/*
 * Drives the adapter that turns servers known to the client into fixture, library and element
 * records, with a fake HTTP server on one side and a recording manager on the other. SetServers
 * makes the client probe the fake, the client's signals reach the adapter on its own thread, and
 * the adapter's calls end up in m_manager. Because this is asynchronous, a test waits with
 * AwaitCalls for calls that must come and uses Drain before it claims that none came. Teardown
 * ends the adapter before it empties the client's server list.
 */
#include "gearbox/protocol/kestrine_protocol.h"

#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "kestrine/tests/KestrineFixture.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using GearBox::KestrineProtocol;
using kestrinetest::FakeKestrine;
using testsupport::RecordingProtocolManager;

// A listing as a media server writes "/kesws/files.html": folder, file, name.
QByteArray ListingBody(std::vector<std::tuple<unsigned, unsigned, QByteArray>> const& files)
{
    // Numbers are padded to three digits, so {1, 7, "Alpha"} becomes folder=001 file=007
    // name="Alpha". The name is appended as raw bytes, which keeps "\xe9" a single Latin-1 byte.
    QByteArray body = "<html><body>\n";
    for (auto const& [folder, file, name] : files)
        body += QStringLiteral("<MovieInfo folder=%1 file=%2 name=\"")
                    .arg(folder, 3, 10, QLatin1Char('0'))
                    .arg(file, 3, 10, QLatin1Char('0'))
                    .toLatin1() +
                name + "\" />\n";
    return body + "</body></html>\n";
}

// Runs on the object's thread after what is queued there.
void Drain(QObject* object)
{
    // A blocking call to the caller's own thread would deadlock, so the object has to live on
    // another one.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        object, [] {}, Qt::BlockingQueuedConnection));
}

// Member order and TearDown matter together: the adapter writes to m_manager from its own thread,
// so it has to be finished before the members are destroyed.
class KestrineProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kestrinetest::InOwnNamespace())
            GTEST_SKIP() << "needs root for a network namespace with port 9000 free";
        ASSERT_TRUE(thumbnailtest::StartService());
        m_fake = std::make_unique<FakeKestrine>();
        ASSERT_TRUE(m_fake->Started());
        ASSERT_TRUE(m_fake->AnswerStatus("/checkAlive", 200));
        // Folder 3 comes first, and folder 1's files are out of order.
        ASSERT_TRUE(m_fake->AnswerStatus(
            "/kesws/files.html", 200,
            ListingBody({{3, 1, "Caf\xe9"}, {1, 7, "Alpha"}, {1, 2, "Beta"}, {1, 7, "Alpha again"}})));
        // Enabled last, once the fake can answer both the alive check and the listing; an earlier
        // probe could find no answer.
        Client()->setEnabled(true);
    }
    void TearDown() override
    {
        // Emitting finished() ends the adapter. The pointer is null if SetUp skipped or the test
        // never started one.
        if (m_adapter)
            emit m_adapter->finished();
        if (m_fake)
            SetServers({});
    }

    // The client's context, made before its mask is set.
    static qor::cstring ClientContext()
    {
        // This call creates the context, and m_mask is built from the name returned here, so the
        // context exists by the time its mask is set.
        KESTRINE::StackLogContext();
        return "KESTRINE.Stack";
    }
    static KESTRINE::kestrine_stack* Client() { return KESTRINE::kestrine_stack::Get(); }
    QString Key() const { return m_fake->Key(); }
    std::string Id(std::uint32_t serial) const
    {
        return RecordingProtocolManager::Text(RecordingProtocolManager::Id(serial));
    }

    // The list is the full set of servers wanted: a key left out goes down, and an empty list
    // takes down every server.
    void SetServers(std::vector<QString> const& keys)
    {
        KESTRINE::Msg_ServerList list;
        for (QString const& key : keys)
            list.m_servers.append(key);
        Client()->controlServers(list);
    }
    void StartAdapter()
    {
        m_adapter = new KestrineProtocol(m_manager);
        // Waits until what the constructor queued on the adapter's thread has run, so a test's
        // next step meets an adapter that is listening.
        Drain(m_adapter);
    }
    bool AwaitCalls(std::size_t count)
    {
        // Waits for at least this many calls. A surplus call passes here and is caught by
        // comparing the texts or the exact count.
        return testsupport::Eventually([&] { return m_manager.Calls().size() >= count; }, 20000, 10);
    }
    // The listing requests the client has sent to the fake.
    std::size_t ListingRequests()
    {
        // The order counts: the adapter first hands its requests to the client, then the client
        // sends and logs them. Drained the other way round, a request still on its way would be
        // missed.
        Drain(m_adapter);
        Drain(Client());
        return m_log->Count(Os::Log::Debug, "HTTP request -->" + m_fake->Url("/kesws/files.html").toStdString());
    }
    // The five calls one server causes. The four listed files become three elements: folders and
    // files are sorted by number, and the second file numbered 7 in folder 1 is dropped, which
    // leaves 2 elements in folder 1 and 1 in folder 3.
    std::vector<std::string> UpAndListed()
    {
        std::string const id = Id(1);
        return {
            "AddFixture Kestrine Kestrine Running " + Key().toStdString() + " protocol 2 { } -> " + id,
            "UpdateFixture " + id + " product Kestrine",
            "SetMediaLibraries " + id +
                " [Kestrine Folder 1 type 1 version 0 number 1 dmx 1..1 libraries 0 elements 2 url '' hash '']"
                " [Kestrine Folder 3 type 1 version 0 number 3 dmx 3..3 libraries 0 elements 1 url '' hash '']",
            "SetMediaElements " + id + " library 1 type 1 version 0 [2 'Beta' dmx 2..2] [7 'Alpha' dmx 7..7]" +
                " effects 0 generic 0",
            "SetMediaElements " + id + " library 3 type 1 version 0 [1 'Caf\xe9' dmx 1..1] effects 0 generic 0",
        };
    }

    testsupport::ScopedNoFloodControl m_noFloodControl;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedLogMask m_mask{ClientContext(), Os::Log::All};
    std::unique_ptr<FakeKestrine> m_fake;
    RecordingProtocolManager m_manager;
    // Becomes null when the adapter is deleted, so TearDown cannot emit on a dead object.
    QPointer<KestrineProtocol> m_adapter;
};

TEST_F(KestrineProtocolTest, AServerThatComesUpBecomesObjectsWithItsListingAsRecords)
{
    StartAdapter();
    SetServers({Key()});
    ASSERT_TRUE(AwaitCalls(5));
    EXPECT_EQ(m_manager.Texts(), UpAndListed());
    EXPECT_EQ(ListingRequests(), 1u);

    std::vector<GearBox::FixtureEntity> const fixtures = m_manager.Fixtures();
    ASSERT_EQ(fixtures.size(), 2u);
    // AddFixture gets no product name; the name arrives with the UpdateFixture call, recorded as
    // the second entity.
    EXPECT_EQ(fixtures[0].GetProductName(), L"") << "named only for the update";
    EXPECT_EQ(fixtures[0].GetProtocol(), GearBox::FixtureEntity::Kestrine);
    EXPECT_EQ(fixtures[0].GetUuid(), "");
    EXPECT_EQ(fixtures[1].GetProductName(), L"Kestrine");
    EXPECT_EQ(fixtures[1].GetAutoPatchInfo(), "{ }");

    std::vector<GearBox::MediaElements> const elements = m_manager.Elements();
    ASSERT_EQ(elements.size(), 2u);
    GearBox::MediaElement const& alpha = elements[0].GetMediaElementMap().at(7);
    // The thumbnail address carries plain numbers, folder=1 and file=7, and not the padded ones of
    // the listing.
    EXPECT_EQ(alpha.GetUrl(),
              "http://127.0.0.1:9000/zub/thumbnail/kestrine?server=" + Key().toStdString() + "&folder=1&file=7");
    EXPECT_EQ(alpha.GetName(), L"Alpha") << "the first of two files numbered 7";
    // The element itself leaves its library at zero, since the SetMediaElements call already names
    // the library for all its elements.
    EXPECT_EQ(alpha.GetLibraryId(), 0u);
    EXPECT_EQ(alpha.GetLibraryType(), 0u);
    EXPECT_EQ(alpha.GetImageHash(), "");
    // The byte 0xE9 is read as Latin-1 and becomes the character U+00E9.
    EXPECT_EQ(elements[1].GetMediaElementMap().at(1).GetName(), L"Caf\u00e9");

    // The client tells of a server once; a second word of it changes nothing.
    emit Client()->serverUp(Key());
    // Counting drains both threads, so the repeated signal has been handled before the number of
    // calls is checked.
    EXPECT_EQ(ListingRequests(), 1u);
    EXPECT_EQ(m_manager.Calls().size(), 5u);
}

TEST_F(KestrineProtocolTest, ServersAlreadyUpAreTakenWhenTheAdapterStarts)
{
    SetServers({Key()});
    // Waits until the server is up before the adapter exists, so its serverUp signal has passed
    // and the adapter must ask the client for the servers it already has.
    ASSERT_TRUE(testsupport::Eventually([&] { return Client()->getServers().contains(Key()); }, 20000, 10));
    StartAdapter();
    ASSERT_TRUE(AwaitCalls(5));
    EXPECT_EQ(m_manager.Texts(), UpAndListed());
}

TEST_F(KestrineProtocolTest, AThumbnailsHashUpdatesItsElementAndAFailedOneNothing)
{
    StartAdapter();
    SetServers({Key()});
    ASSERT_TRUE(AwaitCalls(5));
    kestrinetest::SignalLog replies(*Client());
    ASSERT_TRUE(m_fake->AnswerStatus("/kesws/Images/002_005.jpg", 200, "abc"));
    KESTRINE::Msg_Thumbnail_Request request;
    request.m_folder = 2;
    // The fake has an answer for file 5 of folder 2 only, so this request fails and its reply
    // carries an empty hash.
    request.m_file = 6;
    ASSERT_TRUE(Client()->sendMsg(Key(), request));
    ASSERT_TRUE(testsupport::Eventually([&] { return replies.Thumbnails().size() == 1; }, 20000, 10));
    // The reply has left the client, but the adapter may still have it queued; without this the
    // count could be read too early.
    Drain(m_adapter);
    EXPECT_EQ(m_manager.Calls().size(), 5u) << "an empty hash is a failed request";

    request.m_file = 5;
    ASSERT_TRUE(Client()->sendMsg(Key(), request));
    ASSERT_TRUE(AwaitCalls(6));
    // The numbers are element 5, library 2 and library type 1, followed by the hash of the body
    // "abc".
    EXPECT_EQ(m_manager.Texts().back(), "UpdateElement " + Id(1) + " 5 2 1 " + thumbnailtest::AbcSha1);
    GearBox::MediaElement const updated = m_manager.UpdatedElements().at(0);
    // One sum checks four fields: an update carries the hash and leaves range, version and serial
    // number at zero.
    EXPECT_EQ(updated.GetDmxRangeMin() + updated.GetDmxRangeMax() + updated.GetVersion() + updated.GetSerialNumber(),
              0u);
    EXPECT_EQ(updated.GetName(), L"");
    EXPECT_EQ(updated.GetUrl(), "");
}

TEST_F(KestrineProtocolTest, AServerThatGoesDownIsRemovedAndItsLaterRepliesDropped)
{
    StartAdapter();
    SetServers({Key()});
    ASSERT_TRUE(AwaitCalls(5));
    SetServers({});
    // The removal has to be recorded before the late signals go out, or they would still concern a
    // known server.
    ASSERT_TRUE(AwaitCalls(6));
    EXPECT_EQ(m_manager.Texts().back(), "RemoveFixture " + Id(1));

    KESTRINE::Msg_Enumeration_Response listing;
    listing.addElement(4, 4, "Late");
    KESTRINE::Msg_Thumbnail_Response thumbnail;
    thumbnail.m_hash = "abcd";
    emit Client()->enumerationReceived(Key(), listing);
    emit Client()->thumbnailReceived(Key(), thumbnail);
    // A second down for the same server, and one for a server never seen, must not cause another
    // RemoveFixture.
    emit Client()->serverDown(Key());
    emit Client()->serverDown(QStringLiteral("127.0.0.1:1"));
    Drain(m_adapter);
    EXPECT_EQ(m_manager.Calls().size(), 6u);
}

TEST_F(KestrineProtocolTest, AnInvalidIdStaysTheServersAndGoesWithEveryRecord)
{
    m_manager.failAdd = true;
    StartAdapter();
    SetServers({Key()});
    ASSERT_TRUE(AwaitCalls(5));
    // The expected id is the usual first one marked invalid, so the texts show that the adapter
    // passes on exactly what AddFixture returned, without retrying or giving up.
    cloud::Guid refused = RecordingProtocolManager::Id(1);
    refused.SetInvalid();
    std::string const invalid = RecordingProtocolManager::Text(refused);
    std::vector<std::string> const texts = m_manager.Texts();
    EXPECT_EQ(texts[1], "UpdateFixture " + invalid + " product Kestrine");
    EXPECT_EQ(texts[2].rfind("SetMediaLibraries " + invalid + " ", 0), 0u) << texts[2];
    EXPECT_EQ(texts[4].rfind("SetMediaElements " + invalid + " library 3", 0), 0u) << texts[4];
}

TEST_F(KestrineProtocolTest, TheAdapterRunsOnANamedThreadBelowTheOneThatMadeIt)
{
    StartAdapter();
    int nice = 0;
    // Linux thread names hold 15 characters and a terminator, which is why the 16 letters of
    // "KestrineProtocol" come back without the last one.
    char name[16] = {};
    ASSERT_TRUE(QMetaObject::invokeMethod(
        m_adapter,
        [&] {
            // On Linux the nice value belongs to the thread, so it is asked for by thread id from
            // inside the adapter's thread.
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            pthread_getname_np(pthread_self(), name, sizeof name);
        },
        Qt::BlockingQueuedConnection));
    int const mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    // Nice values end at 19, so a test that already runs at a high value expects the limit and not
    // the sum.
    EXPECT_EQ(nice, std::min(19, mine + Os::QtThread::BackgroundNice));
    EXPECT_STREQ(name, "KestrineProtoco");
    EXPECT_NE(QThread::currentThread(), m_adapter->thread());
}

} // namespace
