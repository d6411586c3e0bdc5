/*
 * Runs ObjectFile against a real temporary directory: objects are written in binary or text form
 * and read back, and the bytes, names, modes and log lines left behind are compared with exact
 * values. Tests go through the fixture's Write and Read, or call ObjectFile directly where they
 * need another mode, flush or directory flag. A % in a stored name becomes z3 or xml on disk, so
 * the path handed to ObjectFile differs from the one a test opens itself. Log records gather over
 * one whole test, so a test that counts them depends on each call made before the count.
 */
#include "system/comm/store/comm_object_file.h"

#include "system/comm/object/comm_exception.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMasks.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace storetest {
namespace {

using namespace commtest;
using Comm::ObjectFile;
using Ref = Comm::ObjectRef<Comm::Object>;

// Each char becomes one wchar_t with no decoding, so this suits ASCII paths; a UTF-8 name would
// come out as several wrong characters.
std::wstring Wide(std::string const& text)
{
    return std::wstring(text.begin(), text.end());
}

// Unsigned bytes compare equal to literals such as 0xD7, which a signed char would hold as a
// negative number.
std::vector<std::uint8_t> Bytes(std::string const& path)
{
    std::string const text = testsupport::TempDir::ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Entries come in readdir's order, so a caller that expects several must sort them. Dot files are
// kept, which lets a leftover temporary show up. A directory that cannot be opened gives an empty
// list, just like an empty one.
std::vector<std::string> Names(std::string const& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// googletest builds a new fixture for each test, so each has its own directory and recorder.
// Members are made in the order declared and destroyed in reverse, so the recorder starts after
// the masks are set and ends before they are undone.
class ObjectFileTest : public ::testing::Test {
protected:
    // Failure shows as false, since exceptions are off, and the last argument leaves a missing
    // parent directory missing. The mode and the flush keep their defaults. The version is a
    // parameter so that a test can ask for one the header writer refuses.
    bool Write(Ref const& object, std::string const& name, bool text, unsigned int version = 18)
    {
        return ObjectFile::WriteObject(object, Wide(m_dir / name).c_str(), nullptr, text, version, throw_off, false);
    }
    // badSkip starts true, so the check below proves that ReadObject itself set it to false. When
    // throw_on makes the read throw, control leaves before that check.
    Ref Read(std::string const& name, bool text, exception_action action = throw_off)
    {
        bool badSkip = true;
        Ref read = ObjectFile::ReadObject(Wide(m_dir / name).c_str(), nullptr, text, 0xFFFFFFFF, action, badSkip);
        EXPECT_FALSE(badSkip);
        return read;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedNoFloodControl m_noFlood;
    // Made before the masks are set, which reach only contexts that exist.
    Os::Log::Context const& m_context = Comm::ObjectFileLogContext();
    // The missing-file test looks for a Debug line, so the masks have to let through more than
    // errors.
    testsupport::ScopedLogMasks m_masks{{{"Comm", Os::Log::All}, {"Comm.ObjectFile", Os::Log::All}}};
    testsupport::ScopedLogRecorder m_log{"ObjectFileTest"};
};

// Each % in a path is replaced, in directories too: /a.%/b.% gives /a.z3/b.z3. A path without one,
// or an empty one, comes back unchanged in whichever form is asked for.
TEST_F(ObjectFileTest, StoredNamesTakeTheExtensionOfTheirForm)
{
    struct Case {
        wchar_t const* stored;
        bool text;
        wchar_t const* onDisk;
    };
    for (Case const& c :
         {Case{L"desk_settings.%", false, L"desk_settings.z3"}, Case{L"desk_settings.%", true, L"desk_settings.xml"},
          Case{L"/a.%/b.%", false, L"/a.z3/b.z3"}, Case{L"/a.%/b.%", true, L"/a.xml/b.xml"},
          Case{L"/show/plain.dat", true, L"/show/plain.dat"}, Case{L"", false, L""}}) {
        EXPECT_EQ(std::wstring(ObjectFile::ResolveFilePath(c.stored, c.text).c_str()), c.onDisk) << c.stored;
    }
    EXPECT_EQ(ObjectFile::GetCurrentFileVersion(), 18u);
    // A handle made from a name alone reports the current version, the archive id 0xFFFFFFFF, the
    // binary form and no database.
    ObjectFile const handle(L"x.%");
    EXPECT_EQ(handle.GetFileVersion(), 18u);
    EXPECT_EQ(handle.GetArchiveId(), 0xFFFFFFFFu);
    EXPECT_FALSE(handle.IsText());
    EXPECT_FALSE(handle.GetDatabase());
}

// The expected file is put together from parts made by the archive writers themselves and compared
// whole. The first bytes are then checked against literals, so a change of layout that both sides
// share is still caught.
TEST_F(ObjectFileTest, TheBinaryFormIsTheHeaderTheSequenceAndTheTypeCodedObject)
{
    // Stamped takes the level, the sequence and the version, in that order, as the checks after
    // the read show.
    ASSERT_TRUE(Write(Ref(Stamped(42, 0x01020304, 7)), "cue.%", false));
    std::vector<std::uint8_t> const file = Bytes(m_dir / "cue.z3");

    // The header alone, as the archive writer puts it, and the object alone.
    {
        xtti::xtti_file_ostream header;
        header.open(Wide(m_dir / "header").c_str(), false);
        header.m_version = 18;
        header.WriteHeader();
        ASSERT_TRUE(header.close());
        // The level and version match the stamped object. No sequence is given, because it stands
        // between the header and the object and is added by hand below.
        Fixture const alone(42);
        alone.SetVersion(7);
        qor::file_ostream object;
        object.open(Wide(m_dir / "object").c_str(), false, false);
        object.m_version = 18;
        xtti::save_object(object, static_cast<Comm::Object const*>(&alone), FixtureCode, Comm::Object::TypeCode);
        ASSERT_TRUE(object.close());
    }
    std::vector<std::uint8_t> expected = Bytes(m_dir / "header");
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[0], 0x00);
    EXPECT_EQ(expected[1], 0x00);
    // Four different bytes make the order visible: 0x01020304 stored little-endian would read 04
    // 03 02 01.
    for (std::uint8_t b : {0x01, 0x02, 0x03, 0x04})
        expected.push_back(b);
    std::vector<std::uint8_t> const object = Bytes(m_dir / "object");
    expected.insert(expected.end(), object.begin(), object.end());
    EXPECT_EQ(file, expected);

    // The binary file start 00 00, the version tag D7 30 with 18, the sequence,
    // then the object's type tag D7 31 with its own code, all big-endian.
    std::vector<std::uint8_t> const start{0x00,
                                          0x00,
                                          0xD7,
                                          0x30,
                                          0x00,
                                          0x12,
                                          0x01,
                                          0x02,
                                          0x03,
                                          0x04,
                                          0xD7,
                                          0x31,
                                          std::uint8_t(FixtureCode >> 8),
                                          std::uint8_t(FixtureCode & 0xFF)};
    // Stops the test before begin() + start.size() could run past the end of a short file. The 14
    // bytes are 2 of file start, 4 of version, 4 of sequence and 4 of object type.
    ASSERT_GE(file.size(), start.size());
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + start.size()), start);

    Ref const read = Read("cue.%", false);
    ASSERT_TRUE(read);
    auto const* fixture = dynamic_cast<Fixture const*>(read.get());
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->level, 42);
    EXPECT_EQ(read->GetSequence(), 0x01020304u);
    EXPECT_EQ(static_cast<std::uint32_t>(read->GetVersion()), 7u);
    // One reference means that the reader holds on to nothing once it has returned the object.
    EXPECT_EQ(read->GetRefCount(), 1u);
}

