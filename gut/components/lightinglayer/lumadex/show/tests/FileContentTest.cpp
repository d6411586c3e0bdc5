// The file contents: their record, the hooks that keep the array's two
// indexes in step inside each session, the lookups, and the copy from one
// database into another.

#include "lightinglayer/lumadex/show/lumadex_file_content.h"

#include "lightinglayer/lumadex/show/lumadex_file_content_array.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/MediaServers.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/task/RecordingProgress.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::FileContent;
using Lumadex::FileContentArray;
using Lumadex::FileContentHashIndex;
using Lumadex::FileContentId;
using Lumadex::FileContentIdSet;
using Lumadex::FileContentTagIndex;
using testsupport::MediaServers;

// The id that stands for "no content": the hash lookups return it for an unknown hash, and Copy
// returns it when it refuses or is cancelled.
constexpr unsigned int noId = 0xFFFFFFFF;

// Nothing is digested here: the characters themselves become the bytes, so "h" gives a buffer of
// one byte. A test can therefore give two contents the same hash with different data. The same
// conversion builds the expected m_data.
ByteBuffer ContentHash(std::string const& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end());
}

// Copies the tags into a plain vector that gtest can compare and print. Order and repeats are
// kept, so a test also notices tags that were reordered or merged.
std::vector<std::wstring> TagTexts(Lumadex::TagVector const& tags)
{
    return std::vector<std::wstring>(tags.begin(), tags.end());
}

// Each test gets fresh servers and its own log. Members are constructed in the order declared and
// destroyed in reverse, so the log recorder exists before the servers start and is still there
// while they close.
class FileContentTest : public ::testing::Test {
protected:
    // Adds the content through the selected session on the show; its id.
    unsigned int Add(FileContent* content)
    {
        // The call fills in the id that the array chose. The check is an EXPECT because an ASSERT
        // returns without a value, which does not compile in a function that returns one.
        Comm::object_reference at;
        EXPECT_TRUE(m_media.Show()
                        .GetArray(FileContent::ArrayId)
                        ->multi_add(at, Comm::ObjectRef<Comm::Object>(content), throw_off));
        return at.id;
    }
    // The object as the session sees it, with edits that are not committed yet. Ids 0 and 1 give
    // the two indexes, since they lie in the same array as the contents.
    Comm::ObjectRef<Comm::Object> SessionObject(unsigned int id)
    {
        return m_media.Session().GetObject(FileContent::ArrayId, id, throw_off);
    }
    bool Commit() { return m_media.Session().Commit(throw_off, Task::NullProgress); }
    // Reads the show's array instead of the session, so a content that the selected session has
    // only added is not found here. Comparing this with SessionObject tells pending edits from
    // committed ones.
    Comm::ObjectRef<Comm::Object> Committed(unsigned int id) const
    {
        return m_media.Show().GetArray(FileContent::ArrayId)->GetObject(id, throw_off);
    }
    // Copies from the library into the show, the direction that most copy tests need. Tests that
    // use other servers call FileContent::Copy directly.
    unsigned int Copy(unsigned int id) { return FileContent::Copy(id, m_media.Library(), m_media.Show(), m_progress); }

    std::vector<std::string> Errors() const { return testsupport::ErrorTexts(*m_log); }

    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
    MediaServers m_media;
    testsupport::RecordingProgress m_progress;
};

