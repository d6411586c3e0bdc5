// The file entries of the media tree: the record with its attributes, the
// array's schema, and the deep copy of a tree from one database into another.

#include "lightinglayer/lumadex/show/lumadex_file_entry.h"

#include "lightinglayer/lumadex/show/lumadex_file_content.h"
#include "lightinglayer/lumadex/show/lumadex_file_entry_array.h"
#include "lightinglayer/lumadex/show/lumadex_image.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::FileContent;
using Lumadex::FileEntry;
using Lumadex::FileEntryArray;
using testsupport::MediaServers;

// Stands for "no object" in a content or thumbnail id, and is also what FileEntry::Copy returns
// when it fails, so the tests below compare both with it.
constexpr unsigned int fileEntryNone = 0xFFFFFFFF;

// Moves the ids into a std::set, so that a comparison depends on the members alone and not on the
// order in which the entry's own container yields them.
std::set<unsigned int> Ids(Lumadex::FileEntryIdSet const& ids)
{
    return std::set<unsigned int>(ids.begin(), ids.end());
}

TEST(FileEntryRecordTest, ANewEntryIsEmptyAndItsAttributesAreOrderedByKey)
{
    FileEntry entry;
    EXPECT_TRUE(entry.m_name.empty());
    EXPECT_EQ(entry.m_addressStart, 0);
    EXPECT_EQ(entry.m_addressRange, -1);
    EXPECT_EQ(entry.m_contentId, fileEntryNone);
    EXPECT_EQ(entry.m_thumbnailId, fileEntryNone);
    EXPECT_TRUE(entry.m_childIds.empty());
    EXPECT_TRUE(entry.getAttributeKeys().empty());

    // Four calls but three keys: the second write to "width" replaces 640 by 1280, while "Width"
    // is a key of its own because case counts.
    entry.setAttribute(L"width", L"640");
    entry.setAttribute(L"Width", L"");
    entry.setAttribute(L"w", L"1");
    entry.setAttribute(L"width", L"1280");
    qor::vector<qor::gstring> const keys = entry.getAttributeKeys();
    // The order is by character code: 'W' (0x57) comes before 'w' (0x77), and "w" comes before
    // "width" because it is a prefix of it.
    EXPECT_EQ(std::vector<std::wstring>(keys.begin(), keys.end()),
              (std::vector<std::wstring>{L"Width", L"w", L"width"}));

    bool found = false;
    EXPECT_EQ(entry.getAttribute(L"width", &found), L"1280");
    EXPECT_TRUE(found);
    found = false;
    // An attribute with an empty value is still present. The text returned is the same as for the
    // missing "height" below, so the flag alone tells the two apart.
    EXPECT_EQ(entry.getAttribute(L"Width", &found), L"");
    EXPECT_TRUE(found);
    found = false;
    EXPECT_EQ(entry.getAttribute(L"height", &found), L"");
    EXPECT_FALSE(found);
    // The lookup sets the flag on a hit and leaves it alone on a miss: it starts true here and is
    // still true afterwards. A caller must therefore clear it before each call, as done above.
    found = true;
    entry.getAttribute(L"height", &found);
    EXPECT_TRUE(found);

    // The overload that fills a reference reports a miss by its return value and leaves the
    // caller's text as it was.
    qor::gstring value = L"kept";
    EXPECT_FALSE(entry.getAttribute(L"height", value));
    EXPECT_EQ(value, L"kept");
    EXPECT_TRUE(entry.getAttribute(L"w", value));
    EXPECT_EQ(value, L"1");
    entry.removeAttribute(L"w");
    // Removing a key that is not there changes nothing, so of the three keys just "w" goes and two
    // remain.
    entry.removeAttribute(L"height");
    EXPECT_EQ(entry.getAttributeKeys().size(), 2u);
}

