// The ident manager of a show server that is its own active server: its
// version upkeep as the server opens, its answer to a sync request, the
// reading of a sync reply, and the touch after each persist; and the ident
// remover, which leaves the active server's file alone.

#include "lightinglayer/lumadex/show/lumadex_ident_manager.h"

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "lightinglayer/lumadex/show/lumadex_ident_sync.h"
#include "lightinglayer/lumadex/show/lumadex_show_server.h"
#include "system/comm/store/comm_object_file.h"
#include "task/progress/NullProgress.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lumadex::IdentSync;
using Lumadex::ShowIdentifier;
using Lumadex::ShowVersion;
using ShowServer = Lumadex::Database::Server;

// Widens each char by itself with no decoding, so it is right for ASCII text only.
std::wstring IdentManagerWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Cuts each character down to one char, so that names and descriptions can be compared with plain
// literals; like the widening above, it is right for ASCII only.
std::string IdentManagerNarrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// The sums are made in int and then cut to unsigned short, so a part that falls below zero wraps:
// 0 - 1 becomes 65535. The older versions built with it therefore need a running version whose
// minor and issue are at least 1.
ShowVersion Offset(ShowVersion const& version, int major, int minor, int issue)
{
    return ShowVersion(static_cast<unsigned short>(version.GetMajorRevision() + major),
                       static_cast<unsigned short>(version.GetMinorRevision() + minor),
                       static_cast<unsigned short>(version.GetIssue() + issue));
}

class IdentManagerTest : public ::testing::Test {
protected:
    // The show's folder is the server's name under this path, and GetPath gives the two joined.
    // Both have to be set before a test asks for Show() or IdentPath().
    IdentManagerTest()
    {
        testsupport::EnsureQtCore();
        m_server->SetName(L"show");
        m_server->SetPath(IdentManagerWide(m_dir.Path()).c_str());
    }
    // Closes the server while the log recorder, the temporary folder and the application still
    // exist, since members are destroyed after this body has run.
    ~IdentManagerTest() override { m_server->Close(Task::NullProgress); }

    std::wstring Show() const { return m_server->GetPath().c_str(); }
    std::string IdentPath() const { return IdentManagerNarrow(m_server->GetPath()) + "/~zub3_ident"; }
    bool IdentExists() const
    {
        // A stat that fails for whatever reason counts as no file.
        struct stat info {};
        return ::stat(IdentPath().c_str(), &info) == 0;
    }
    // The cast is unchecked and the service is dereferenced at once, so the server must already
    // hold an IdentManager under ServiceId.
    Lumadex::Database::IdentManager& Manager() const
    {
        return static_cast<Lumadex::Database::IdentManager&>(
            *m_server->GetService(Lumadex::Database::IdentManager::ServiceId));
    }
    std::size_t Count(Os::Log::Severity severity, std::string const& start) const
    {
        std::size_t n = 0;
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test: "Show " matches "Show x" but not "The Show x". The comparison's bool adds 0 or 1.
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == severity && record.text.rfind(start, 0) == 0;
        return n;
    }

    // Member order matters here: the prefix is in force before the application and the server are
    // made, and is lifted after both are gone.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    // Its guid is this node's: the local server's, so the active one.
    testsupport::TestApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"IdentManagerTest"};
    // Read from the application, so it must be declared after it. The version cases are all built
    // as offsets from this value.
    ShowVersion const m_running{m_application.GetSoftwareVersion()};
    qor::counted_ref<ShowServer> m_server{new ShowServer(0)};
};

TEST_F(IdentManagerTest, TheServerHoldsTheRemoverThenTheManagerInItsTree)
{
    Comm::ServiceRef const remover = m_server->GetService(ShowServer::IdentRemoverId);
    ASSERT_TRUE(remover);
    EXPECT_EQ(IdentManagerNarrow(remover->GetName()), "Ident File Remover");
    EXPECT_EQ(IdentManagerNarrow(Manager().GetName()), "Ident File Sync Manager");
    // The id is part of the protocol as well: it is the 100 in the route that a backup's sync
    // request carries.
    EXPECT_EQ(Manager().GetId(), 100u);

    // The global is set and cleaned within the test, so that no later test finds this server
    // through it.
    Lumadex::Database::Set(qor::counted_ref<Comm::Database>(m_server.get()));
    EXPECT_EQ(ShowServer::Get(), m_server.get());
    Lumadex::Database::Clean();
}