TEST_F(FileContentTest, ANewContentIsEmptyAndStoresItsMembersInTableOrder)
{
    FileContent const empty;
    EXPECT_TRUE(empty.m_type.empty());
    EXPECT_TRUE(empty.m_hash.empty());
    EXPECT_TRUE(empty.m_data.empty());
    EXPECT_TRUE(empty.m_tags.empty());
    // The number and the name are checked together, since the type registry must lead from this
    // code back to the same class.
    EXPECT_EQ(empty.GetTypeCode_private(), 1374u);
    EXPECT_STREQ(xtti::TypeReg(1374).name, "FileContent");

    // The hash and the data contain characters that XML must escape, and the two tags differ only
    // in case. A text archive that forgets to escape, or a tag list that folds case, fails below.
    std::unique_ptr<FileContent> const content(MediaServers::Content("<h>", "bytes & more", {L"Gobo", L"gobo"}));
    testsupport::TempDir dir;
    FileContent back;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, content.get(), &back, xtti::TypeReg(1374), &bytes));
    std::vector<std::pair<unsigned int, unsigned int>> const heads = testsupport::MemberHeads(bytes);
    // The numbers are written out because a round trip alone would still pass if writer and reader
    // changed together. Reordering the member table changes this list and so the stored form.
    EXPECT_EQ(heads, (std::vector<std::pair<unsigned int, unsigned int>>{
                         {27, 0x0B11}, {1350, 0x0B13}, {1350, 0x0B12}, {1410, 0x0B6B}, {54, 0x0B10}}));
    // Both archive forms must give the same content back. The flag is printed on failure to show
    // which of them broke.
    for (bool text : {false, true}) {
        std::unique_ptr<FileContent> const read = testsupport::ArchiveRoundTrip(dir, *content, text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->m_type, L"image/png");
        EXPECT_EQ(read->m_hash, ContentHash("<h>"));
        EXPECT_EQ(read->m_data, ContentHash("bytes & more"));
        EXPECT_EQ(TagTexts(read->m_tags), (std::vector<std::wstring>{L"Gobo", L"gobo"}));
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
}

// Contents take ids from 2; the first makes the hash index, and the tag
// index waits for the first content with tags.
TEST_F(FileContentTest, TheIndexesAreMadeByTheFirstContentsThatNeedThem)
{
    Comm::EditSession& session = m_media.Session();
    // With neither index made yet, the lookups must answer "not found" instead of failing: noId
    // for an id, an empty result for the rest.
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("a")), noId);
    EXPECT_TRUE(FileContentArray::GetHashFromId(session, 2).empty());
    EXPECT_TRUE(GetTagsFromId(session, 2).empty());
    EXPECT_TRUE(GetIdsFromTag(session, L"gobo").empty());

    EXPECT_EQ(Add(MediaServers::Content("a", "A")), 2u);
    EXPECT_TRUE(Comm::ObjectRef<FileContentHashIndex>(SessionObject(0).GetObject()));
    // The first content has no tags, so id 1 is still vacant although id 0 is already taken by the
    // hash index.
    EXPECT_FALSE(SessionObject(1));
    EXPECT_EQ(Add(MediaServers::Content("b", "B", {L"gobo", L"Gobo"})), 3u);
    EXPECT_TRUE(Comm::ObjectRef<FileContentTagIndex>(SessionObject(1).GetObject()));
    ASSERT_TRUE(Commit());

    EXPECT_TRUE(Comm::ObjectRef<FileContentHashIndex>(Committed(0).GetObject()));
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("b")), 3u);
    EXPECT_EQ(FileContentArray::GetHashFromId(session, 2), ContentHash("a"));
    // Both spellings come back as separate tags, in the order in which they were given.
    EXPECT_EQ(TagTexts(GetTagsFromId(session, 3)), (std::vector<std::wstring>{L"gobo", L"Gobo"}));
    EXPECT_EQ(GetIdsFromTag(session, L"Gobo"), FileContentIdSet{FileContentId(3)});
    // This lookup takes a database instead of a session, so it finds "a" only because of the
    // commit above. The library has its own array and knows nothing of the show's contents.
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("a"), m_media.Show()), 2u);
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("a"), m_media.Library()), noId);
    EXPECT_TRUE(Errors().empty());
}