TEST(FileEntryRecordTest, AnEntryStoresItsMembersInTableOrder)
{
    FileEntry entry;
    entry.m_name = L"Gobos";
    entry.m_addressStart = 3;
    entry.m_addressRange = 12;
    entry.m_contentId = 5;
    entry.m_thumbnailId = 6;
    entry.m_childIds = {7, 8};
    // The value holds characters that XML must escape, so the text form below has to encode and
    // decode them to give the same string back.
    entry.setAttribute(L"kind", L"folder <a & b>");
    testsupport::TempDir dir;
    FileEntry back;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &entry, &back, xtti::TypeReg(1369), &bytes));
    std::vector<std::pair<unsigned int, unsigned int>> const heads = testsupport::MemberHeads(bytes);
    // Pins the numbers and the order of the stored members. Stored entries are read by these, so a
    // member moved or renumbered in the registration shows up here before it makes older data
    // unreadable.
    EXPECT_EQ(heads, (std::vector<std::pair<unsigned int, unsigned int>>{{27, 0x0B24},
                                                                         {21, 0x0B25},
                                                                         {21, 0x0B0A},
                                                                         {1372, 0x0B0B},
                                                                         {1372, 0x0C02},
                                                                         {1385, 0x0B0C},
                                                                         {1459, 0x0BA9},
                                                                         {54, 0x0B0D}}));
    // The entry goes through both archive forms. The values must come back equal from either,
    // while the XML file exists for the text form alone.
    for (bool text : {false, true}) {
        std::unique_ptr<FileEntry> const read = testsupport::ArchiveRoundTrip(dir, entry, text);
        // Has to be an ASSERT, since the following lines dereference the pointer.
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->m_name, L"Gobos");
        EXPECT_EQ(read->m_addressStart, 3);
        EXPECT_EQ(read->m_addressRange, 12);
        EXPECT_EQ(read->m_contentId, 5u);
        EXPECT_EQ(read->m_thumbnailId, 6u);
        EXPECT_EQ(Ids(read->m_childIds), (std::set<unsigned int>{7, 8}));
        // A null flag is accepted when the caller has no use for the answer.
        EXPECT_EQ(read->getAttribute(L"kind", nullptr), L"folder <a & b>");
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
}

// An image stores nothing, but copies and compares as a value.
TEST(FileEntryRecordTest, AnImageIsRegisteredWithAnEmptyForm)
{
    xtti::type_reg const& reg = xtti::TypeReg(1404);
    EXPECT_STREQ(reg.name, "Image");
    Lumadex::Image image;
    EXPECT_EQ(image.m_format, 0);
    // Format and data are given values other than those of a new image, so that a value that did
    // get stored would be noticed in the image read back.
    image.m_format = 4;
    image.m_data = {1, 2};
    Lumadex::Image copy = image;
    EXPECT_EQ(copy.m_data, image.m_data);
    testsupport::TempDir dir;
    Lumadex::Image back;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &image, &back, reg, &bytes));
    // Two bytes are the whole stored form, although the image holds a format and two bytes of data
    // at this point.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xD7, 0x33}));
    EXPECT_EQ(back.m_format, 0);
    // The registered comparison calls the images equal although their formats are 4 and 0: nothing
    // that it looks at differs. Code that must tell two images apart has to look at the fields
    // itself.
    EXPECT_EQ(reg.compare(&image, &back, reg), 0);
}

// Entries are stored in the library of the media servers and copied into the show, with the log
// and the progress calls recorded so that the tests can check what a copy reports.
class FileEntryCopyTest : public ::testing::Test {
protected:
    // Stores an entry in the library and returns its id there. Ids are handed out in the order of
    // storing, which the test with the cycle relies on. Without further arguments the entry has
    // neither content nor children.
    unsigned int Entry(wchar_t const* name, unsigned int content = fileEntryNone,
                       std::initializer_list<unsigned int> children = {})
    {
        return m_media.InLibrary(FileEntry::ArrayId, MediaServers::Entry(name, content, children));
    }
    unsigned int Copy(unsigned int id) { return FileEntry::Copy(id, m_media.Library(), m_media.Show(), m_progress); }
    // The id here is one of the show's, as returned by Copy or found among the children of a copy,
    // and not the id the entry had in the library.
    Comm::ConstObjectRef<FileEntry> Copied(unsigned int id) const
    {
        return m_media.Seen<FileEntry>(FileEntry::ArrayId, id);
    }

