/*
 * Points FixtureLibrary at libraries and archives below a temporary directory, then checks which
 * server it opens, what changes on disk and what it logs. SetPath makes a path current and appends
 * it to the last_library file, which LastLibraries reads back. Get then opens the directory at
 * that path or, if there is none, expands the archive beside it first. The path and the opened
 * server are kept for the life of the process, so a test has to set its own path before it calls
 * Get, and the default path is tested in separate processes.
 */
#include "lightinglayer/lumadex/show/lumadex_fixture_library.h"

#include "lightinglayer/lumadex/basics/lumadex_string_list.h"
#include "lightinglayer/lumadex/library/lumadex_type.h"
#include "lightinglayer/lumadex/library/lumadex_type_body.h"
#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/application/gutapplication.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/server/comm_server.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osarchive.h"
#include "system/os/ospath.h"
#include "testsupport/lumadex/LibraryOnDisk.h"
#include "testsupport/system/HostileArchive.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lumadex::FixtureLibrary;
using Lumadex::Type;
using Lumadex::TypeBody;

// Widens byte by byte without decoding, which is right for the plain ASCII paths used here but not
// for UTF-8 names.
std::wstring FixtureLibraryWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// The way back from the wide form. It cuts each character down to one byte, so it too holds for
// ASCII text alone.
std::string Narrow(qor::gstring const& text)
{
    return std::string(text.begin(), text.end());
}

// Every file below the directory, with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(std::string const& root)
{
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    // Directories are left out. The time is kept beside the size so that a file rewritten with
    // equally long contents still makes two snapshots differ.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// A library of one type, "Spot" under id 5, with its body.
bool OneType(Comm::EditSession& session)
{
    auto* type = new Type;
    type->name = L"Spot";
    // Type and body belong together through the shared id 5. If the type cannot be added, the body
    // is not tried and the caller sees false.
    return testsupport::AddUnder(session, Type::ArrayId, 5, type) &&
           testsupport::AddUnder(session, TypeBody::ArrayId, 5, new TypeBody);
}

// The name of the library's first type: the ids it stands under come from
// the library's id mapper.
qor::gstring TypeName(Comm::ServerRef const& library)
{
    Comm::ConstIterator<Type> it(library->GetArray(Type::ArrayId));
    // A library without a type gives an empty name, so a comparison with "Spot" fails without
    // touching a null object.
    return it.next(Comm::ObjectIsType<Type>(), throw_off) ? it->name : qor::gstring();
}

// The entries of the last-library file.
std::vector<std::string> LastLibraries()
{
    bool badSkip = false;
    // The name ends in a percent sign that ObjectFile resolves to the real file name. A test that
    // needs the file itself must call ResolveFilePath, as the one with the failed write does.
    qor::gstring const file = Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"last_library.%");
    Comm::ObjectRef<StringList> const list(
        Comm::ObjectFile::ReadObject(file, nullptr, false, 0xFFFFFFFF, throw_off, badSkip).get());
    std::vector<std::string> entries;
    // A file that cannot be read and a list without entries both give an empty vector.
    if (list)
        for (auto const& node : *list.get())
            entries.push_back(Narrow(node.value));
    return entries;
}

class FixtureLibraryTest : public ::testing::Test {
protected:
    FixtureLibraryTest() { testsupport::EnsureQtCore(); }

    // The library's directory packed as the archive beside it, the directory gone.
    void Pack(std::string const& library) const
    {
        Os::Archive archive(FixtureLibraryWide(library) + Lumadex::ShowArchive::LibZipExt);
        // A failed ASSERT leaves this helper but not the test that called it. The directory is
        // removed last, so the caller can tell from its absence that the packing went through.
        ASSERT_TRUE(archive.Create());
        for (auto const& entry : fs::directory_iterator(library))
            ASSERT_TRUE(archive.Add(FixtureLibraryWide(library).c_str(),
                                    FixtureLibraryWide(entry.path().filename().string()).c_str()));
        // The archive has to be closed, and so complete, before its source is deleted below.
        ASSERT_TRUE(archive.Close());
        fs::remove_all(library);
    }
    std::size_t Opened() const
    {
        std::size_t n = 0;
        for (std::string const& text : m_log->Texts())
            n += text.rfind("Fixture library opened in ", 0) == 0;
        return n;
    }