TEST_F(ObjectFileTest, TheTextFormIsUtf16XmlUnderTheArchiveElement)
{
    ASSERT_TRUE(Write(Ref(Stamped(5, 77, 2)), "settings.%", true));
    std::string const path = m_dir / "settings.xml";
    std::vector<std::uint8_t> const file = Bytes(path);
    ASSERT_GE(file.size(), 4u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xFE);
    std::string ascii;
    // Starts after the mark and takes two bytes at a time. The content is all ASCII, so each
    // second byte must be 0: '<' is stored as 3C 00. The low bytes alone give text that can be
    // searched.
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        EXPECT_EQ(file[i + 1], 0) << "at " << i;
        ascii.push_back(static_cast<char>(file[i]));
    }
    // Position 0 puts the declaration directly after the mark, while the other searches accept any
    // position.
    EXPECT_EQ(ascii.find("<?xml version=\"1.0\"?>"), 0u) << ascii;
    EXPECT_NE(ascii.find("<comm_archive"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("archive_version=\"18\""), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("sequence_num=\"77\""), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("type=\"" + std::to_string(FixtureCode) + "\""), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("</comm_archive>"), std::string::npos) << ascii;

    // A parser from outside checks that the file is well formed, but where xmllint is not
    // installed the step is passed over without failing.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << ascii;
    }

    Ref const read = Read("settings.%", true);
    ASSERT_TRUE(read);
    auto const* fixture = dynamic_cast<Fixture const*>(read.get());
    ASSERT_TRUE(fixture);
    EXPECT_EQ(fixture->level, 5);
    EXPECT_EQ(read->GetSequence(), 77u);
    EXPECT_EQ(static_cast<std::uint32_t>(read->GetVersion()), 2u);
}

