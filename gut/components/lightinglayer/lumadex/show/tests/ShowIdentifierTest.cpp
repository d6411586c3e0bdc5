// The ident file: what it holds, its reading and writing, its touch, and its
// reading out of an archive through a temporary directory of the read's own.

#include "lightinglayer/lumadex/network/lumadex_show_identifier.h"

#include "lightinglayer/lumadex/show/lumadex_show_archive.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/osarchive.h"
#include "system/os/osthread.h"
#include "system/os/ostime.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lumadex::ShowIdentifier;
using Lumadex::ShowVersion;

// Widens byte by byte without decoding, so a path must be plain ASCII: a two-byte UTF-8 character
// would come out as two unrelated wide characters.
std::wstring ShowIdentifierWide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Cuts each wide character to one char instead of encoding it. The é of the round-trip test
// becomes the single byte 0xE9, which is enough to compare two descriptions cut the same way, but
// the result is not UTF-8.
std::string Narrow(qor::gstring const& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

bool Exists(std::string const& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Every member but the base's bookkeeping.
void ExpectSame(ShowIdentifier const& a, ShowIdentifier const& b)
{
    EXPECT_EQ(a.GetShowType(), b.GetShowType());
    EXPECT_EQ(Narrow(a.GetDescription()), Narrow(b.GetDescription()));
    EXPECT_EQ(a.GetTimeStamp(), b.GetTimeStamp());
    EXPECT_EQ(a.GetLibraryVersion(), b.GetLibraryVersion());
    // The modified flag is compared apart from the version, so losing it on the way through the
    // file fails here whether or not the version's == looks at it.
    EXPECT_EQ(a.GetLibraryVersion().IsModified(), b.GetLibraryVersion().IsModified());
    EXPECT_EQ(a.GetShowVersion(), b.GetShowVersion());
    EXPECT_EQ(a.GetShowVersion().IsModified(), b.GetShowVersion().IsModified());
}

// Members are built in declaration order and destroyed in reverse, so the application is there
// before the directory and the log recorder, and outlives both. The constructor body runs after
// all of them, which is why it may already use the application's temporary directory and m_dir.
class ShowIdentifierTest : public ::testing::Test {
protected:
    ShowIdentifierTest()
    {
        // GetFromZip works below the application's temporary directory, so it is made here in case
        // it does not exist yet. The "show" directory starts without an ident file, and the Update
        // test relies on that.
        QDir().mkpath(QString::fromStdWString(TempDirectory()));
        ::mkdir((m_dir / "show").c_str(), 0755);
    }

    std::wstring TempDirectory() const { return m_application.GetTempDirectory().c_str(); }
    // The temporary directories of the reads of an archive.
    std::vector<std::string> TempEntries() const
    {
        // AllEntries matches files as well as directories, so a stray file called ident_ something
        // would be counted too. The result holds bare names, not paths.
        QStringList const names = QDir(QString::fromStdWString(TempDirectory()))
                                      .entryList({QStringLiteral("ident_*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
        std::vector<std::string> entries;
        for (QString const& name : names)
            entries.push_back(name.toStdString());
        return entries;
    }
    std::wstring Show() const { return ShowIdentifierWide(m_dir / "show"); }
    // Builds a new list from the records at each call, so a caller sees the errors logged up to
    // then. Lines of another severity or another context are left out.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> lines;
        for (testsupport::LogRecord const& record : m_log->Records())
            if (record.severity == Os::Log::Error && record.context == "Lumadex.ShowIdentifier")
                lines.push_back(record.text);
        return lines;
    }

    testsupport::TestApplication m_application{L"ident"};
    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log{"ShowIdentifierTest"};
};

TEST_F(ShowIdentifierTest, ADefaultIdentifierIsInvalidAndABuiltOneIsStampedWithTheRunningVersion)
{
    ShowIdentifier const none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.GetShowType(), Lumadex::ShowType_SHOW);
    EXPECT_TRUE(none.GetDescription().empty());
    EXPECT_FALSE(none.GetShowVersion().IsValid());
    EXPECT_FALSE(none.GetLibraryVersion().IsValid());

    // The clock is read before the object is built, so the stamp may equal this value but not lie
    // below it.
    std::uint32_t const before = Os::GetUTCTime();
    ShowIdentifier const built(Lumadex::ShowType_LIBRARY, L"Rig", ShowVersion(2, 1, 7));
    EXPECT_TRUE(built.IsValid());
    EXPECT_GE(built.GetTimeStamp(), before);
    // The version passed in ends up as the library version. The show version does not come from
    // the caller: it is taken from the running application and starts without the modified flag.
    EXPECT_EQ(built.GetLibraryVersion(), ShowVersion(2, 1, 7));
    EXPECT_EQ(built.GetShowVersion(), ShowVersion(m_application.GetSoftwareVersion()));
    EXPECT_FALSE(built.GetShowVersion().IsModified());
    EXPECT_EQ(built.GetTypeCode_private(), 348u);
    EXPECT_EQ(get_type_code<ShowIdentifier>(nullptr), 348u);
    EXPECT_EQ(get_type_code<Lumadex::ShowType>(nullptr), 347u);
}

TEST_F(ShowIdentifierTest, SetThenGetGivesEveryMemberBackFromAFreshObjectOfSequenceThree)
{
    // The two versions differ in every number, 4.2.1 and 3.9.2, so swapping them in the file would
    // be noticed. Both also carry the modified flag, and the description has a character outside
    // ASCII.
    ShowIdentifier written(Lumadex::ShowType_LIBRARY_PATCH, L"Patch \u00e9", ShowVersion(4, 2, 1));
    ShowVersion modified(3, 9, 2);
    modified.SetModified();
    written.SetShowVersion(modified);
    written.SetLibraryModifiedFlag();
    // An arbitrary sequence on the source object. The file must hold 3 further down, which shows
    // that Set does not pass on the caller's own sequence.
    written.SetSequence(77);
    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), written));

    ExpectSame(ShowIdentifier::Get(Show().c_str()), written);
    bool badSkip = false;
    // Reads the file as a plain object, past ShowIdentifier::Get, to reach the sequence and
    // version of the base, which ExpectSame leaves out.
    Comm::ObjectRef<Comm::Object> const raw = Comm::ObjectFile::ReadObject(
        ShowIdentifierWide(m_dir / "show/~zub3_ident").c_str(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->GetSequence(), 3u);
    EXPECT_EQ(raw->GetVersion(), 0u);

    // Missing directories are made.
    std::wstring const deep = ShowIdentifierWide(m_dir / "a/b/c");
    ASSERT_TRUE(ShowIdentifier::Set(deep.c_str(), written));
    EXPECT_TRUE(ShowIdentifier::Get(deep.c_str()).IsValid());
}

TEST_F(ShowIdentifierTest, WhatHoldsNoValidIdentifierReadsAsInvalid)
{
    struct Case {
        char const* what;
        // A plain function pointer is enough because the lambdas capture nothing. They return
        // void, as ASSERT needs, and a failed ASSERT leaves just the lambda: the Get check after
        // it still runs.
        void (*make)(std::wstring const& directory);
    };
    Case const cases[] = {
        {"no file", [](std::wstring const&) {}},
        {"another object",
         [](std::wstring const& directory) {
             // A well-formed object file under the ident name, but with a plain base object
             // inside, so Get has to look at the type of what it read and not just at whether
             // reading worked.
             ASSERT_TRUE(Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(new Comm::Object),
                                                       (directory + L"/~zub3_ident").c_str(), nullptr, false, 18,
                                                       throw_off, true));
         }},
        {"bytes that are no object file",
         [](std::wstring const& directory) {
             std::string const path(directory.begin(), directory.end());
             FILE* file = std::fopen((path + "/~zub3_ident").c_str(), "wb");
             ASSERT_NE(file, nullptr);
             std::fputs("not an archive", file);
             std::fclose(file);
         }},
        {"an identifier stamped invalid",
         [](std::wstring const& directory) {
             ShowIdentifier identifier(Lumadex::ShowType_SHOW, L"x", ShowVersion(1, 0, 0));
             identifier.SetInvalid();
             // Set does not refuse an invalid identifier. The write succeeds, and the invalid
             // state has to survive the trip through the file.
             ASSERT_TRUE(ShowIdentifier::Set(directory.c_str(), identifier));
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory per case, so the ident file of one case cannot be found by the next.
        testsupport::TempDir const dir;
        c.make(ShowIdentifierWide(dir.Path()));
        EXPECT_FALSE(ShowIdentifier::Get(ShowIdentifierWide(dir.Path()).c_str()).IsValid());
    }
}

TEST_F(ShowIdentifierTest, UpdateTouchesAnExistingFileOnlyAndNeverMakesOne)
{
    EXPECT_FALSE(ShowIdentifier::Update(Show().c_str()));
    EXPECT_FALSE(Exists(m_dir / "show/~zub3_ident"));

    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", {})));
    std::string const path = m_dir / "show/~zub3_ident";
    std::string const content = testsupport::TempDir::ReadFile(path);
    // Puts the file's time back to 1000 seconds after the epoch. A touch then shows as a later
    // time at once, without sleeping past the resolution of the file system's clock.
    utimbuf const old{1000, 1000};
    ASSERT_EQ(::utime(path.c_str(), &old), 0);
    EXPECT_TRUE(ShowIdentifier::Update(Show().c_str()));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000);
    EXPECT_EQ(testsupport::TempDir::ReadFile(path), content);
}

TEST_F(ShowIdentifierTest, GetFromZipReadsTheArchivedIdentifierAndLeavesNoTemporaryBehind)
{
    ShowIdentifier const stored(Lumadex::ShowType_SHOW, L"Stored", ShowVersion(1, 2, 3));
    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), stored));
    std::wstring const archive = ShowIdentifierWide(m_dir / "show.zub4show");
    ASSERT_TRUE(Lumadex::ShowArchive::Zip(archive.c_str(), Show().c_str(), L"Packed"));

    ShowIdentifier const read = ShowIdentifier::GetFromZip(archive.c_str());
    EXPECT_TRUE(read.IsValid());
    // The directory says "Stored" and Zip was given "Packed", so this text proves that the
    // identifier came out of the archive. The library version 1.2.3 is carried over unchanged.
    EXPECT_EQ(Narrow(read.GetDescription()), "Packed");
    EXPECT_EQ(read.GetLibraryVersion(), ShowVersion(1, 2, 3));
    EXPECT_EQ(TempEntries(), std::vector<std::string>());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ShowIdentifierTest, AnArchiveWithoutTheMemberGivesAnInvalidIdentifierAndLeavesNoTemporaryBehind)
{
    ::mkdir((m_dir / "empty").c_str(), 0755);
    m_dir.WriteFile("empty/file", "x");
    std::wstring const archive = ShowIdentifierWide(m_dir / "bare.tar.gz");
    {
        // The archive is built by hand because it must be readable yet lack the ident file.
        Os::Archive file(archive.c_str());
        ASSERT_TRUE(file.Create());
        ASSERT_TRUE(file.Add(ShowIdentifierWide(m_dir / "empty").c_str(), L"file"));
        ASSERT_TRUE(file.Close());
    }
    EXPECT_FALSE(ShowIdentifier::GetFromZip(archive.c_str()).IsValid());
    EXPECT_FALSE(ShowIdentifier::GetFromZip(ShowIdentifierWide(m_dir / "missing.zub4show").c_str()).IsValid());
    // The / binds tighter than the +, so m_dir and the file name are joined to a path first and
    // the message is put in front of it.
    std::string const expected = "Unable to retrieve ident file from archive " + m_dir / "bare.tar.gz";
    ASSERT_FALSE(Errors().empty());
    // The bare archive is read first, so its message is the first one. Errors from the missing
    // archive may follow and are not checked.
    EXPECT_EQ(Errors().front(), expected);
    EXPECT_EQ(TempEntries(), std::vector<std::string>());
}

