/*
 * Exercises packs, which hold elements end to end in one byte buffer and find them through an
 * index ordered by sort key. A PackBuilder takes elements in whatever order they come, and Finish
 * hands its buffer over to a pack. Walking, lookup and saving go by the index, whereas the used
 * bytes and copies also include repeated elements that the index passes over. The later tests
 * cover the plain and tagged byte forms, loads that fail, the text form and the functions of the
 * type registration.
 */
#include "lightinglayer/lumadex/programming/lumadex_pack.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lumadex::Lkel;
using Lumadex::LkelSortKey;
using Lumadex::Pack;
using Lumadex::PackBuilder;
using testsupport::HexBytes;
using testsupport::ValueElement;

// Walks the pack's iterators, so the keys come in index order and not in the order in which the
// elements were appended.
std::vector<LkelSortKey> Keys(Lumadex::UnionablePack<Lkel> const& pack)
{
    std::vector<LkelSortKey> keys;
    for (Lkel const& element : pack)
        keys.push_back(element.GetSortKey());
    return keys;
}

// The stream, not the pack, carries the choice of form: the same save call writes a leading count
// or type tags depending on `tagged`.
std::vector<std::uint8_t> SavedPack(Pack<Lkel> const& pack, bool tagged)
{
    testsupport::ByteStream out({}, 0, tagged);
    pack.save(out);
    EXPECT_TRUE(out.ogood());
    return out.Bytes();
}

TEST(PackTest, ABuilderStartsWithRoomForTheLargestElementAndDoublesBeforeItRunsOut)
{
    PackBuilder<Lkel> builder;
    // The guard bytes sit behind the room, wherever it moves.
    auto guarded = [&builder] {
        // End less the used bytes is the start of the buffer, and adding the capacity gives the
        // first byte behind the room. It is worked out anew on each call because the buffer moves
        // when it grows.
        return isdeadbeef(
            reinterpret_cast<std::uint8_t const*>(builder.End()) - builder.GetUsedBytes() + builder.Capacity(), 8);
    };
    EXPECT_EQ(builder.Capacity(), 40u);
    EXPECT_TRUE(guarded());
    // 16 bytes each: the first leaves 24 of 40, fewer than an element takes.
    builder.Append(ValueElement(2, 12, 0, 1));
    EXPECT_EQ(builder.Capacity(), 80u);
    EXPECT_TRUE(guarded());
    // Now 32 of 80 bytes are used; the 48 left still hold a largest element of 40, so the buffer
    // stays.
    builder.Append(ValueElement(1, 12, 0, 2));
    EXPECT_EQ(builder.Capacity(), 80u);
    // The same slot again: kept in the buffer, but the first stays indexed,
    // also after the index is rebuilt when the buffer grows with it.
    builder.Append(ValueElement(2, 12, 0, 3));
    // With 48 of 80 used, 32 are left, fewer than 40, so the room doubles. The fourth element then
    // brings the use to 64 of 160.
    EXPECT_EQ(builder.Capacity(), 160u);
    EXPECT_TRUE(guarded());
    builder.Append(ValueElement(3, 12, 0, 4));
    EXPECT_EQ(builder.Capacity(), 160u);
    Pack<Lkel> pack;
    builder.Finish(pack);
    // A finished pack's guard follows its last element.
    std::uint8_t const* const start = pack.GetBytes();
    EXPECT_TRUE(isdeadbeef(start + pack.GetUsedBytes(), 8));
    // Finish takes the buffer out of the builder, which is left with none.
    EXPECT_EQ(builder.End(), nullptr);
    // Four appends of 16 bytes each: the repeated slot still takes up room, though the index has
    // three entries.
    EXPECT_EQ(pack.GetUsedBytes(), 64u);
    EXPECT_EQ(Keys(pack), (std::vector<LkelSortKey>{{1, 12, 0}, {2, 12, 0}, {3, 12, 0}}));
    EXPECT_EQ(pack.find({2, 12, 0})->GetSetting(Lkel::Value::Data), 1u);
    // Only the indexed elements are stored, in key order.
    EXPECT_EQ(SavedPack(pack, false).size(), 4u + 3 * 17u);

    // A copy holds exactly the used bytes, the duplicate included.
    Pack<Lkel> const copy(pack);
    EXPECT_EQ(copy.GetUsedBytes(), 64u);
    // Value 1 and not 3: the first of the two elements for this slot stays the indexed one in the
    // copy as well.
    EXPECT_EQ(copy.find({2, 12, 0})->GetSetting(Lkel::Value::Data), 1u);
    EXPECT_EQ(testsupport::ElementBytes(copy), testsupport::ElementBytes(pack));
}

