// The hash and tag indexes of the file contents: their operations, and the
// stored forms of their maps.

#include "lightinglayer/lumadex/show/lumadex_file_content_index.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::FileContentHashIndex;
using Lumadex::FileContentId;
using Lumadex::FileContentIdSet;
using Lumadex::FileContentTagIndex;
using Lumadex::TagVector;
using ArchiveBytes = xtti_test::Bytes;

constexpr unsigned int fileContentIndexNone = 0xFFFFFFFF;

ByteBuffer Hash(std::string const& bytes)
{
    return ByteBuffer(bytes.begin(), bytes.end());
}

TagVector Tags(std::vector<std::wstring> const& texts)
{
    TagVector tags;
    for (std::wstring const& text : texts)
        tags.push_back(text.c_str());
    return tags;
}

std::vector<std::wstring> Texts(TagVector const& tags)
{
    return std::vector<std::wstring>(tags.begin(), tags.end());
}

// Each id's hash, and each hash's owner, as the two maps hold them.
std::map<unsigned int, std::string> Hashes(FileContentHashIndex const& index)
{
    std::map<unsigned int, std::string> hashes;
    for (auto const& [id, hash] : index.m_contentIdHashMap)
        hashes[id] = std::string(hash.begin(), hash.end());
    return hashes;
}

std::map<std::string, unsigned int> Owners(FileContentHashIndex const& index)
{
    std::map<std::string, unsigned int> owners;
    for (auto const& [hash, id] : index.m_hashContentIdMap)
        owners[std::string(hash.begin(), hash.end())] = id;
    return owners;
}

std::map<std::wstring, std::set<unsigned int>> Carriers(FileContentTagIndex const& index)
{
    std::map<std::wstring, std::set<unsigned int>> carriers;
    for (auto const& [tag, ids] : index.m_tagContentIdsMap)
        carriers[tag.c_str()] = std::set<unsigned int>(ids.begin(), ids.end());
    return carriers;
}

class FileContentIndexTest : public ::testing::Test {
protected:
    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl const m_unlimited;
};

// An id is added once; a hash belongs to one content, which the warning
// names with the one refused; a prefix and the empty string are keys of
// their own.
TEST_F(FileContentIndexTest, AHashIsAddedOnceForOneContent)
{
    FileContentHashIndex index;
    struct Add {
        unsigned int id;
        std::string hash;
        bool added;
    } const adds[] = {
        {2, "ab", true}, {2, "cd", false}, {3, "ab", false}, {4, "a", true}, {5, "", true}, {6, "", false},
    };
    for (Add const& add : adds)
        EXPECT_EQ(index.AddToHashIndex(add.id, Hash(add.hash)), add.added) << add.id << " " << add.hash;
    EXPECT_EQ(Hashes(index), (std::map<unsigned int, std::string>{{2, "ab"}, {4, "a"}, {5, ""}}));
    EXPECT_EQ(Owners(index), (std::map<std::string, unsigned int>{{"ab", 2}, {"a", 4}, {"", 5}}));
    EXPECT_EQ(m_log->Texts(), (std::vector<std::string>{
                                  "Warning: found identical hashes with different  FileContentIds. Found id 2 already "
                                  "in HashIndex. Tried to add 3",
                                  "Warning: found identical hashes with different  FileContentIds. Found id 5 already "
                                  "in HashIndex. Tried to add 6",
                              }));
    EXPECT_EQ(m_log->Count(Os::Log::Error, m_log->Texts().front()), 1u);
    EXPECT_EQ(index.GetContentIdFromHash(Hash("ab")), 2u);
    EXPECT_EQ(index.GetContentIdFromHash(Hash("abc")), fileContentIndexNone);
    EXPECT_EQ(index.GetHashFromContentId(4), Hash("a"));
    EXPECT_TRUE(index.GetHashFromContentId(3).empty());
}