// A second content of a taken hash is stored unindexed by its hash: the
// lookup keeps naming the first, and the two Error lines say why.
TEST_F(FileContentTest, ADuplicateHashIsStoredButNotIndexed)
{
    ASSERT_EQ(Add(MediaServers::Content("h", "one")), 2u);
    // The add itself succeeds, so the check inside Add holds; only the hash entry is refused.
    // Content 3 can be reached by its id but not by its hash.
    ASSERT_EQ(Add(MediaServers::Content("h", "two")), 3u);
    EXPECT_TRUE(SessionObject(3));
    EXPECT_EQ(FileContentArray::GetIdFromHash(m_media.Session(), ContentHash("h")), 2u);
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{
                  "Warning: found identical hashes with different  FileContentIds. Found id 2 already in HashIndex. "
                  "Tried to add 3",
                  "Add of new index 3 with hash mapping failed"}));
    // The first text begins with "Warning", yet both lines are logged at Error level, once each.
    for (std::string const& text : Errors())
        EXPECT_EQ(m_log->Count(Os::Log::Error, text), 1u) << text;
}

// Changes and removals move the entries; a tag left without contents goes;
// a hash taken over by another content stays with it when the older
// content goes.
TEST_F(FileContentTest, ChangesAndRemovalsKeepTheIndexesInStep)
{
    Comm::EditSession& session = m_media.Session();
    Comm::ArrayRef const contents = m_media.Show().GetArray(FileContent::ArrayId);
    ASSERT_EQ(Add(MediaServers::Content("h", "one", {L"red"})), 2u);
    ASSERT_EQ(Add(MediaServers::Content("x", "two", {L"red", L"blue"})), 3u);
    ASSERT_TRUE(Commit());

    // The change is made on a clone and handed in through UpdateObject, which lets the hooks
    // compare old and new content and move the index entries. Editing the committed object
    // directly would bypass the session.
    Comm::ObjectRef<FileContent> changed(contents->GetObject(3, throw_off)->Clone());
    changed->m_hash = ContentHash("h");
    changed->m_tags = Lumadex::TagVector();
    ASSERT_TRUE(session.UpdateObject(FileContent::ArrayId, 3, Comm::ObjectRef<Comm::Object>(changed.get()), throw_off));
    // An update takes over a hash that is in use, unlike an add, which leaves the entry with the
    // first content. Content 2 still carries "h", but the entry now names 3, and no Error line is
    // logged.
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("h")), 3u);
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("x")), noId);
    EXPECT_TRUE(GetTagsFromId(session, 3).empty());
    // Only content 3 had "blue", so the tag disappears with its last content. "red" stays, because
    // content 2 still has it.
    EXPECT_TRUE(GetIdsFromTag(session, L"blue").empty());

    ASSERT_TRUE(contents->multi_remove(2, throw_off));
    // Content 2 also had the hash "h", so a removal that erased the entry by hash alone would lose
    // content 3. The entry may go only if it names the content being removed.
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("h")), 3u);
    EXPECT_TRUE(GetIdsFromTag(session, L"red").empty());
    auto const tags = Comm::ConstObjectRef<FileContentTagIndex>(SessionObject(1).GetObject());
    ASSERT_TRUE(tags);
    // The maps are inspected directly because a lookup gives an empty set both for a missing tag
    // and for a tag left behind with no contents. The index object itself remains at id 1, empty.
    EXPECT_TRUE(tags->m_tagContentIdsMap.empty());
    EXPECT_TRUE(tags->m_contentIdTagsMap.empty());
    ASSERT_TRUE(Commit());
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("h"), m_media.Show()), 3u);
    EXPECT_TRUE(Errors().empty());
}