// Many slots in shuffled order, each programmed several times across many
// doublings of the buffer: the walk gives each slot once, in key order, as
// first committed; a lookup finds exactly those, and a copy agrees.
TEST(PackTest, TheFirstOfEachSlotIsWalkedInKeyOrderAcrossManyDoublings)
{
    std::vector<Lkel> elements;
    // Serves as the model for the pack: emplace does nothing when the key is present, so the map
    // keeps the first value of each slot, and it iterates in key order.
    std::map<LkelSortKey, std::uint32_t> first;
    // A fixed seed gives the same sequence on every run. The unsigned arithmetic wraps at 32 bits,
    // which the generator relies on.
    std::uint32_t state = 7;
    for (std::uint32_t value = 0; value < 3000; ++value) {
        state = state * 1103515245u + 12345u;
        // Shifting comes before masking, which leaves a number from 0 to 511. With 3000 elements
        // for at most 512 slots, many slots must repeat.
        std::uint32_t const target = state >> 16 & 0x1FF;
        // Even targets get the bit 0x4000000 and odd ones do not, so keys from two distant ranges
        // are mixed. The second part, 1 to 3, follows from the target and so adds no further
        // slots.
        Lkel const element = ValueElement(target % 2 ? target : 0x4000000 | target, 1 + target % 3, 0, value);
        first.emplace(element.GetSortKey(), value);
        elements.push_back(element);
    }
    PackBuilder<Lkel> builder;
    for (Lkel const& element : elements)
        ASSERT_TRUE(builder.Append(element));
    Pack<Lkel> pack;
    builder.Finish(pack);

    std::vector<std::pair<LkelSortKey, std::uint32_t>> walked;
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        // Compares the key held by the iterator with the one read from the element it points to;
        // they would part if the index went stale when the buffer moved.
        EXPECT_EQ(it.GetSortKey(), it->GetSortKey());
        walked.emplace_back(it->GetSortKey(), it->GetSetting(Lkel::Value::Data));
    }
    EXPECT_EQ(walked, (std::vector<std::pair<LkelSortKey, std::uint32_t>>(first.begin(), first.end())));
    EXPECT_EQ(pack.size(), first.size());
    for (auto const& [key, value] : first)
        EXPECT_EQ(pack.find(key)->GetSetting(Lkel::Value::Data), value);
    // Neither key can occur: generated targets below 0x4000000 stop at 0x1FF, and the second key
    // lies beyond the largest one.
    EXPECT_EQ(pack.find({0x200, 1, 0}), pack.end());
    EXPECT_EQ(pack.find({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), pack.end());

    Pack<Lkel> const copy(pack);
    // Equal byte counts show that the copy takes the repeated elements along and does not compact
    // the buffer.
    EXPECT_EQ(copy.GetUsedBytes(), pack.GetUsedBytes());
    EXPECT_EQ(testsupport::ElementBytes(copy), testsupport::ElementBytes(pack));
    auto const& [middle, value] = *std::next(first.begin(), static_cast<std::ptrdiff_t>(first.size() / 2));
    EXPECT_EQ(copy.find(middle)->GetSetting(Lkel::Value::Data), value);
}

// Finish hands over the builder's buffer even when nothing was appended, while a copy of no used
// bytes allocates none. In the plain form an empty pack is a count of zero; in the tagged form it
// is the end mark alone.
TEST(PackTest, EmptyPacksAndTheirCopies)
{
    PackBuilder<Lkel> builder;
    Pack<Lkel> pack;
    builder.Finish(pack);
    EXPECT_TRUE(pack.HasBuffer());
    EXPECT_TRUE(pack.empty());
    Pack<Lkel> const copy(pack);
    EXPECT_FALSE(copy.HasBuffer());
    EXPECT_EQ(SavedPack(pack, false), HexBytes("00 00 00 00"));
    EXPECT_EQ(SavedPack(pack, true), HexBytes("D7 33"));
}