// A hash taken over by an update names the updated content; the content it
// was taken from keeps its own entry, and neither its later update nor its
// removal takes the hash from the new owner.
TEST_F(FileContentIndexTest, AHashTakenOverStaysWithItsNewOwner)
{
    FileContentHashIndex index;
    ASSERT_TRUE(index.AddToHashIndex(2, Hash("h")));
    ASSERT_TRUE(index.AddToHashIndex(3, Hash("x")));
    EXPECT_FALSE(index.UpdateHashIndex(9, Hash("h")));
    EXPECT_TRUE(index.UpdateHashIndex(3, Hash("h")));
    EXPECT_EQ(Hashes(index), (std::map<unsigned int, std::string>{{2, "h"}, {3, "h"}}));
    EXPECT_EQ(Owners(index), (std::map<std::string, unsigned int>{{"h", 3}}));

    FileContentHashIndex updated = index;
    EXPECT_TRUE(updated.UpdateHashIndex(2, Hash("y")));
    EXPECT_EQ(Owners(updated), (std::map<std::string, unsigned int>{{"h", 3}, {"y", 2}}));

    EXPECT_FALSE(index.RemoveFromHashIndex(9));
    EXPECT_TRUE(index.RemoveFromHashIndex(2));
    EXPECT_EQ(index.GetContentIdFromHash(Hash("h")), 3u);
    EXPECT_TRUE(index.RemoveFromHashIndex(3));
    EXPECT_TRUE(index.m_contentIdHashMap.empty());
    EXPECT_TRUE(index.m_hashContentIdMap.empty());
    EXPECT_TRUE(m_log->Texts().empty());
}

// Tags compare exactly; a repeated tag lists the id once but stays in the
// stored list; replacing or emptying a list drops tags left without ids.
TEST_F(FileContentIndexTest, TagsFollowEachContentsList)
{
    FileContentTagIndex index;
    EXPECT_TRUE(index.ModifyTagIndex(7, TagVector()));
    EXPECT_TRUE(index.m_contentIdTagsMap.empty());

    EXPECT_TRUE(index.ModifyTagIndex(2, Tags({L"Red", L"gobo", L"Red"})));
    EXPECT_TRUE(index.ModifyTagIndex(3, Tags({L"red", L"gobo"})));
    EXPECT_EQ(Texts(index.GetTagsFromId(2)), (std::vector<std::wstring>{L"Red", L"gobo", L"Red"}));
    EXPECT_EQ(Carriers(index),
              (std::map<std::wstring, std::set<unsigned int>>{{L"Red", {2}}, {L"gobo", {2, 3}}, {L"red", {3}}}));

    EXPECT_TRUE(index.ModifyTagIndex(2, Tags({L"gobo"})));
    EXPECT_EQ(Carriers(index), (std::map<std::wstring, std::set<unsigned int>>{{L"gobo", {2, 3}}, {L"red", {3}}}));
    EXPECT_TRUE(index.GetIdsFromTag(L"Red").empty());

    EXPECT_TRUE(index.ModifyTagIndex(3, TagVector()));
    EXPECT_EQ(Carriers(index), (std::map<std::wstring, std::set<unsigned int>>{{L"gobo", {2}}}));
    EXPECT_TRUE(index.GetTagsFromId(3).empty());
    EXPECT_EQ(index.m_contentIdTagsMap.count(3), 0u);
    EXPECT_EQ(index.GetIdsFromTag(L"gobo"), FileContentIdSet{FileContentId(2)});
}