// One session copies each index once however many contents it adds, and
// the committed indexes are left as they were until the session commits;
// a cancelled session leaves them as they were.
TEST_F(FileContentTest, ASessionCopiesEachIndexOnceAndACancelLeavesThemAlone)
{
    ASSERT_EQ(Add(MediaServers::Content("a", "A", {L"red"})), 2u);
    ASSERT_TRUE(Commit());
    // Holding these references keeps the committed objects alive, so the address comparisons below
    // cannot be fooled by a new object placed at a freed address.
    Comm::ObjectRef<Comm::Object> const committedHashes = Committed(0);
    Comm::ObjectRef<Comm::Object> const committedTags = Committed(1);

    Add(MediaServers::Content("b", "B", {L"red"}));
    // Only addresses are kept: an equal address after a later add means that the index was changed
    // in place instead of copied again. They may be followed only while the session keeps its
    // copies, so the last use comes before Cancel.
    Comm::Object const* const hashes = SessionObject(0).GetObject();
    Comm::Object const* const tags = SessionObject(1).GetObject();
    EXPECT_NE(hashes, committedHashes.GetObject());
    EXPECT_NE(tags, committedTags.GetObject());
    for (char const* hash : {"c", "d", "e"}) {
        Add(MediaServers::Content(hash, hash, {L"red"}));
        EXPECT_EQ(SessionObject(0).GetObject(), hashes) << hash;
        EXPECT_EQ(SessionObject(1).GetObject(), tags) << hash;
    }
    // Five contents have the tag: the committed one, "b", and the three from the loop.
    EXPECT_EQ(static_cast<FileContentTagIndex const*>(tags)->GetIdsFromTag(L"red").size(), 5u);

    m_media.Session().Cancel();
    EXPECT_EQ(Committed(0).GetObject(), committedHashes.GetObject());
    // The references taken before the edits still show one entry in each direction, so the
    // session's adds never reached the committed objects.
    auto const* const before = static_cast<FileContentHashIndex const*>(committedHashes.GetObject());
    EXPECT_EQ(before->m_contentIdHashMap.size(), 1u);
    EXPECT_EQ(before->m_hashContentIdMap.size(), 1u);
    EXPECT_EQ(static_cast<FileContentTagIndex const*>(committedTags.GetObject())->GetIdsFromTag(L"red"),
              FileContentIdSet{FileContentId(2)});
    // After the cancel the session looks in the committed index again, where "c" was never
    // entered.
    EXPECT_EQ(FileContentArray::GetIdFromHash(m_media.Session(), ContentHash("c")), noId);
}

// An undo around an add gives both indexes back as they were before it,
// though the add changed the session's own copies in place.
TEST_F(FileContentTest, AnUndoneAddLeavesTheIndexesAsBefore)
{
    Comm::EditSession& session = m_media.Session();
    ASSERT_EQ(Add(MediaServers::Content("a", "A", {L"red"})), 2u);
    {
        // The rollback happens in the destructor at the closing brace, so the checks inside the
        // block see content 3 and those after it must not. The first add lies outside the block
        // and survives, although it is not committed either.
        Comm::EditSession::Undo const undo(session);
        ASSERT_EQ(Add(MediaServers::Content("b", "B", {L"red", L"blue"})), 3u);
        EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("b")), 3u);
        EXPECT_EQ(GetIdsFromTag(session, L"red"), (FileContentIdSet{FileContentId(2), FileContentId(3)}));
    }
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("b")), noId);
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("a")), 2u);
    // The set shrinks from {2, 3} back to {2}: the undo must restore an entry that already
    // existed, not just drop new ones such as "blue".
    EXPECT_EQ(GetIdsFromTag(session, L"red"), FileContentIdSet{FileContentId(2)});
    EXPECT_TRUE(GetIdsFromTag(session, L"blue").empty());
    EXPECT_TRUE(Errors().empty());
}