    // Members are built in this order and destroyed in reverse: the shared memory prefix is set
    // before the application starts and lasts until it is gone.
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"library"};
    testsupport::TempDir m_dir;
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

TEST_F(FixtureLibraryTest, ADirectoryOpensOnceWithEveryArrayAndNothingWritten)
{
    std::string const path = m_dir / "libs/fixturelib";
    ASSERT_TRUE(testsupport::WriteLibrary(FixtureLibraryWide(path), OneType));
    // Taken after the library is written and before it is opened, so that any later difference
    // comes from opening or using it.
    auto const before = Snapshot(path);
    FixtureLibrary::SetPath(FixtureLibraryWide(path).c_str());

    Comm::ServerRef const library = FixtureLibrary::Get();
    ASSERT_TRUE(library);
    EXPECT_EQ(Narrow(library->GetPath()), path);
    std::vector<unsigned int> arrays;
    for (Comm::SchemaRef const& schema : library->GetSchema())
        arrays.push_back(schema->GetId());
    // The comparison is with a vector and not a set, so the order in which the library lists its
    // schemas is fixed here as well as their ids.
    EXPECT_EQ(arrays, (std::vector<unsigned int>{33, 12, 36, 40, 15, 14, 11, 45, 46, 47, 50, 10, 19, 4, 8, 31, 17}));
    EXPECT_EQ(TypeName(library), L"Spot");
    // The array exists although OneType put nothing in it: what the library offers does not depend
    // on what was stored.
    EXPECT_EQ(library->GetArray(10)->GetSize(), 0u);
    // Its schemas were not initialised: no built-in units.
    EXPECT_EQ(library->GetArray(14)->GetSize(), 0u);
    EXPECT_TRUE(FixtureLibrary::GetIdentifier().IsValid());
    EXPECT_EQ(FixtureLibrary::GetIdentifier().GetShowType(), Lumadex::ShowType_LIBRARY);

    // The same path: the cached server, opened once.
    EXPECT_EQ(FixtureLibrary::Get().get(), library.get());
    // Get has been called twice by now, with one opening in the log.
    EXPECT_EQ(Opened(), 1u);
    EXPECT_EQ(Snapshot(path), before);

    // A commit stays in memory: only the server's black box records it.
    {
        // The block ends the edit control before the checks below read the library.
        Comm::EditControl session(*library);
        ASSERT_TRUE(testsupport::AddUnder(session, Type::ArrayId, 600, new Type));
        ASSERT_TRUE(session.Commit(throw_off, Task::NullProgress));
    }
    // The type added by the commit is visible in the running server, while the files are compared
    // next.
    EXPECT_TRUE(library->GetArray(Type::ArrayId)->GetObject(600, throw_off));
    auto after = Snapshot(path);
    auto const log = path + "/blackbox/0.zbb";
    // The black box log is taken out of both snapshots, so it may have been created, changed or
    // left alone. Erasing a key that is not there does no harm.
    after.erase(log);
    auto unchanged = before;
    unchanged.erase(log);
    EXPECT_EQ(after, unchanged);
}

TEST_F(FixtureLibraryTest, AnArchiveAloneIsExpandedWhereTheDirectoryBelongs)
{
    std::string const path = m_dir / "archived";
    ASSERT_TRUE(testsupport::WriteLibrary(FixtureLibraryWide(path), OneType));
    Pack(path);
    // Makes sure that Get has just the archive to work from.
    ASSERT_FALSE(fs::exists(path));
    // The stored path may name the archive itself.
    FixtureLibrary::SetPath((FixtureLibraryWide(path) + Lumadex::ShowArchive::LibZipExt).c_str());

    Comm::ServerRef const library = FixtureLibrary::Get();
    ASSERT_TRUE(library);
    // The ending is stripped from the stored path: the server runs on the expanded directory and
    // not on the archive.
    EXPECT_EQ(Narrow(library->GetPath()), path);
    EXPECT_EQ(TypeName(library), L"Spot");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(FixtureLibrary::GetIdentifier().IsValid());
    // The cached server is found again although the path was set with the archive's ending, so the
    // comparison is made on the stripped path.
    EXPECT_EQ(FixtureLibrary::Get().get(), library.get());
}

