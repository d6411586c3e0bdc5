#pragma once

// What the tests of the three kinds of datastore share: a server database
// named "show" whose datastore manager roots it in a temporary directory,
// the schema "Cues" (id 17) with a real id mapper, this program's
// application (so that the server is the active one, until a test lets
// it go), and readers of the files and of the messages a handler wrote.

#include "system/comm/store/comm_commit_journal.h"
#include "system/comm/store/comm_datastore.h"
#include "system/comm/store/comm_datastore_manager.h"
#include "system/comm/store/comm_id_mapper.h"
#include "system/comm/store/comm_pass_journal.h"
#include "system/comm/store/tests/StoreTestSupport.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace storetest {

using Bytes = std::vector<std::uint8_t>;
using Ref = Comm::ObjectRef<Comm::Object>;

inline std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

inline Bytes FileBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reply as a handler commits it: its length, then code and payload.
inline Bytes Framed(Bytes const& body)
{
    std::uint32_t const n = static_cast<std::uint32_t>(body.size());
    Bytes framed(4 + body.size());
    for (int i = 0; i < 4; ++i)
        framed[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    std::copy(body.begin(), body.end(), framed.begin() + 4);
    return framed;
}

template <class Write>
Bytes Written(Write const& write)
{
    testsupport::ByteStream out;
    write(out);
    return out.Bytes();
}

inline int LevelOf(Ref const& ref)
{
    auto const* fixture = dynamic_cast<commtest::Fixture const*>(ref.get());
    return fixture ? fixture->level : -1;
}

// An object whose file is large: 32 MiB, 128 steps to give back.
inline Ref LargeNote(std::uint32_t version)
{
    auto* note = new commtest::Note;
    note->SetSequence(60);
    note->SetVersion(version);
    // Two bytes a character.
    note->text = QString(16 << 20, QChar(u'n'));
    return Ref(note);
}

// The size of the file open as `fd`, whatever its name became; -1 unknown.
inline off_t SizeOf(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// The size of the file open as `fd` once a first step of its freeing has
// shrunk it below `whole`; `whole` still after 60 s.
inline off_t AwaitShrunk(int fd, off_t whole)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    off_t size = SizeOf(fd);
    while (size == whole && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        size = SizeOf(fd);
    }
    return size;
}

class DatastoreFixture : public ::testing::Test {
protected:
    static constexpr unsigned int CuesId = 17;

    // The kind's log context, made before the masks are set, which reach
    // only contexts that exist, and its full name.
    DatastoreFixture(Os::Log::Context const& kind, char const* name)
        : m_context(kind), m_masks({{"Comm", Os::Log::All}, {"Comm.Datastore", Os::Log::All}, {name, Os::Log::All}})
    {
        m_schema->SetSimpleIdMapper(100);
        m_schema->SetCacheOnSync(false);
        m_server->SetName(L"show");
        m_mappers->known = {CuesId};
        m_server->RegisterSchema(m_schema);
        m_manager = new Comm::DatastoreManager(Comm::DatastoreManager::ServiceId, *m_server, m_mappers);
        EXPECT_TRUE(m_server->RegisterService(Comm::ServiceRef(m_manager.get())));
        m_manager->SetRootDirectory(Wide(m_dir.Path()).c_str());
    }

    std::string ShowPath(std::string const& name = "") const
    {
        return name.empty() ? m_dir / "show" : m_dir / ("show/" + name);
    }
    std::size_t Count(Os::Log::Severity severity, std::string const& text) const
    {
        std::size_t n = 0;
        for (testsupport::LogRecord const& record : m_log->Records())
            n += record.severity == severity && record.text == text;
        return n;
    }
    // Every pair the store's id journal holds, later records over earlier.
    Comm::SchemaArchiveIdMap JournalledIds() const
    {
        std::vector<Comm::PassJournal::Record> records;
        bool damaged = false;
        EXPECT_TRUE(Comm::PassJournal::Read(ShowPath(".ids.z3"), records, damaged));
        EXPECT_FALSE(damaged);
        Comm::SchemaArchiveIdMap all;
        for (Comm::PassJournal::Record const& record : records) {
            Comm::CommitJournal::Changes none;
            Comm::CommitJournal::Versions versions;
            Comm::SchemaArchiveIdMap pairs;
            EXPECT_TRUE(Comm::CommitJournal::Decode(record.body, *m_server, none, versions, &pairs));
            for (auto const& [schema, inner] : pairs)
                for (auto const& [objectId, archiveId] : inner)
                    all[schema][objectId] = archiveId;
        }
        return all;
    }
    // The id journal cannot be written any more: a directory takes its name.
    void SpoilIdJournal() const
    {
        std::filesystem::remove(ShowPath(".ids.z3"));
        std::filesystem::create_directory(ShowPath(".ids.z3"));
    }
    // The server takes its arrays, so that updates reach one.
    void OpenArrays() { ASSERT_TRUE(m_server->Initialize(Task::NullProgress)); }

    testsupport::TempDir m_dir;
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    std::optional<testsupport::TestApplication> m_application{std::in_place, L"server"};
    testsupport::ScopedNoFloodControl m_noFlood;
    Os::Log::Context const& m_context;
    testsupport::ScopedLogMasks m_masks;
    testsupport::ScopedLogRecorder m_log{"DatastoreFixture"};
    // Its datastore under the manager is a test one; the tests make theirs beside it.
    Comm::SchemaRef m_schema{new StoreSchema(CuesId, L"Cues")};
    Comm::IdMapperRef m_mapper{new Comm::IdMapper(m_schema)};
    qor::counted_ref<testsupport::MemoryDatabase> m_server{new testsupport::MemoryDatabase(0, true)};
    qor::counted_ref<TestIdMappers> m_mappers{new TestIdMappers};
    Comm::DatastoreManagerRef m_manager;
};

} // namespace storetest