TEST(PackTest, ElementsAreStoredInKeyOrderAndReadBack)
{
    Pack<Lkel> pack;
    // A group built before a fixture.
    testsupport::BuildPack(pack, {ValueElement(0x4000003, 12, 0, 7), ValueElement(9, 12, 1, 8)});
    // Target 0x4000003 was appended first but is stored second, as 9 is the smaller key.
    std::vector<std::uint8_t> const plain = SavedPack(pack, false);
    EXPECT_EQ(plain, HexBytes("00 00 00 02 "
                              "0E 07 09 00 00 00 04 0C 00 04 04 40 00 08 00 FF 00 "
                              "0E 07 03 00 00 00 24 0C 00 04 04 00 00 07 00 FF 00"));
    std::vector<std::uint8_t> const tagged = SavedPack(pack, true);
    // The tagged form has no count. Its first element opens with a tag holding the type code of
    // Lkel, 453 or 0x01C5, and an end mark closes the list.
    EXPECT_EQ(std::vector<std::uint8_t>(tagged.begin(), tagged.begin() + 4), HexBytes("D7 31 01 C5"));
    EXPECT_EQ(std::vector<std::uint8_t>(tagged.end() - 2, tagged.end()), HexBytes("D7 33"));
    // Each form is read by a stream set to the same form. An empty rest shows that load consumes
    // the whole list, in the tagged form including the end mark.
    for (bool isTagged : {false, true}) {
        testsupport::ByteStream in(isTagged ? tagged : plain, 0, isTagged);
        Pack<Lkel> back;
        back.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(testsupport::ElementBytes(back), testsupport::ElementBytes(pack));
    }
}