// A session that is not selected hands out its objects copy-on-write: a
// reader holding the session's index keeps what it read, the next add changes
// a copy that the session keeps, and the adds after it change that copy.
TEST_F(FileContentTest, AnIndexThatAReaderHoldsIsNotChangedUnderIt)
{
    Comm::EditSession& session = m_media.Session();
    ASSERT_EQ(Add(MediaServers::Content("a", "A", {L"red"})), 2u);
    // From here on the fixture's Add is of no use, because it reaches the session only while that
    // is selected. The lambda below adds through the session itself.
    session.Deselect();
    auto const add = [&session](FileContent* content) {
        Comm::object_reference at;
        EXPECT_TRUE(session.AddObject(FileContent::ArrayId, at, Comm::ObjectRef<Comm::Object>(content), throw_off));
        return at.id;
    };
    // This reference plays the reader. As long as it is held, the session may not change the index
    // object in place.
    Comm::ObjectRef<Comm::Object> const read = SessionObject(0);
    EXPECT_EQ(add(MediaServers::Content("b", "B", {L"red"})), 3u);
    Comm::Object const* const copy = SessionObject(0).GetObject();
    EXPECT_NE(copy, read.GetObject());
    // The reader's index still has its one entry, for "a", while the session's copy has two.
    EXPECT_EQ(static_cast<FileContentHashIndex const*>(read.GetObject())->m_contentIdHashMap.size(), 1u);
    EXPECT_EQ(add(MediaServers::Content("c", "C", {})), 4u);
    // Only an address was kept for the copy, so no reader holds it and the second add can change
    // it in place.
    EXPECT_EQ(SessionObject(0).GetObject(), copy);
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("b")), 3u);
    EXPECT_EQ(FileContentArray::GetIdFromHash(session, ContentHash("c")), 4u);
    EXPECT_EQ(GetIdsFromTag(session, L"red"), (FileContentIdSet{FileContentId(2), FileContentId(3)}));
    // Selects the session again, the state in which the fixture handed it out.
    session.Select();
}

// A served array without its schema's array refuses to start.
TEST_F(FileContentTest, TheSchemaIsThatOfArray45)
{
    Comm::SchemaRef const schema = FileContentArray::GetSchema();
    // Each call returns the same schema object, not a new one with equal values.
    EXPECT_EQ(schema.get(), FileContentArray::GetSchema().get());
    EXPECT_EQ(schema->GetId(), 45u);
    EXPECT_EQ(schema->GetName(), L"FileContent");
    EXPECT_EQ(schema->GetArchiveSize(), 0xFFFFFFFBu);
    EXPECT_EQ(schema->GetIdMapperType(), Comm::Schema::SimpleIdMapper);
    // Starting at 2 keeps ids 0 and 1 free for the hash index and the tag index, so no content can
    // be given the place of either.
    EXPECT_EQ(schema->GetFirstDynamicId(), 2u);
    EXPECT_FALSE(schema->GetCacheOnSync());
    EXPECT_EQ(FileContentArray::Get().get(), m_media.Show().GetArray(45).get());

    // A server opened without arrays, so Initialize finds none with the schema's id; it must
    // return false and log one Critical line.
    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    EXPECT_FALSE(schema->Initialize(bare.Server()));
    EXPECT_EQ(m_log->Count(Os::Log::Critical, "FILE_CONTENT_ID_SPACE array not found"), 1u);
}

// One pair of contents, the first put into the show and the second into the library before the
// copy. If shared is true, the copy must return the id already in the show; log lists the Error
// lines expected from the copy.
struct ShareCase {
    char const* what;
    std::string targetHash;
    std::string targetData;
    std::string sourceHash;
    std::string sourceData;
    bool shared;
    std::vector<std::string> log;
};