// The show version is brought up to the running software's, never down.
TEST_F(IdentManagerTest, OpeningTheActiveServerRaisesTheShowVersionOnly)
{
    struct Case {
        char const* what;
        ShowVersion stored;
        bool modified;
        ShowVersion expected;
        bool expectModified;
        bool warned;
    };
    // With a running version of 3.2.4, the older minor is 3.1.9: its higher issue does not
    // outweigh the lower minor, so it is raised to 3.2.4 and loses its modified mark. The newer
    // major is 4.1.3, which stays as it is, mark included, and is warned about.
    Case const cases[] = {
        {"the same version, modified", m_running, true, m_running, true, false},
        {"an older issue", Offset(m_running, 0, 0, -1), false, m_running, false, false},
        {"an older minor, modified", Offset(m_running, 0, -1, 5), true, m_running, false, false},
        {"a newer issue", Offset(m_running, 0, 0, 1), false, Offset(m_running, 0, 0, 1), false, true},
        {"a newer major", Offset(m_running, 1, -1, -1), true, Offset(m_running, 1, -1, -1), true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the warning of one case would be counted again in the next.
        m_log->Clear();
        ShowIdentifier stored(Lumadex::ShowType_SHOW, L"Desk", ShowVersion(7, 1, 2));
        ShowVersion version = c.stored;
        if (c.modified)
            version.SetModified();
        // The library version 7.1.2 is set apart from the show version, so that raising the wrong
        // one would show.
        stored.SetShowVersion(version);
        ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), stored));

        ASSERT_TRUE(Manager().Initialize(Task::NullProgress));
        ShowIdentifier const after = ShowIdentifier::Get(Show().c_str());
        EXPECT_EQ(after.GetShowVersion(), c.expected);
        // Checked by itself because version equality disregards the mark: the first case expects a
        // modified version to equal the unmodified m_running.
        EXPECT_EQ(after.GetShowVersion().IsModified(), c.expectModified);
        EXPECT_EQ(IdentManagerNarrow(after.GetDescription()), "Desk");
        EXPECT_EQ(after.GetLibraryVersion(), ShowVersion(7, 1, 2));
        // Raising the version rewrites the file but must carry the old time stamp over, along with
        // the description and library version.
        EXPECT_EQ(after.GetTimeStamp(), stored.GetTimeStamp());
        EXPECT_EQ(Count(Os::Log::Warning, "Show "), c.warned ? 1u : 0u);
    }
}

TEST_F(IdentManagerTest, OpeningWithoutAnIdentFileSucceedsAndMakesNone)
{
    ASSERT_TRUE(m_server->Open());
    EXPECT_FALSE(IdentExists());
    // An active server's remover leaves the file alone.
    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", m_running)));
    // Run by hand, now that there is a file it could take away; at the open above there was none.
    EXPECT_TRUE(m_server->GetService(ShowServer::IdentRemoverId)->Initialize(Task::NullProgress));
    EXPECT_TRUE(IdentExists());
}