TEST(PackTest, AFailedLoadLeavesThePackAsItWas)
{
    struct Case {
        char const* what;
        char const* bytes;
        bool tagged;
        std::wstring message;
    };
    // An empty message means that the wording is not compared, only that the load fails. The third
    // case announces 0x00100000 elements, over a million, with two bytes to follow.
    Case const cases[] = {
        {"an element tag of the look's type", "D7 31 01 C7 FF 00 D7 33", true,
         L"Expecting type Lkel (453), got type code 455"},
        {"an element cut short", "00 00 00 01 0E 07 05 00", false, L"end of data"},
        {"a count the bytes cannot hold", "00 10 00 00 FF 00", false, L""},
        {"a list without its end", "D7 31 01 C5 FF 00", true, L""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Pack<Lkel> pack;
        // The pack starts with one element, so a load that cleared or partly filled it before
        // failing would be noticed.
        testsupport::BuildPack(pack, {ValueElement(9, 12, 1, 8)});
        testsupport::ByteStream in(HexBytes(c.bytes), 0, c.tagged);
        pack.load(in);
        EXPECT_FALSE(in.igood());
        if (!c.message.empty()) {
            EXPECT_EQ(in.LastMessage(), c.message);
        }
        // ValueElement's third argument does not enter the key: it is 1 here, yet the key ends in
        // 0.
        EXPECT_EQ(Keys(pack), (std::vector<LkelSortKey>{{9, 12, 0}}));
    }
    // A plain list of no elements is an empty pack.
    Pack<Lkel> pack;
    // Filled again first, so that an empty result can only come from the load replacing the
    // contents.
    testsupport::BuildPack(pack, {ValueElement(9, 12, 1, 8)});
    testsupport::ByteStream in(HexBytes("00 00 00 00"));
    pack.load(in);
    EXPECT_TRUE(in.igood());
    EXPECT_TRUE(pack.empty());
}

// An element its reader refuses is left out; the others are read.
TEST(PackTest, ARefusedElementIsLeftOut)
{
    // The middle element, with target 7, is the refused one. The reader still has to get past its
    // 11 bytes to reach the third, and the stream stays good. The input has 9 before 3, so the
    // sorted keys also show that the index does not depend on the stored order.
    testsupport::ByteStream in(HexBytes("00 00 00 03 "
                                        "0E 07 09 00 00 00 04 0C 00 04 04 40 00 08 00 FF 00 "
                                        "0E 07 07 00 00 00 17 0C 00 FF 00 "
                                        "0E 07 03 00 00 00 04 0C 00 04 04 40 00 07 00 FF 00"));
    Pack<Lkel> pack;
    pack.load(in);
    EXPECT_TRUE(in.igood());
    EXPECT_EQ(Keys(pack), (std::vector<LkelSortKey>{{3, 12, 0}, {9, 12, 0}}));
}

// The text form has no place for an element's data: a pack with elements
// is not written, and elements read from text are dropped.
TEST(PackTest, TheTextFormHoldsOnlyAnEmptyPack)
{
    testsupport::TempDir dir;
    std::string const path = dir / "pack.xml";
    std::wstring const wide(path.begin(), path.end());
    Pack<Lkel> pack;
    testsupport::BuildPack(pack, {ValueElement(9, 12, 1, 8)});
    xtti::xtti_file_ostream out;
    out.open(wide.c_str(), true);
    out.m_version = xtti::current_version;
    out.WriteHeader();
    // With exceptions off, the failed save shows in ogood() below.
    out.set_exceptions(0);
    pack.save_text(out);
    EXPECT_FALSE(out.ogood());
    out.close();

    Pack<Lkel> const empty;
    // Runs with no child elements and with two; both must end in an empty pack and a good stream.
    for (unsigned int children : {0u, 2u}) {
        SCOPED_TRACE(children);
        {
            // The inner scope ends the writer before the same path is opened for reading.
            xtti::xtti_file_ostream text;
            text.open(wide.c_str(), true);
            text.m_version = xtti::current_version;
            text.WriteHeader();
            // The pack element is put together by hand because save_text does not write a pack
            // that has elements. Its type code is 454, and that of its children 453.
            text.save_element_start("Pack<Lkel>", 454);
            text.save_attribute_end();
            xtti::type_reg const& element = xtti::TypeReg(453);
            Lkel const value = ValueElement(9, 12, 1, 8);
            for (unsigned int i = 0; i < children; ++i)
                element.save_text(text, &value, element);
            text.save_element_end("Pack<Lkel>");
            text.save_element_end("comm_archive");
            EXPECT_TRUE(text.ogood());
            EXPECT_TRUE(text.close());
        }
        xtti::xtti_file_istream in;
        in.open(wide.c_str());
        in.ReadHeader();
        Pack<Lkel> back;
        // Starts with an element, so the test also sees that loading drops what the pack held
        // before.
        testsupport::BuildPack(back, {ValueElement(9, 12, 1, 8)});
        back.load_text(in);
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(back.empty());
    }
}

TEST(PackTest, TheRegistryCopiesAPackAndWalksItInKeyOrder)
{
    xtti::type_reg const& reg = xtti::TypeReg(454);
    Pack<Lkel> source;
    testsupport::BuildPack(source, {ValueElement(9, 12, 1, 8), ValueElement(2, 12, 1, 7), ValueElement(5, 12, 1, 6)});
    Pack<Lkel> target;
    // The target holds a different element beforehand, which the assignment must replace and not
    // add to.
    testsupport::BuildPack(target, {ValueElement(1, 1, 1, 1)});
    reg.ass(&target, &source, reg);
    EXPECT_EQ(testsupport::ElementBytes(target), testsupport::ElementBytes(source));
    void* cursor = nullptr;
    // The cursor and its index belong to the caller and carry the walk from one get_void call to
    // the next. A null cursor with this index means that no walk has begun.
    unsigned int cursorIndex = 0xFFFFFFFF;
    std::vector<std::uint32_t> values;
    // Has no upper bound of its own: get_void returns null once the index is past the last
    // element.
    for (unsigned int i = 0;; ++i) {
        void* element = reg.get_void(i, cursor, cursorIndex, &target, reg);
        if (!element)
            break;
        values.push_back(static_cast<Lkel*>(element)->GetSetting(Lkel::Value::Data));
    }
    // The keys 2, 5 and 9 carry the values 7, 6 and 8, so this is key order, while the elements
    // were appended as 9, 2, 5.
    EXPECT_EQ(values, (std::vector<std::uint32_t>{7, 6, 8}));
    // Asked out of turn, it walks from the first.
    cursor = nullptr;
    cursorIndex = 0xFFFFFFFF;
    EXPECT_EQ(static_cast<Lkel*>(reg.get_void(2, cursor, cursorIndex, &target, reg))->GetSetting(Lkel::Value::Data),
              8u);
    // Going back from 2 to 0 with the same cursor makes the walk start over, and the first
    // element, with value 7, is found again.
    EXPECT_EQ(static_cast<Lkel*>(reg.get_void(0, cursor, cursorIndex, &target, reg))->GetSetting(Lkel::Value::Data),
              7u);
}

} // namespace
