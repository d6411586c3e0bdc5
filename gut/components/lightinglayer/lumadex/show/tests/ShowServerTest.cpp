// The show server of a show it serves as its own active server: the ident
// file's description following the server's own logical node, and backups
// of the show while commits wait.

#include "lightinglayer/lumadex/show/lumadex_show_server.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"
#include "system/comm/database/comm_state_manager.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/NodeApplication.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

namespace {

using Lumadex::ShowIdentifier;
using ShowServer = Lumadex::Database::Server;
using Change = Comm::ObjectMonitor<Lumadex::LogicalNode>::ChangeSignal;

// Runs a show server over a temporary directory and checks what it writes to the ident file there.
// The change handler is first called directly with before and after nodes, then reached through an
// opened server whose node is updated on the main loop. Both ways need an ident file written
// beforehand, because the handler changes one but does not make one. The last test takes backups
// and checks that run state and persisting come back whether or not the backup succeeds.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Cuts each character down to a char, which is right for plain ASCII only. The descriptions and
// paths used here stay within that.
std::string Ascii(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// The fields are filled in before the node goes into a ref, since the change signal takes const
// refs. The caller has to put the raw pointer into one.
Lumadex::Server* Node(wchar_t const* description, qor::gstring const& path)
{
    auto* node = new Lumadex::Server(1);
    node->showDescription = description;
    node->showPath = path;
    return node;
}

class ShowServerTest : public ::testing::Test {
protected:
    // Name and path are set before a test opens the server. The path is the temporary directory,
    // where the ident file will lie.
    ShowServerTest()
    {
        testsupport::EnsureQtCore();
        m_server->SetName(L"show");
        m_server->SetPath(Wide(m_dir.Path()).c_str());
    }
    // The server is closed while its directory and the application still exist. The node data is
    // static, so it is cleared to keep one test's machine out of the next.
    ~ShowServerTest() override
    {
        m_server->Close(Task::NullProgress);
        Node::constantData.reset();
        Node::persistentData = nullptr;
    }

    // Read back from the server instead of from m_dir, so the tests compare and write with the
    // very text the server holds.
    qor::gstring Path() const { return m_server->GetPath(); }
    // Reads the file anew at each call, so it shows what is on disk and not what the server
    // remembers.
    std::string Description() const { return Ascii(ShowIdentifier::Get(Path().c_str()).GetDescription()); }
    std::size_t Warnings() const
    {
        std::size_t n = 0;
        // The comparison is a bool, so each matching record adds one. Context is checked too,
        // which leaves out warnings from other parts.
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == Os::Log::Warning && record.context == "Lumadex.Database.Server";
        return n;
    }

    // Members are destroyed from the bottom up: the server goes first, while the log recorder, the
    // directory and the application it uses are still there.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::NodeApplication m_application{L"server"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ShowServerTest"};
    qor::counted_ref<ShowServer> m_server{new ShowServer(0)};
};

TEST_F(ShowServerTest, ANewDescriptionOfTheServersNodeIsWrittenToItsOwnIdentFile)
{
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Old", {})));
    Comm::ConstObjectRef<Lumadex::LogicalNode> const old(Node(L"Old", Path()));
    // The cases share one ident file and build on each other. The first three leave "Old" in it,
    // then each of the last three writes its own description over the one before.
    struct Case {
        char const* what;
        Comm::ConstObjectRef<Lumadex::LogicalNode> before;
        Comm::ConstObjectRef<Lumadex::LogicalNode> after;
        std::string description;
        std::size_t warnings;
    };
    Case const cases[] = {
        {"a node of another class", {}, new Lumadex::LogicalNode(Lumadex::UserIdentifier(1)), "Old", 0},
        {"another field of the node", old, Node(L"Old", Path()), "Old", 0},
        {"the node removed", old, {}, "Old", 0},
        {"a new description", old, Node(L"Renamed", Path()), "Renamed", 0},
        {"the node found", {}, Node(L"Found", Path()), "Found", 0},
        // A record replicated from elsewhere names no directory of this machine.
        {"a path not this server's", old, Node(L"Moved", L"/elsewhere/show"), "Moved", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count covers this change alone.
        m_log->Clear();
        // Called directly on a server that was never opened, so no monitor or main loop takes
        // part.
        m_server->rxLogicalNodeChange(Change(c.before, c.after));
        EXPECT_EQ(Description(), c.description);
        EXPECT_EQ(Warnings(), c.warnings);
    }
    struct stat info {};
    // The foreign path was not written to: the description went into the server's own file, and
    // the mismatch cost one warning.
    EXPECT_NE(::stat("/elsewhere/show/~zub3_ident", &info), 0);

    // Without an ident file nothing is made.
    ::unlink((Ascii(Path()) + "/~zub3_ident").c_str());
    m_server->rxLogicalNodeChange(Change(old, Node(L"New", Path())));
    // Get does not fail on a missing file; it returns an identifier that is not valid.
    EXPECT_FALSE(ShowIdentifier::Get(Path().c_str()).IsValid());
}

// Opened, the server makes its own node in the show and hears it through
// the array's monitor, on the main loop, and only once however often it is
// opened.
TEST_F(ShowServerTest, AnOpenServerFollowsItsOwnNodeInTheShow)
{
    // Set before Open, because opening is when the server makes the node that stands for this
    // machine.
    Node::constantData.reset(new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(284), 0));
    Node::persistentData = new Lumadex::PersistentNodeData;
    // This schema brings array 29, where the server's node is kept and watched. It has to be
    // registered before the server opens.
    m_server->RegisterSchema(Lumadex::LogicalNodeArray::GetSchema());
    // Written before Open as well: the new node takes its description from here, which is why it
    // reads "Old" below.
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Old", {})));
    ASSERT_TRUE(m_server->Open());
    ASSERT_TRUE(m_server->Open());
    // The change is heard on the main loop, so the update is made inside a step and the file is
    // looked at only after the step has returned.
    EXPECT_EQ(m_application.RunStep([&] {
        Comm::ObjectRef<Lumadex::Server> own(m_server->GetArray(29)->GetObject(0, throw_on).get());
        ASSERT_TRUE(own);
        EXPECT_EQ(own->showDescription, qor::gstring(L"Old"));
        // Gives the ref its own copy. Editing the stored node in place would make before and after
        // alike, and the handler would see no new description.
        own.clone();
        own->showDescription = L"Served";
        ASSERT_TRUE(m_server->GetArray(29)->UpdateObject(0, Comm::ObjectRef<Comm::Object>(own.get()), throw_on));
    }),
              0);
    EXPECT_EQ(Description(), "Served");
    // The node carries the server's own path, so the path warning must not appear.
    EXPECT_EQ(Warnings(), 0u);
}

TEST_F(ShowServerTest, ABackupPacksTheShowAndPutsRunStateAndPersistingBack)
{
    ASSERT_TRUE(ShowIdentifier::Set(Path().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"Show", {})));
    ASSERT_TRUE(m_server->Open());
    m_application.SetRunState(Gut::Running);
    std::string const archive = m_dir / "backup.zub4show";
    // Both values are tried, since a backup that simply switched persisting on at the end would
    // pass with true alone.
    for (bool const persisting : {true, false}) {
        SCOPED_TRACE(persisting);
        m_server->SetPersistOnCommit(persisting);
        ASSERT_TRUE(m_server->Backup(Wide(archive).c_str(), L"Nightly"));
        // The archive carries the description passed to Backup, not the "Show" from the ident file
        // of the running show.
        EXPECT_EQ(Ascii(ShowIdentifier::GetFromZip(Wide(archive).c_str()).GetDescription()), "Nightly");
        EXPECT_EQ(m_application.GetRunState(), Gut::Running);
        EXPECT_EQ(m_server->IsPersistOnCommit(), persisting);
    }

    // A show without its ident file cannot be packed: nothing is left behind.
    m_server->SetPersistOnCommit(true);
    ::unlink((Ascii(Path()) + "/~zub3_ident").c_str());
    ::unlink(archive.c_str());
    // Persisting was set to true again and the earlier archive deleted, so a file found below
    // could only come from this failed backup.
    EXPECT_FALSE(m_server->Backup(Wide(archive).c_str(), L"Nightly"));
    struct stat info {};
    EXPECT_NE(::stat(archive.c_str(), &info), 0);
    // Run state and persisting are put back on the failing path too; otherwise one bad backup
    // would leave the show changed.
    EXPECT_EQ(m_application.GetRunState(), Gut::Running);
    EXPECT_TRUE(m_server->IsPersistOnCommit());
}

} // namespace