// The target's content of the same hash is shared only when its bytes are
// the same and the hash is not empty; otherwise the copy is a new content,
// and a hash already taken in the target gives the duplicate's lines.
TEST_F(FileContentTest, ACopySharesOnlyAContentOfTheSameHashAndBytes)
{
    // The ids in these texts are fixed because each case starts with new servers: the content
    // already in the show gets 2 and the copy gets 3.
    std::vector<std::string> const duplicate = {
        "Warning: found identical hashes with different  FileContentIds. Found id 2 already in HashIndex. Tried to "
        "add 3",
        "Add of new index 3 with hash mapping failed"};
    // "bytes!" begins with all the bytes of the target's content, so a comparison that stopped at
    // the shorter length would share it wrongly. The empty hash is entered in the index like any
    // other, hence the duplicate lines, but it never counts as a match.
    ShareCase const cases[] = {
        {"same hash and bytes", "h", "bytes", "h", "bytes", true, {}},
        {"same hash, other bytes", "h", "bytes", "h", "other", false, duplicate},
        {"same hash, a longer file", "h", "bytes", "h", "bytes!", false, duplicate},
        {"an empty hash", "", "bytes", "", "bytes", false, duplicate},
        {"another hash", "h", "bytes", "k", "bytes", false, {}},
    };
    for (ShareCase const& c : cases) {
        MediaServers media;
        unsigned int const held = media.InShow(FileContent::ArrayId, MediaServers::Content(c.targetHash, c.targetData));
        unsigned int const source =
            media.InLibrary(FileContent::ArrayId, MediaServers::Content(c.sourceHash, c.sourceData, {L"tag"}));
        // Drops what the setup logged, so that only the lines of the copy are compared.
        m_log->Clear();
        unsigned int const copied = FileContent::Copy(source, media.Library(), media.Show(), m_progress);
        ASSERT_NE(copied, noId) << c.what;
        if (c.shared) {
            EXPECT_EQ(copied, held) << c.what;
            // Sharing leaves the session without edits of this array: nothing was added, and the
            // indexes were not touched.
            EXPECT_EQ(media.Edits(FileContent::ArrayId), 0u) << c.what;
        } else {
            EXPECT_EQ(copied, 3u) << c.what;
            Comm::ConstObjectRef<FileContent> const made = media.Seen<FileContent>(FileContent::ArrayId, copied);
            ASSERT_TRUE(made) << c.what;
            EXPECT_EQ(made->m_data, ContentHash(c.sourceData)) << c.what;
            EXPECT_EQ(made->m_hash, ContentHash(c.sourceHash)) << c.what;
            EXPECT_EQ(made->m_type, L"image/png") << c.what;
            // The library's content has a tag that the show's content lacks, so this shows that
            // tags travel with a new copy. They play no part in sharing: the first case shares
            // despite the difference.
            EXPECT_EQ(TagTexts(made->m_tags), std::vector<std::wstring>{L"tag"}) << c.what;
        }
        EXPECT_EQ(Errors(), c.log) << c.what;
        EXPECT_TRUE(m_progress.Calls().empty()) << c.what;
    }
}

// Each copied content is committed by itself, so that the show's session
// never holds a package's media until the caller commits; a session that
// edits the contents already takes the copy instead, since a commit beside
// it would leave its copies of the indexes behind.
TEST_F(FileContentTest, ACopyIsCommittedAtOnceUnlessTheSessionEditsTheContents)
{
    unsigned int const first = m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("h1", "one", {L"a"}));
    unsigned int const second = m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("h2", "two"));

    // The session has not edited the contents yet, so this copy takes the path that commits at
    // once. The content is visible in the show although the test has not called Commit.
    unsigned int const committed = Copy(first);
    ASSERT_NE(committed, none);
    EXPECT_EQ(m_media.Edits(FileContent::ArrayId), 0u);
    Comm::ConstObjectRef<FileContent> const stored(Committed(committed));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->m_data, ContentHash("one"));
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("h1"), m_media.Show()), committed);
    EXPECT_EQ(GetIdsFromTag(m_media.Session(), L"a"), FileContentIdSet{FileContentId(committed)});

    // This pending add switches the next copy to the other path, where it joins the session's
    // edits.
    unsigned int const added = Add(MediaServers::Content("h3", "three"));
    unsigned int const pending = Copy(second);
    ASSERT_NE(pending, none);
    EXPECT_FALSE(Committed(pending));
    // The tag index is not among the edits, because neither of the two contents has tags.
    EXPECT_EQ(m_media.Edits(FileContent::ArrayId), 3u) << "the two contents and the hash index";
    EXPECT_EQ(FileContentArray::GetIdFromHash(m_media.Session(), ContentHash("h2")), FileContentId(pending));
    ASSERT_TRUE(Commit());
    EXPECT_TRUE(Committed(pending));
    EXPECT_TRUE(Committed(added));
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("h2"), m_media.Show()), pending);
    // The session copied the hash index after the first copy had been committed, so committing
    // that copy keeps the entry for "h1".
    EXPECT_EQ(FileContent::GetIdFromTargetDB(ContentHash("h1"), m_media.Show()), committed);
    EXPECT_TRUE(Errors().empty());
}