    std::vector<std::string> Errors() const { return testsupport::ErrorTexts(*m_log); }

    // Declared before the media servers, so that the recorder is there before they are built and
    // outlives them.
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
    MediaServers m_media;
    testsupport::RecordingProgress m_progress;
};

// Children first, each with its content: one the show holds with the same
// hash and bytes is shared, the other copied; every entry added moves the
// progress once.
TEST_F(FileEntryCopyTest, AFolderIsCopiedAfterItsChildren)
{
    // The show's own content, equal to the one that entry A gets in the library on the next line.
    // The copy of A must end up pointing at this one.
    unsigned int const held = m_media.InShow(FileContent::ArrayId, MediaServers::Content("a", "A"));
    unsigned int const a = Entry(L"A", m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("a", "A")));
    auto* withThumbnail =
        MediaServers::Entry(L"B", m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("b", "B")));
    withThumbnail->m_thumbnailId = m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("t", "T"));
    withThumbnail->m_addressStart = 4;
    withThumbnail->setAttribute(L"loop", L"yes");
    unsigned int const b = m_media.InLibrary(FileEntry::ArrayId, withThumbnail);
    // The children are named in the order b, a, but are copied by ascending id: A was stored first
    // and therefore comes first in the progress calls.
    unsigned int const folder = Entry(L"Folder", fileEntryNone, {b, a});

    unsigned int const copied = Copy(folder);
    // The show held no entries, so the copies are numbered in the order in which they are added: A
    // gets 1, B gets 2 and the folder, added last, gets 3.
    ASSERT_EQ(copied, 3u);
    // An entry announces itself before its children are visited and moves the progress after it
    // has been added. The folder's text therefore comes first and its move last, with both
    // children in between.
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 0 Copying FileEntry Folder", "text 0 Copying FileEntry A", "move 1",
                                        "text 0 Copying FileEntry B", "move 1", "move 1"}));
    Comm::ConstObjectRef<FileEntry> const made = Copied(copied);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->m_name, L"Folder");
    // The "no object" id is passed on as it is and not looked up as a content, which would fail.
    EXPECT_EQ(made->m_contentId, fileEntryNone);
    EXPECT_EQ(Ids(made->m_childIds), (std::set<unsigned int>{1, 2}));
    Comm::ConstObjectRef<FileEntry> const madeA = Copied(1);
    Comm::ConstObjectRef<FileEntry> const madeB = Copied(2);
    ASSERT_TRUE(madeA && madeB);
    EXPECT_EQ(madeA->m_name, L"A");
    // The same id as the show's own content shows that the reference was redirected and not copied
    // from the library.
    EXPECT_EQ(madeA->m_contentId, held);
    EXPECT_EQ(madeB->m_addressStart, 4);
    EXPECT_EQ(madeB->getAttribute(L"loop", nullptr), L"yes");
    // Content and thumbnail are looked up in the show through the ids of the copy, which proves
    // that these ids were rewritten to the show's contents.
    Comm::ConstObjectRef<FileContent> const content =
        m_media.Seen<FileContent>(FileContent::ArrayId, madeB->m_contentId);
    Comm::ConstObjectRef<FileContent> const thumbnail =
        m_media.Seen<FileContent>(FileContent::ArrayId, madeB->m_thumbnailId);
    ASSERT_TRUE(content && thumbnail);
    EXPECT_EQ(content->m_data, ByteBuffer({'B'}));
    EXPECT_EQ(thumbnail->m_data, ByteBuffer({'T'}));
    // One edit for each of the two children and one for the folder.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 3u);
    EXPECT_TRUE(Errors().empty());
}