// 0, 1 and 2 all come back as 3, in both forms. The other tests here stamp sequences from 3 up, so
// what they write is what they read.
TEST_F(ObjectFileTest, ASequenceBelowThreeIsStoredAndReadAsThree)
{
    for (bool text : {false, true})
        for (Comm::sequence_num sequence : {0u, 1u, 2u}) {
            ASSERT_TRUE(Write(Ref(Stamped(1, sequence, 1)), "low.%", text));
            Ref const read = Read("low.%", text);
            ASSERT_TRUE(read) << sequence;
            EXPECT_EQ(read->GetSequence(), 3u) << sequence << " text " << text;
        }
}

TEST_F(ObjectFileTest, AMissingFileReadsAsNothingWithADebugLineOrThrowsItsText)
{
    EXPECT_FALSE(Read("missing.%", false));
    // This copy is taken before the throwing reads below, so the count covers the first read
    // alone.
    std::vector<testsupport::LogRecord> const records = m_log->Records();
    ASSERT_EQ(records.size(), 1u);
    // Both messages name the resolved file, missing.z3, not the stored name with its %.
    std::string const name = m_dir / "missing.z3";
    EXPECT_EQ(records[0].text, "Object file " + name + " cannot be opened for reading");
    EXPECT_EQ(records[0].severity, Os::Log::Debug);

    try {
        Read("missing.%", false, throw_on);
        // Without this line, a read that returned normally would let the test pass.
        ADD_FAILURE() << "no exception";
    } catch (Comm::call_fail const& e) {
        EXPECT_EQ(Narrow(e.gwhat()),
                  "Error reading file " + name + ": Object file " + name + " cannot be opened for reading");
    }
    // An empty path is refused with a text of its own that names no file, though the pointer
    // passed is not null.
    try {
        bool badSkip = false;
        ObjectFile::ReadObject(L"", nullptr, false, 0, throw_on, badSkip);
        ADD_FAILURE() << "no exception";
    } catch (Comm::call_fail const& e) {
        EXPECT_EQ(Narrow(e.gwhat()), "Null file path");
    }
}

TEST_F(ObjectFileTest, ADamagedFileReadsAsNothing)
{
    ASSERT_TRUE(Write(Ref(Stamped(9, 10, 1)), "cut.%", false));
    std::string const whole = testsupport::TempDir::ReadFile(m_dir / "cut.z3");
    // The cuts fall at different parts of the layout: 0 is an empty file, 3 ends inside the
    // version tag, 8 leaves two of the sequence's four bytes, and the last takes two bytes off the
    // end of the object.
    for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(8), whole.size() - 2}) {
        m_dir.WriteFile("cut.z3", whole.substr(0, size));
        EXPECT_FALSE(Read("cut.%", false)) << size;
    }
    m_dir.WriteFile("cut.xml", "not xml at all");
    EXPECT_FALSE(Read("cut.%", true));
}

// A null object and an empty path are each tried both ways: throw_off gives false, throw_on gives
// call_fail. The last check would also show a temporary left behind.
TEST_F(ObjectFileTest, BadArgumentsWriteNothing)
{
    EXPECT_FALSE(Write(Ref(), "none.%", false));
    EXPECT_THROW(static_cast<void>(ObjectFile::WriteObject(Ref(), Wide(m_dir / "none.%").c_str(), nullptr, false, 18,
                                                           throw_on, false)),
                 Comm::call_fail);
    EXPECT_FALSE(ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), L"", nullptr, false, 18, throw_off, false));
    EXPECT_THROW(
        static_cast<void>(ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), L"", nullptr, false, 18, throw_on, false)),
        Comm::call_fail);
    EXPECT_TRUE(Names(m_dir.Path()).empty());
}