// Media past the streams' bound for counts of unknown data are stored and
// read back whole; once a store wrote them, neither the store nor its array
// holds them, and a copy reads its source for itself alone.
TEST_F(FileContentTest, LargeMediaAreReadBackFromTheFilesAndHeldOnlyWhileUsed)
{
    // 20u << 20 is 20,971,520 bytes, or 20 MiB.
    std::string const data(20u << 20, 'm');
    unsigned int const source = m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("big", data));
    // The cache check below means something only after the content has been written.
    ASSERT_TRUE(m_media.Library().AwaitWritten(60000));
    // Asks the array's cache without loading anything: the map goes in with an unloaded reference
    // under the id, and GetCache fills it only if the array holds the object. Calling GetObject
    // here would load the content and spoil the answer.
    auto heldIn = [](Comm::Database& database, unsigned int id) {
        Comm::ObjectMap cache{{id, Comm::ObjectRef<Comm::Object>()}};
        database.GetArray(FileContent::ArrayId)->GetCache(cache);
        return !cache.at(id).IsNotLoaded();
    };
    EXPECT_FALSE(heldIn(m_media.Library(), source));

    unsigned int const copied = Copy(source);
    ASSERT_NE(copied, none);
    // The copy had to read the whole source, yet the library's array must not keep it afterwards.
    EXPECT_FALSE(heldIn(m_media.Library(), source));
    ASSERT_TRUE(m_media.Show().AwaitWritten(60000));
    EXPECT_FALSE(heldIn(m_media.Show(), copied));
    // The show no longer holds the content at this point, so this read has to bring it back from
    // the files.
    Comm::ConstObjectRef<FileContent> const read(Committed(copied));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_data, ContentHash(data));
    EXPECT_TRUE(Errors().empty());
}

// One refused copy. A false flag puts the server without arrays on that side; text is expected
// both in the progress and in the log.
struct RefusalCase {
    char const* what;
    bool sourceArray;
    bool targetArray;
    unsigned int id;
    std::string text;
};

TEST_F(FileContentTest, ACopyThatCannotBeMadeSaysWhy)
{
    unsigned int const source = m_media.InLibrary(FileContent::ArrayId, MediaServers::Content("h", "bytes"));
    testsupport::ShowServer bare{{}, L"bare"};
    ASSERT_TRUE(bare.Open());
    // The library has one content, so id 9 does not exist. Id 0 does exist, since adding that
    // content made the hash index there; the copy must refuse it by its type, not merely because
    // nothing was found.
    RefusalCase const cases[] = {
        {"no source array", false, true, source, "FileContent array not found in source database bare"},
        {"a missing content", true, true, 9, "FileContent object for ID 9 not found in source database library"},
        {"an index, not a content", true, true, 0, "FileContent object for ID 0 not found in source database library"},
        {"no target array", true, false, source, "FileContent array not found in target database bare"},
    };
    for (RefusalCase const& c : cases) {
        m_progress.Clear();
        m_log->Clear();
        Comm::Database& from = c.sourceArray ? m_media.Library() : bare.Server();
        Comm::Database& to = c.targetArray ? m_media.Show() : bare.Server();
        EXPECT_EQ(FileContent::Copy(c.id, from, to, m_progress), noId) << c.what;
        // Comparing the whole list of calls also proves that the reason is reported once and that
        // nothing else is.
        EXPECT_EQ(m_progress.Calls(), std::vector<std::string>{"text 2 " + c.text}) << c.what;
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.text), 1u) << c.what;
    }

    m_progress.Clear();
    // A cancelled copy returns the same noId as a refused one but gives no text, so the caller
    // must ask the progress to tell the two apart.
    m_progress.SetCancelled(true);
    EXPECT_EQ(Copy(source), noId);
    EXPECT_TRUE(m_progress.Calls().empty());
    EXPECT_EQ(m_media.Edits(FileContent::ArrayId), 0u);
}

} // namespace