// Ids indexed out of order land where ascending ones would: one below the
// highest is found indexed already, and a tag lists its carriers sorted.
TEST_F(FileContentIndexTest, IdsIndexedInAnyOrder)
{
    FileContentHashIndex hashes;
    FileContentTagIndex tags;
    for (unsigned int const id : {9u, 4u, 12u, 6u}) {
        EXPECT_TRUE(hashes.AddToHashIndex(id, Hash(std::to_string(id)))) << id;
        EXPECT_TRUE(tags.ModifyTagIndex(id, Tags({L"gobo", id % 2 ? L"odd" : L"even"}))) << id;
    }
    EXPECT_FALSE(hashes.AddToHashIndex(6, Hash("other")));
    EXPECT_EQ(Hashes(hashes), (std::map<unsigned int, std::string>{{4, "4"}, {6, "6"}, {9, "9"}, {12, "12"}}));
    EXPECT_EQ(Owners(hashes), (std::map<std::string, unsigned int>{{"4", 4}, {"6", 6}, {"9", 9}, {"12", 12}}));
    EXPECT_EQ(Carriers(tags), (std::map<std::wstring, std::set<unsigned int>>{
                                  {L"even", {4, 6, 12}}, {L"gobo", {4, 6, 9, 12}}, {L"odd", {9}}}));
    EXPECT_TRUE(tags.ModifyTagIndex(6, Tags({L"odd"})));
    EXPECT_EQ(Carriers(tags), (std::map<std::wstring, std::set<unsigned int>>{
                                  {L"even", {4, 12}}, {L"gobo", {4, 9, 12}}, {L"odd", {6, 9}}}));
    EXPECT_EQ(Texts(tags.GetTagsFromId(9)), (std::vector<std::wstring>{L"gobo", L"odd"}));
}

// The indexes stored and read back, binary and text; xmllint reads the
// text. (The text form writes a byte as the character of its code, so only a
// hash of printable bytes makes well-formed XML.)
TEST_F(FileContentIndexTest, BothIndexesComeBackFromAnArchive)
{
    FileContentHashIndex hashes;
    hashes.AddToHashIndex(2, Hash("<a&b>"));
    hashes.AddToHashIndex(3, Hash(""));
    FileContentTagIndex tags;
    tags.ModifyTagIndex(2, Tags({L"gobo", L"Gobo", L"gobo"}));
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        std::unique_ptr<FileContentHashIndex> const hashesBack = testsupport::ArchiveRoundTrip(dir, hashes, text);
        ASSERT_TRUE(hashesBack) << text;
        EXPECT_EQ(Hashes(*hashesBack), Hashes(hashes)) << text;
        EXPECT_EQ(Owners(*hashesBack), Owners(hashes)) << text;
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
        std::unique_ptr<FileContentTagIndex> const tagsBack = testsupport::ArchiveRoundTrip(dir, tags, text);
        ASSERT_TRUE(tagsBack) << text;
        EXPECT_EQ(Texts(tagsBack->GetTagsFromId(2)), (std::vector<std::wstring>{L"gobo", L"Gobo", L"gobo"})) << text;
        EXPECT_EQ(Carriers(*tagsBack), Carriers(tags)) << text;
        if (text) {
            EXPECT_TRUE(testsupport::XmlLintAccepts(dir / "round_trip.xml"));
        }
    }
}

// What a tagged stream holds of each index, member by member: its type
// code and data code, the object-database part last.
TEST_F(FileContentIndexTest, TheMembersStandInTheirTableOrder)
{
    struct Head {
        unsigned int type;
        unsigned int data;
        bool operator==(Head const&) const = default;
    };
    auto const heads = [](std::vector<std::uint8_t> const& b) {
        auto const be16 = [&](std::size_t at) { return unsigned(b[at]) << 8 | b[at + 1]; };
        std::vector<Head> found;
        std::size_t at = 0;
        while (at + 10 <= b.size() && be16(at) == 0xD731) {
            found.push_back({be16(at + 2), be16(at + 4)});
            at += 6 + (be16(at + 6) << 16 | be16(at + 8));
        }
        EXPECT_EQ(at + 2, b.size());
        return found;
    };
    testsupport::TempDir dir;
    FileContentHashIndex hashes;
    hashes.AddToHashIndex(2, Hash("h"));
    FileContentHashIndex hashesBack;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &hashes, &hashesBack, xtti::TypeReg(1406), &bytes));
    EXPECT_EQ(heads(bytes), (std::vector<Head>{{1412, 0x0B70}, {1413, 0x0B6D}, {54, 0x0B3E}}));
    FileContentTagIndex tags;
    FileContentTagIndex tagsBack;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &tags, &tagsBack, xtti::TypeReg(1411), &bytes));
    EXPECT_EQ(heads(bytes), (std::vector<Head>{{1418, 0x0B6E}, {1419, 0x0B6F}, {54, 0x0B6C}}));
}