TEST_F(ObjectFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    ASSERT_TRUE(Write(Ref(Stamped(1, 5, 1)), "keep.%", false));
    std::string const before = testsupport::TempDir::ReadFile(m_dir / "keep.z3");
    // The header writer fails a version it does not know.
    EXPECT_FALSE(Write(Ref(Stamped(2, 6, 1)), "keep.%", false, 19));
    // Version 1 is refused as 19 is, this time by an exception. The type expected is
    // qor::exception, where bad arguments give call_fail.
    EXPECT_THROW(static_cast<void>(ObjectFile::WriteObject(Ref(Stamped(2, 6, 1)), Wide(m_dir / "keep.%").c_str(),
                                                           nullptr, false, 1, throw_on, false)),
                 qor::exception);
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "keep.z3"), before);
    // The whole listing is compared, dot files included, so a temporary left by either failed
    // write would fail here.
    EXPECT_EQ(Names(m_dir.Path()), std::vector<std::string>{"keep.z3"});
    // A directory that cannot hold the temporary.
    EXPECT_FALSE(Write(Ref(Stamped(2, 6, 1)), "absent/keep.%", false));
}

TEST_F(ObjectFileTest, AWriteMakesItsDirectoryOnRequestAndADataFileForTheGroup)
{
    std::string const path = m_dir / "a/b/obj.%";
    // The same write is refused while a/b is missing and succeeds once the last argument asks for
    // the directory, with both levels made.
    EXPECT_FALSE(
        ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), Wide(path).c_str(), nullptr, false, 18, throw_off, false));
    ASSERT_TRUE(
        ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), Wide(path).c_str(), nullptr, false, 18, throw_off, true));
    struct stat st {};
    ASSERT_EQ(stat((m_dir / "a/b/obj.z3").c_str(), &st), 0);
    // The mask drops the file type bits. The mode must match exactly, so a umask of 022, which
    // turns a 0660 asked for at creation into 0640, must not show in the result.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // One that holds a secret is its owner's, also when it replaces a shared one.
    ASSERT_TRUE(ObjectFile::WriteObject(Ref(Stamped(1, 3, 1)), Wide(path).c_str(), nullptr, false, 18, throw_off, false,
                                        ObjectFile::PrivateFileMode));
    ASSERT_EQ(stat((m_dir / "a/b/obj.z3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The two forms are separate files, so obj.z3 does not make the text form exist.
    EXPECT_TRUE(ObjectFile::FileExists(Wide(path).c_str(), false));
    EXPECT_FALSE(ObjectFile::FileExists(Wide(path).c_str(), true));
    // A directory under the resolved name counts.
    ASSERT_EQ(mkdir((m_dir / "a/b/obj.xml").c_str(), 0700), 0);
    EXPECT_TRUE(ObjectFile::FileExists(Wide(path).c_str(), true));
}

TEST_F(ObjectFileTest, MakingADirectoryMakesTheLevelsMissingAboveItAndTakesOneThatStands)
{
    ASSERT_TRUE(ObjectFile::MakeDirectory(Wide(m_dir / "a/b/c").c_str()));
    struct stat st {};
    ASSERT_EQ(stat((m_dir / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A trailing slash and the steps . and .. lead to directories that already stand, which counts
    // as success. The listing below shows that nothing extra was made on the way.
    EXPECT_TRUE(ObjectFile::MakeDirectory(Wide(m_dir / "a/b/c/").c_str()));
    EXPECT_TRUE(ObjectFile::MakeDirectory(Wide(m_dir / "a/./b/../b").c_str()));
    EXPECT_EQ(Names(m_dir / "a/b"), std::vector<std::string>{"c"});
    // A file in the way, at the directory or above it, stops it with an Error line.
    m_dir.WriteFile("f", "");
    EXPECT_FALSE(ObjectFile::MakeDirectory(Wide(m_dir / "f").c_str()));
    EXPECT_FALSE(ObjectFile::MakeDirectory(Wide(m_dir / "f/g").c_str()));
    std::vector<testsupport::LogRecord> const records = m_log->Records();
    // Two records for two failures also means that the successful calls above logged nothing.
    ASSERT_EQ(records.size(), 2u);
    for (testsupport::LogRecord const& record : records) {
        // The / binds tighter than the +, so the path is joined first. Both records name f, even
        // for f/g, because f is the level that stopped the call.
        EXPECT_EQ(record.text, "cannot make the directory " + m_dir / "f" + ": File exists");
        EXPECT_EQ(record.severity, Os::Log::Error);
    }
}

// A temporary is a dot, the target's name, .tmp- and six characters. Each file kept misses part of
// that: .cue.z3.tmp-short has five characters at the end, cue.z3.tmp-Ab12Cd has no leading dot.
// The count of 2 includes the one inside the directory 7, so subdirectories are searched too.
TEST_F(ObjectFileTest, StaleTemporariesAreRemovedAndNothingElse)
{
    m_dir.WriteFile(".cue.z3.tmp-Ab12Cd", "cut short");
    ASSERT_EQ(mkdir((m_dir / "7").c_str(), 0700), 0);
    m_dir.WriteFile("7/.9.z3.tmp-xyzXYZ", "cut short");
    for (std::string const name : {"cue.z3", ".hidden", ".cue.z3.tmp-short", "cue.z3.tmp-Ab12Cd", "7/9.z3"})
        m_dir.WriteFile(name, "kept");
    EXPECT_EQ(ObjectFile::RemoveStaleTemporaries(Wide(m_dir.Path()).c_str()), 2u);
    std::vector<std::string> names = Names(m_dir.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".cue.z3.tmp-short", ".hidden", "7", "cue.z3", "cue.z3.tmp-Ab12Cd"}));
    EXPECT_EQ(Names(m_dir / "7"), std::vector<std::string>{"9.z3"});
}

// A large file that a write replaces gives its blocks back once the rename
// is on the device, and only a file that nothing else names: one linked
// elsewhere, one replaced by a write that syncs later, and a small one keep
// theirs. The new file reads whole every time.
TEST_F(ObjectFileTest, AReplacedLargeFileGivesItsSpaceBackOnceNothingNamesIt)
{
    auto const note = [](char c) {
        auto* made = new Note;
        // Two bytes a character: past the size from which files are large.
        made->text = QString(3 << 20, QChar(c));
        return Ref(made);
    };
    struct Case {
        char const* name;
        bool large;
        bool linked;
        ObjectFile::Flush flush;
        bool givenBack;
    };
    // Each case after the first changes one condition of it, so a failure points at that
    // condition. Large and small describe the file being replaced; the new one is large in all of
    // them.
    Case const cases[] = {
        {"large, named nowhere else", true, false, ObjectFile::Flush::EachWrite, true},
        {"large, linked elsewhere", true, true, ObjectFile::Flush::EachWrite, false},
        {"large, synced later", true, false, ObjectFile::Flush::Later, false},
        {"small", false, false, ObjectFile::Flush::EachWrite, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const file = m_dir / "media.z3";
        Ref const old = c.large ? note('o') : Ref(Stamped(1, 5, 1));
        ASSERT_TRUE(Write(old, "media.%", false));
        std::string const before = testsupport::TempDir::ReadFile(file);
        if (c.linked) {
            ASSERT_EQ(link(file.c_str(), (m_dir / "linked").c_str()), 0);
        }
        // Opened before the second write, this descriptor stays on the old file after the rename
        // has taken its name away; opened later, it would show the new one. It is not a name, so
        // it does not stop the space from being given back, as the first case shows.
        int const held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        Ref const next = note('n');
        ASSERT_TRUE(ObjectFile::WriteObject(next, Wide(m_dir / "media.%").c_str(), nullptr, false, 18, throw_off, false,
                                            ObjectFile::DataFileMode, c.flush));
        struct stat st {};
        ASSERT_EQ(fstat(held, &st), 0);
        close(held);
        if (c.givenBack) {
            // The old file is emptied, not just unnamed: both its length and its blocks read 0
            // through the open descriptor.
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_blocks, 0);
        } else {
            EXPECT_EQ(static_cast<std::size_t>(st.st_size), before.size());
        }
        if (c.linked) {
            EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "linked"), before);
        }
        Ref const stored = Read("media.%", false);
        auto const* read = dynamic_cast<Note const*>(stored.get());
        ASSERT_NE(read, nullptr);
        // Comparing inside EXPECT_TRUE keeps a failure from printing millions of characters.
        EXPECT_TRUE(read->text == static_cast<Note const&>(*next).text);
        // Just one case makes this link; in the others the call fails and its result is ignored.
        // media.z3 stays and is replaced by the next case's first write.
        unlink((m_dir / "linked").c_str());
    }
}

} // namespace
} // namespace storetest