TEST_F(FixtureLibraryTest, AMissingLibraryFailsAndKeepsTheOneOpenedBefore)
{
    std::string const first = m_dir / "first";
    std::string const second = m_dir / "second";
    ASSERT_TRUE(testsupport::WriteLibrary(FixtureLibraryWide(first), OneType));
    ASSERT_TRUE(testsupport::WriteLibrary(FixtureLibraryWide(second), OneType));
    FixtureLibrary::SetPath(FixtureLibraryWide(first).c_str());
    // Kept to the end of the test, both to compare addresses and to hold the first server once
    // another takes its place.
    Comm::ServerRef const opened = FixtureLibrary::Get();
    ASSERT_TRUE(opened);

    struct Case {
        std::string path;
        std::string error;
    };
    // The errors name the archive and not the directory, because the archive is what is looked for
    // last.
    Case const cases[] = {
        {m_dir / "none", "Library " + (m_dir / "none") + ".zub3lib.tar.gz does not exist"},
        // Shorter than the archive's ending: used as it stands.
        {"x", "Library x.zub3lib.tar.gz does not exist"},
    };
    for (Case const& c : cases) {
        FixtureLibrary::SetPath(FixtureLibraryWide(c.path).c_str());
        EXPECT_FALSE(FixtureLibrary::Get()) << c.path;
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.error), 1u) << c.path;
    }
    // A regular file passes for a library there, but does not open: nothing
    // of it is kept, and the next Get tries again.
    std::string const file = m_dir.WriteFile("plain", "not a library");
    FixtureLibrary::SetPath(FixtureLibraryWide(file).c_str());
    // Two attempts give two errors: a failure is not remembered as the answer for this path.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_FALSE(FixtureLibrary::Get());
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Library " + file + " cannot be opened"), 2u);

    FixtureLibrary::SetPath(FixtureLibraryWide(first).c_str());
    // The failed calls in between did not drop the first server. Going back to its path gives the
    // same object and not a newly opened one.
    EXPECT_EQ(FixtureLibrary::Get().get(), opened.get());

    // Another library replaces it; the caller's reference keeps the old one.
    FixtureLibrary::SetPath(FixtureLibraryWide(second).c_str());
    Comm::ServerRef const replaced = FixtureLibrary::Get();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced.get(), opened.get());
    // The cache no longer holds this server, but it stays open and readable as long as the
    // reference lives.
    EXPECT_TRUE(opened->IsOpen());
    EXPECT_EQ(TypeName(opened), L"Spot");
}

TEST_F(FixtureLibraryTest, AHostileArchiveIsNotExpanded)
{
    // The place outside the library that the archives are built to reach. It has to be empty after
    // each of them.
    std::string const outside = m_dir / "outside";
    fs::create_directories(outside);
    for (char const* hostile : {"traversal", "absolute", "symlink-then-file", "hard-link", "device"}) {
        SCOPED_TRACE(hostile);
        std::string const path = m_dir / hostile;
        // The kind of archive also names the library, so each case has a path and an error text of
        // its own.
        ASSERT_TRUE(testsupport::WriteHostileArchive(path + ".zub3lib.tar.gz", hostile, outside));
        FixtureLibrary::SetPath(FixtureLibraryWide(path).c_str());
        EXPECT_FALSE(FixtureLibrary::Get());
        EXPECT_EQ(m_log->Count(Os::Log::Error, "Library " + path + ".zub3lib.tar.gz cannot be unarchived"), 1u);
        // Nothing half-expanded at the library's place, nothing outside.
        EXPECT_FALSE(fs::exists(path));
        // Checked for every kind, whether the archive aims there by a path or through a link.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_FALSE(fs::exists(m_dir / "escaped"));
    }
    // Set-id bits and owners are not restored, from an archive that is a
    // library's in all else.
    std::string const ident = m_dir / "ident";
    fs::create_directories(ident);
    // Writes the identifier file that the archive below takes along. With it the expanded
    // directory counts as a library, so Get succeeds and the restored file can be examined.
    ASSERT_TRUE(Lumadex::ShowIdentifier::Set(FixtureLibraryWide(ident).c_str(),
                                             Lumadex::ShowIdentifier(Lumadex::ShowType_LIBRARY, L"Lib", {})));
    std::string const path = m_dir / "setid";
    ASSERT_TRUE(testsupport::WriteHostileArchive(path + ".zub3lib.tar.gz", "set-uid", outside, ident + "/~zub3_ident"));
    FixtureLibrary::SetPath(FixtureLibraryWide(path).c_str());
    EXPECT_TRUE(FixtureLibrary::Get());
    struct stat status {};
    ASSERT_EQ(::stat((path + "/tool").c_str(), &status), 0);
    // Neither of the two bits may survive, whatever mode the archive recorded for the file.
    EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID), 0u);
    // The expanded file belongs to the user running the test and not to the owner named in the
    // archive.
    EXPECT_EQ(status.st_uid, ::geteuid());
}