// The map types under their codes, and a stored map that holds one key
// twice reading as the first of them.
TEST_F(FileContentIndexTest, AMapStoredWithARepeatedKeyKeepsTheFirst)
{
    struct Code {
        xtti::type_code code;
        char const* name;
    } const codes[] = {
        {1421, "std::map<FileContentId XCOMMA ByteBuffer>"},
        {1414, "std::map<ByteBuffer XCOMMA FileContentId>"},
        {1416, "std::map<FileContentId XCOMMA TagVector>"},
        {1420, "std::map<qor::gstring XCOMMA FileContentIdSet>"},
    };
    for (Code const& c : codes)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name);
    for (auto const& [alias, target] : {std::pair{1410u, 269u}, std::pair{1412u, 1421u}, std::pair{1413u, 1414u},
                                        std::pair{1418u, 1416u}, std::pair{1419u, 1420u}})
        EXPECT_EQ(xtti::TypeReg(alias).code, target) << alias;

    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(1414);
    // One entry's bytes: what a map of it holds between its count and its
    // delimiter.
    auto const entry = [&](std::string const& hash, unsigned int id) {
        Lumadex::Hash2ContentIdMap const one{{Hash(hash), FileContentId(id)}};
        Lumadex::Hash2ContentIdMap back;
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(xtti_test::TaggedRoundTrip(dir, &one, &back, reg, &bytes));
        return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end() - 2);
    };
    ArchiveBytes twice = ArchiveBytes().u32(3);
    for (auto const& [hash, id] : {std::pair{"h", 2u}, std::pair{"h", 3u}, std::pair{"k", 4u}})
        for (std::uint8_t b : entry(hash, id))
            twice.u8(b);
    twice.delimit();
    xtti_test::WriteArchive(dir, "twice", [&](xtti::xtti_file_ostream& out) {
        out.write(twice.vec().data(), static_cast<unsigned int>(twice.size()));
    });
    std::string const path = dir / "twice";
    Lumadex::Hash2ContentIdMap loaded;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        reg.load(in, &loaded, reg);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(loaded, (Lumadex::Hash2ContentIdMap{{Hash("h"), FileContentId(2)}, {Hash("k"), FileContentId(4)}}));
}

// The hash map keeps, and so stores, its hashes in the bytes' unsigned
// order, a prefix first.
TEST_F(FileContentIndexTest, HashesOrderByTheirUnsignedBytes)
{
    // Also beyond eight bytes, where the words are compared: a difference
    // in the first word's last byte, in the second word, and in the tail.
    std::vector<std::string> const hashes = {"",
                                             "\x80",
                                             "a",
                                             "ab",
                                             "abc",
                                             "b",
                                             std::string("\0", 1),
                                             "\xff\x01",
                                             "01234567",
                                             "0123456\x80",
                                             "0123456789abcdef",
                                             "01234567\x80"
                                             "\x01"
                                             "cdef",
                                             "0123456789abcdefg",
                                             "0123456789abcdef\xff",
                                             "0123456789abcdee\xff\xff"};
    Lumadex::HashOrder const order;
    for (std::string const& a : hashes)
        for (std::string const& b : hashes) {
            ByteBuffer const x = Hash(a);
            ByteBuffer const y = Hash(b);
            EXPECT_EQ(order(x, y), static_cast<std::vector<unsigned char> const&>(x) <
                                       static_cast<std::vector<unsigned char> const&>(y))
                << a << " " << b;
        }
    Lumadex::Hash2ContentIdMap map;
    for (std::size_t i = 0; i < hashes.size(); ++i)
        map.emplace(Hash(hashes[i]), FileContentId(static_cast<unsigned int>(i)));
    std::vector<unsigned int> walked;
    for (auto const& [hash, id] : map)
        walked.push_back(id.id);
    EXPECT_EQ(walked, (std::vector<unsigned int>{0, 6, 8, 14, 10, 12, 13, 11, 9, 2, 3, 4, 5, 1, 7}));
}

} // namespace