// An entry that two folders hold is copied once and both copies hold its
// one copy; an entry below itself fails the copy.
TEST_F(FileEntryCopyTest, ASharedChildIsCopiedOnceAndACycleFails)
{
    unsigned int const shared = Entry(L"Shared");
    unsigned int const left = Entry(L"Left", fileEntryNone, {shared});
    unsigned int const right = Entry(L"Right", fileEntryNone, {shared});
    unsigned int const root = Entry(L"Root", fileEntryNone, {left, right});
    unsigned int const copied = Copy(root);
    ASSERT_NE(copied, fileEntryNone);
    // Shared is reached through Left and again through Right, yet there are four edits and not
    // five: the copy remembers what it has already made.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 4u);
    std::set<unsigned int> const halves = Ids(Copied(copied)->m_childIds);
    ASSERT_EQ(halves.size(), 2u);
    // The walk goes Root, Left, Shared before anything is added, so Shared is the first entry of
    // the show and has id 1. Both halves must name it.
    for (unsigned int half : halves)
        EXPECT_EQ(Ids(Copied(half)->m_childIds), std::set<unsigned int>{1}) << half;
    std::vector<std::string> const calls = m_progress.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "move 1"), 4);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "text 0 Copying FileEntry Shared"), 1);

    // The library's entries 5 and 6 hold each other.
    auto* first = MediaServers::Entry(L"First", fileEntryNone, {6});
    // First names child 6 before that entry exists. The two id checks make sure that the next
    // entry stored closes the ring.
    EXPECT_EQ(m_media.InLibrary(FileEntry::ArrayId, first), 5u);
    EXPECT_EQ(Entry(L"Second", fileEntryNone, {5}), 6u);
    m_progress.Clear();
    EXPECT_EQ(Copy(5), fileEntryNone);
    // The walk goes from 5 to 6 and back to 5. The message names the entry met for the second
    // time, and that entry does not announce itself again.
    std::string const text = "FileEntry object for ID 5 lies below itself in source database library";
    EXPECT_EQ(m_progress.Calls(), (std::vector<std::string>{"text 0 Copying FileEntry First",
                                                            "text 0 Copying FileEntry Second", "text 2 " + text}));
    EXPECT_EQ(m_log->Count(Os::Log::Error, text), 1u);
    // Still the four edits of the first copy: entries are added after their children, so neither
    // First nor Second had been reached for adding when the ring was found.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 4u);
}

// A chain of 1024 entries copies; one entry more is refused, so that no
// stored tree runs the copy out of stack.
TEST_F(FileEntryCopyTest, ATreeDeeperThan1024LevelsIsRefused)
{
    // Entry n holds entry n - 1.
    std::map<unsigned int, Comm::Object*> chain;
    // Entry 1 has no child and ends the chain, so a copy that starts at entry n visits n levels.
    for (unsigned int id = 1; id <= 1025; ++id)
        chain[id] = id == 1 ? MediaServers::Entry(L"Level") : MediaServers::Entry(L"Level", fileEntryNone, {id - 1});
    // The chain goes into the library as one map, under the ids chosen here, because the child ids
    // are already written into the entries.
    MediaServers::StoreAll(m_media.Library(), FileEntry::ArrayId, chain);
    EXPECT_EQ(Copy(1025), fileEntryNone);
    // Entry 1025 is level 1, entry 2 is level 1024 and entry 1 would be level 1025, so entry 1 is
    // the one named in the refusal.
    std::string const text = "FileEntry object for ID 1 lies more than 1024 levels deep in source database library";
    EXPECT_EQ(m_progress.Calls().back(), "text 2 " + text);
    EXPECT_EQ(m_log->Count(Os::Log::Error, text), 1u);
    // Adding starts at the bottom of the chain, which was not reached, so the refused copy leaves
    // no edits at all.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 0u);
    EXPECT_NE(Copy(1024), fileEntryNone);
    // Starting one entry lower makes entry 1 level 1024, the last one allowed. The count started
    // at zero, so these edits all belong to this copy.
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 1024u);
}