TEST_F(IdentManagerTest, ASyncRequestIsAnsweredWithTheIdentifierOrStatusTwo)
{
    testsupport::MessageStream noFile(Bytes{});
    EXPECT_TRUE(Manager().ProcessSync(noFile, Gut::Guid()));
    ASSERT_EQ(noFile.committed.size(), 1u);
    // A big-endian length of 2, which does not count its own four bytes, then the status 2 in two
    // bytes.
    EXPECT_EQ(noFile.committed[0], (Bytes{0, 0, 0, 2, 0, 2}));

    ShowIdentifier const stored(Lumadex::ShowType_LIBRARY, L"Lib", ShowVersion(1, 2, 3));
    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), stored));
    testsupport::MessageStream answer(Bytes{});
    EXPECT_TRUE(Manager().ProcessSync(answer, Gut::Guid()));
    ASSERT_EQ(answer.committed.size(), 1u);
    Bytes const& reply = answer.committed[0];
    // Length, status 0, the sequence word 3, the identifier type-coded.
    ASSERT_GT(reply.size(), 14u);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 10), (Bytes{0, 0, 0, 0, 0, 3}));
    // The first byte is widened before its shift because a value of 0x80 or more, shifted by 24,
    // would not fit an int. As above, the length leaves out its own four bytes: a reply of 6 bytes
    // says 2.
    EXPECT_EQ((std::uint32_t(reply[0]) << 24 | reply[1] << 16 | reply[2] << 8 | reply[3]), reply.size() - 4);
    // Skips the length (4) and the status (2) but not the sequence word, which ReadIdentifier
    // takes as the start of its payload.
    testsupport::ByteStream payload(Bytes(reply.begin() + 6, reply.end()));
    std::optional<ShowIdentifier> const read = IdentSync::ReadIdentifier(payload);
    ASSERT_TRUE(read);
    EXPECT_EQ(IdentManagerNarrow(read->GetDescription()), "Lib");
    EXPECT_EQ(read->GetShowType(), Lumadex::ShowType_LIBRARY);
    EXPECT_EQ(read->GetTimeStamp(), stored.GetTimeStamp());
    EXPECT_EQ(read->GetSequence(), 3u);
    EXPECT_TRUE(payload.Rest().empty());

    // Only the show's servers are answered: a local server knows none.
    testsupport::MessageStream refused(Bytes{0, 1});
    // The bytes 0, 1 are the sync command, which HandleMessage reads itself. The refusal is sent
    // as status 7 and the message still counts as handled, hence true.
    EXPECT_TRUE(Manager().HandleMessage(refused, Gut::Guid(2, 9, Gut::DeviceId())));
    ASSERT_EQ(refused.committed.size(), 1u);
    EXPECT_EQ(refused.committed[0], (Bytes{0, 0, 0, 2, 0, 7}));
}

TEST_F(IdentManagerTest, AReplyPayloadThatNamesNoIdentifierReadsAsNothing)
{
    testsupport::ByteStream whole;
    // WriteReply puts down the status and payload without the length, so a missing identifier
    // leaves just the two status bytes.
    IdentSync::WriteReply(whole, nullptr);
    EXPECT_EQ(whole.Bytes(), (Bytes{0, 2}));
    ShowIdentifier const identifier(Lumadex::ShowType_SHOW, L"Desk", ShowVersion(1, 0, 0));
    testsupport::ByteStream sent;
    IdentSync::WriteReply(sent, &identifier);
    // Drops the status, since ReadIdentifier starts behind it.
    Bytes const good(sent.Bytes().begin() + 2, sent.Bytes().end());

    testsupport::ByteStream other;
    // A whole, readable reference whose object is of another type, so that the type alone is what
    // gets it refused.
    Comm::operator<<(other, Comm::ObjectRef<Comm::Object>(new Comm::Object));
    struct Case {
        char const* what;
        Bytes payload;
    };
    // The markers stand where a real payload has its sequence word. The values 0, 1 and 2 there
    // bring no object with them, while a new identifier is sent with 3.
    Case const cases[] = {
        {"nothing", {}},
        {"the not-loaded marker", {0, 0, 0, 1}},
        {"the deleted marker", {0, 0, 0, 2}},
        {"no change", {0, 0, 0, 0}},
        {"a cut identifier", Bytes(good.begin(), good.end() - 3)},
        {"another object", other.Bytes()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ByteStream stream(c.payload);
        EXPECT_FALSE(IdentSync::ReadIdentifier(stream));
    }
    // The counterpart to the cases: the same bytes uncut do read, so the cut case fails because of
    // its missing three bytes.
    testsupport::ByteStream stream(good);
    EXPECT_TRUE(IdentSync::ReadIdentifier(stream));
}

TEST_F(IdentManagerTest, EachPersistTouchesTheIdentFileAndNeverMakesOne)
{
    m_server->objectsPersisted();
    EXPECT_FALSE(IdentExists());

    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", m_running)));
    // An mtime of 1000 seconds after the epoch lets a touch show at once, without waiting for the
    // file clock to move on.
    utimbuf const old{1000, 1000};
    ASSERT_EQ(::utime(IdentPath().c_str(), &old), 0);
    m_server->objectsPersisted();
    struct stat info {};
    ASSERT_EQ(::stat(IdentPath().c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000);
}

} // namespace