TEST_F(FixtureLibraryTest, EachPathIsAppendedToTheLastLibraryFile)
{
    std::wstring const path = FixtureLibraryWide(m_dir / "lib");
    // The same path three times: a repeated path is appended again and not merged with the entry
    // before it.
    for (int i = 0; i < 3; ++i)
        FixtureLibrary::SetPath(path.c_str());
    std::vector<std::string> const entries = LastLibraries();
    // The file may hold entries from before this test, so the last three are compared and not the
    // whole list.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 3, entries.end()), std::vector<std::string>(3, m_dir / "lib"));
    EXPECT_EQ(Narrow(FixtureLibrary::GetPath()), m_dir / "lib");
}

TEST_F(FixtureLibraryTest, AFailedWriteIsLoggedAndThePathCurrentAllTheSame)
{
    // A directory where the file goes: the rename over it fails.
    std::string const file = Narrow(Comm::ObjectFile::ResolveFilePath(
        Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"last_library.%"), false));
    fs::create_directories(file + "/in-the-way");
    FixtureLibrary::SetPath(FixtureLibraryWide(m_dir / "elsewhere").c_str());
    EXPECT_EQ(Narrow(FixtureLibrary::GetPath()), m_dir / "elsewhere");
    // The message quotes the name as it was given, with the percent sign, and not the resolved
    // one.
    EXPECT_EQ(
        m_log->Count(Os::Log::Error, "Last library location not written to " +
                                         Narrow(Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(),
                                                              L"last_library.%"))),
        1u);
    // The failed write leaves what stood in its way untouched.
    EXPECT_TRUE(fs::is_directory(file + "/in-the-way"));
}

// The path is cached for the process's life, and a fork would inherit what an
// earlier test cached: each case runs in a process of its own, which makes its
// temporary directories inside this test's, since it leaves without removing them.
TEST_F(FixtureLibraryTest, WithoutAListTheDefaultIsSeeded)
{
    std::string const fallback =
        Narrow(Os::make_path(GutApplication::Get()->GetLibraryDirectory().c_str(), L"fixturelib_v4"));
    // The exit code tells which check failed: 1 for a wrong default path, 2 for a list that does
    // not hold exactly this path. GetPath has to run first, because it is what writes the list.
    auto seeded = [&] {
        if (Narrow(FixtureLibrary::GetPath()) != fallback)
            return 1;
        return LastLibraries() == std::vector<std::string>{fallback} ? 0 : 2;
    };
    testsupport::ScopedEnv const temporary("TMPDIR", m_dir.Path().c_str());
    // In this style the child starts the test program anew instead of continuing a fork, so it
    // begins without a cached path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No file, then a list without entries.
    EXPECT_EXIT(std::_Exit(seeded()), ::testing::ExitedWithCode(0), "");
    Comm::ObjectRef<Comm::Object> const empty(new StringList);
    // Puts a valid but empty list where the file belongs. GetPath must treat it like a missing
    // file and seed the default again.
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(
        empty, Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"last_library.%"), nullptr,
        false, Comm::ObjectFile::CurrentFileVersion, throw_off, true));
    EXPECT_EXIT(std::_Exit(seeded()), ::testing::ExitedWithCode(0), "");
}

} // namespace