// A child that cannot be copied fails the whole copy: the parent is not
// added, what was copied before it stays in the session.
TEST_F(FileEntryCopyTest, AFailedChildFailsItsParent)
{
    unsigned int const good = Entry(L"Good");
    // The library has no content 40, so this entry is found but its content is not.
    unsigned int const lost = Entry(L"Lost", 40);
    unsigned int const folder = Entry(L"Folder", fileEntryNone, {good, lost});
    EXPECT_EQ(Copy(folder), fileEntryNone);
    std::string const text = "FileContent object for ID 40 not found in source database library";
    // Good has its move, Lost has a text but no move, and the folder's move is missing because the
    // failure of Lost ends its copy too.
    EXPECT_EQ(m_progress.Calls(),
              (std::vector<std::string>{"text 0 Copying FileEntry Folder", "text 0 Copying FileEntry Good", "move 1",
                                        "text 0 Copying FileEntry Lost", "text 2 " + text}));
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 1u);
    // The failure is logged once, where it happens. The parent passes it on without an error of
    // its own.
    EXPECT_EQ(Errors(), std::vector<std::string>{text});
}

// One copy that must be refused, with the progress calls that it makes until then. The last of
// these calls is the error text.
struct EntryRefusal {
    char const* what;
    // False puts the bare server, which lacks the file entry array, in the place of the library.
    // The next flag does the same for the show.
    bool sourceArray;
    bool targetArray;
    unsigned int id;
    std::vector<std::string> calls;
};

TEST_F(FileEntryCopyTest, ACopyThatCannotBeMadeSaysWhy)
{
    unsigned int const entry = Entry(L"Clip");
    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    // The cases follow the order of the checks: the source array and the entry are looked up
    // before the entry is announced, the target array after it. That is why just the last case has
    // a "Copying" text.
    EntryRefusal const cases[] = {
        {"no source array", false, true, entry, {"text 2 FileEntry array not found in source database bare"}},
        {"a missing entry", true, true, 9, {"text 2 FileEntry object for ID 9 not found in source database library"}},
        {"no target array",
         true,
         false,
         entry,
         {"text 0 Copying FileEntry Clip", "text 2 FileEntry array not found in target database bare"}},
    };
    for (EntryRefusal const& c : cases) {
        // Progress and log are shared by the cases, so both are emptied to count what one case
        // alone adds.
        m_progress.Clear();
        m_log->Clear();
        Comm::Database& from = c.sourceArray ? m_media.Library() : bare.Server();
        Comm::Database& to = c.targetArray ? m_media.Show() : bare.Server();
        EXPECT_EQ(FileEntry::Copy(c.id, from, to, m_progress), fileEntryNone) << c.what;
        EXPECT_EQ(m_progress.Calls(), c.calls) << c.what;
        // Skips the seven characters of "text 2 ", leaving the bare message: progress and log must
        // carry the same words.
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.calls.back().substr(7)), 1u) << c.what;
    }

    m_progress.Clear();
    // A cancelled progress ends the copy before the entry is announced. The caller gets the same
    // id as for an error, but no text.
    m_progress.SetCancelled(true);
    EXPECT_EQ(Copy(entry), fileEntryNone);
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_media.Edits(FileEntry::ArrayId), 0u);
}

TEST_F(FileEntryCopyTest, TheSchemaIsThatOfArray46)
{
    Comm::SchemaRef const schema = FileEntryArray::GetSchema();
    // Every call hands out one shared schema object and not a new one.
    EXPECT_EQ(schema.get(), FileEntryArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 46u);
    EXPECT_EQ(schema->GetName(), L"FileEntry");
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFFFFBu);
    EXPECT_EQ(schema->GetIdMapperType(), Comm::Schema::SimpleIdMapper);
    // The reason why the first copy made in an empty show gets id 1 in the tests above.
    EXPECT_EQ(schema->GetFirstDynamicId(), 1u);
    EXPECT_FALSE(schema->GetCacheOnSync());
    // Two servers are open here, the library and the show. The static accessor gives the show's
    // array.
    EXPECT_EQ(FileEntryArray::Get().get(), m_media.Show().GetArray(46).get());

    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    // Initialising fails on a server that has no such array, and this is logged as critical and
    // not as a mere error.
    EXPECT_FALSE(schema->Initialize(bare.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Critical, "FILE_ENTRY_ID_SPACE array not found"), 1u);
}

} // namespace