// Directories of the read's name form that were there before are never
// taken for its own, and never removed.
TEST_F(ShowIdentifierTest, GetFromZipNeverTakesOrRemovesADirectoryItDidNotMake)
{
    ASSERT_TRUE(ShowIdentifier::Set(Show().c_str(), ShowIdentifier(Lumadex::ShowType_SHOW, L"x", {})));
    std::wstring const archive = ShowIdentifierWide(m_dir / "show.zub4show");
    ASSERT_TRUE(Lumadex::ShowArchive::Zip(archive.c_str(), Show().c_str(), nullptr));

    std::wstring const wideTemp = TempDirectory();
    std::string const temp(wideTemp.begin(), wideTemp.end());
    // Rebuilds the name form of the read: ident_, the thread's id, _, then milliseconds. It fits
    // because GetFromZip runs on this same thread.
    std::string const prefix = temp + "/ident_" + std::to_string(Os::Thread::GetId()) + "_";
    std::uint32_t const now = Os::GetMillisecs();
    // Far more names than one read tries, for a slow machine.
    constexpr std::uint32_t taken = 2000;
    // The test is != and not <, so that it holds when the 32-bit counter wraps. With now at
    // 0xFFFFFF00 the end is 0x6D0, and < would stop before the first directory. The names cover
    // now to now + 1999, so the read has to start within that span.
    for (std::uint32_t ms = now; ms != now + taken; ++ms) {
        ASSERT_EQ(::mkdir((prefix + std::to_string(ms)).c_str(), 0755), 0);
    }
    // A file inside the first directory, which would disappear if the read cleared that directory
    // with its contents.
    std::string const marker = prefix + std::to_string(now) + "/keep";
    FILE* file = std::fopen(marker.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    // The archive itself is good, so the failure comes from the names being taken. The unchanged
    // count below then shows that none was removed and no further one was left.
    EXPECT_FALSE(ShowIdentifier::GetFromZip(archive.c_str()).IsValid());
    EXPECT_EQ(TempEntries().size(), taken);
    EXPECT_TRUE(Exists(marker));
    EXPECT_FALSE(Exists(prefix + std::to_string(now) + "/~zub3_ident"));
}

} // namespace
