/*
 * Pins down the binary stream layer: the bytes each write form produces, how reads restore values,
 * and what happens on bad input. Most tests use ByteStream, an in-memory stream that is both
 * ostream and istream, so written data can be read back from the same object. Tables cover the
 * write forms, damaged string counts and tag reading, with a fresh stream for each case. Later
 * tests cover the limits on counts, the default behaviour of optional operations, and the version,
 * contexts and memos kept separately per direction. The death tests check that misuse ends the
 * process.
 */
#include "system/qorlib/stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/FatalErrorCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ByteStream;

// Builds an expected report by filling %1 and %2 in order through gtext. The tag table ends with a
// literal comparison, so an error in this helper cannot hide behind itself.
std::wstring Expected(wchar_t const* layout, unsigned a, unsigned b)
{
    qor::gtext t(layout);
    t % a % b;
    return t.c_str();
}

TEST(StreamTest, WriteFormsTable)
{
    // Needs a 32-bit wchar_t to hold this value. Wide characters are written as 16 bits, so
    // 0x1F600 goes out as 0xF600.
    wchar_t const emoji[] = {0x1F600, 0};
    // One write operation with the exact bytes it must produce.
    struct Case {
        char const* what;
        std::function<void(qor::ostream&)> write;
        Bytes bytes;
    };
    // Numbers go out high byte first. Strings carry a four-byte count of characters, not bytes, so
    // L"AB" has count 2 followed by four bytes. Null pointers are written like empty strings. A
    // tag takes two bytes, and its value keeps the low 16 bits: 0x12345 becomes 0x2345. With
    // tag_data the value stands alone without a tag in front.
    std::vector<Case> const cases = {
        {"narrow string", [](qor::ostream& o) { o << qor::cstring("AB"); }, {0, 0, 0, 2, 0x41, 0x42}},
        {"narrow pointer", [](qor::ostream& o) { o << "AB"; }, {0, 0, 0, 2, 0x41, 0x42}},
        {"wide string", [](qor::ostream& o) { o << qor::gstring(L"AB"); }, {0, 0, 0, 2, 0, 0x41, 0, 0x42}},
        {"wide pointer", [](qor::ostream& o) { o << L"AB"; }, {0, 0, 0, 2, 0, 0x41, 0, 0x42}},
        {"empty string", [](qor::ostream& o) { o << qor::cstring(); }, {0, 0, 0, 0}},
        {"null narrow", [](qor::ostream& o) { o << static_cast<char const*>(nullptr); }, {0, 0, 0, 0}},
        {"null wide", [](qor::ostream& o) { o << static_cast<wchar_t const*>(nullptr); }, {0, 0, 0, 0}},
        {"above U+FFFF", [&](qor::ostream& o) { o << emoji; }, {0, 0, 0, 1, 0xF6, 0x00}},
        {"counted narrow", [](qor::ostream& o) { o.ostringout("ABCD", 2); }, {0, 0, 0, 2, 0x41, 0x42}},
        {"counted null", [](qor::ostream& o) { o.ostringout(static_cast<char const*>(nullptr), 5); }, {0, 0, 0, 0}},
        {"counted wide", [](qor::ostream& o) { o.ostringout(L"XYZ", 1); }, {0, 0, 0, 1, 0, 0x58}},
        {"type tag", [](qor::ostream& o) { o.save_tag(qor::tag_type, 0x0102); }, {0xD7, 0x31, 0x01, 0x02}},
        {"bare tag", [](qor::ostream& o) { o.save_tag(qor::tag_delimit); }, {0xD7, 0x33}},
        {"data code", [](qor::ostream& o) { o.save_tag(qor::tag_data, 7); }, {0x00, 0x07}},
        {"tag value cut", [](qor::ostream& o) { o.save_tag(qor::tag_version, 0x12345); }, {0xD7, 0x30, 0x23, 0x45}},
        {"uint32", [](qor::ostream& o) { o << 0x01020304u; }, {1, 2, 3, 4}},
        {"uint16", [](qor::ostream& o) { o << static_cast<unsigned short>(0xABCD); }, {0xAB, 0xCD}},
        {"int32", [](qor::ostream& o) { o << -2; }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"int16", [](qor::ostream& o) { o << static_cast<short>(-2); }, {0xFF, 0xFE}},
        {"bytes",
         [](qor::ostream& o) { o << 'a' << static_cast<unsigned char>(0xFE) << true << false; },
         {0x61, 0xFE, 1, 0}},
        {"uint64", [](qor::ostream& o) { o << 0x0102030405060708ul; }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"float", [](qor::ostream& o) { o << 1.0f; }, {0x3F, 0x80, 0, 0}},
        {"double", [](qor::ostream& o) { o << -2.0; }, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        ByteStream out;
        c.write(out);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.what;
    }
}

TEST(StreamTest, NumbersRoundTrip)
{
    ByteStream s;
    // The values include negatives and patterns with the high bit set, so a wrong sign extension
    // or byte order would show in the comparisons.
    s << 0xDEADBEEFu << static_cast<unsigned short>(0xBEEF) << -7 << static_cast<short>(-300)
      << static_cast<signed char>(-5) << 3.25f << -1e-300 << -5l << true;
    unsigned u = 0;
    unsigned short us = 0;
    int i = 0;
    short sh = 0;
    signed char sc = 0;
    float f = 0;
    double d = 0;
    long l = 0;
    bool b = false;
    // Fields carry no type information, so the reads must follow the order and widths of the
    // writes.
    s >> u >> us >> i >> sh >> sc >> f >> d >> l >> b;
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(us, 0xBEEF);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(sh, -300);
    EXPECT_EQ(sc, -5);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(d, -1e-300);
    EXPECT_EQ(l, -5);
    EXPECT_TRUE(b);
    EXPECT_TRUE(s.Rest().empty());

    // Reading beyond the end fails the stream and sets the number to 0; the earlier value 9 does
    // not survive.
    unsigned past = 9;
    s >> past;
    EXPECT_TRUE(s.ifail());
    EXPECT_EQ(past, 0u);
}

TEST(StreamTest, StringsRoundTrip)
{
    ByteStream s;
    wchar_t const wide[] = {L'a', 0x263A, 0x1F600, 0};
    s << qor::cstring("narrow \xE9") << wide << qor::gstring();
    // The targets start with other text to show that reading replaces the contents, even when the
    // string read is empty.
    qor::cstring n("junk");
    qor::gstring w(L"junk");
    qor::gstring e(L"junk");
    s >> n >> w >> e;
    EXPECT_TRUE(s.igood());
    EXPECT_EQ(n, "narrow \xE9");
    // The third character comes back as 0xF600 because writing dropped its upper bits; this form
    // does not preserve characters above U+FFFF.
    EXPECT_EQ(w, (qor::gstring{L'a', 0x263A, 0xF600}));
    EXPECT_TRUE(e.empty());
}

TEST(StreamTest, StringInBlocks)
{
    // Holds three strings in a row: an empty one, "abc", and two wide characters of 16 bits each.
    ByteStream s({0, 0, 0, 0, 0, 0, 0, 3, 0x61, 0x62, 0x63, 0, 0, 0, 2, 0, 0x61, 0x26, 0x3A});
    // A non-null marker that is not dereferenced or freed. It shows that an empty string sets the
    // pointer to null and the count to 0.
    char* text = reinterpret_cast<char*>(1);
    unsigned count = 9;
    s.istringin(text, count);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(count, 0u);

    // The block comes from new[] and belongs to the caller. It has a terminator after the text
    // that the count of 3 leaves out.
    s.istringin(text, count);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(text[3], 0);
    delete[] text;

    wchar_t* wtext = nullptr;
    // The pointer form of the operator also allocates, so this block must be released with
    // delete[] as well.
    s >> wtext;
    ASSERT_NE(wtext, nullptr);
    EXPECT_EQ(wtext[0], L'a');
    EXPECT_EQ(wtext[1], 0x263A);
    EXPECT_EQ(wtext[2], 0);
    delete[] wtext;
    EXPECT_TRUE(s.igood());
}

// Counts are checked before anything is allocated; a failed read never
// leaves a partial string or a block behind.
TEST(StreamTest, BadStringCountsFail)
{
    // Damaged input; hideSize selects a stream that cannot tell how much data remains, which
    // leaves other checks to catch the error.
    struct Case {
        char const* what;
        Bytes bytes;
        bool hideSize;
    };
    // The same count of 5 appears twice: with the size known it exceeds the data left, and with
    // the size hidden the read itself comes up short. The last case has three of the four count
    // bytes.
    std::vector<Case> const cases = {
        {"huge count", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"huge count, size unknown", {0x7F, 0xFF, 0xFF, 0xFF}, true},
        {"count beyond the data", {0, 0, 0, 5, 0x61}, false},
        {"short read", {0, 0, 0, 5, 0x61, 0x62}, true},
        {"no count", {0, 0, 1}, false},
    };
    // Every case runs against four separate streams, one per target type, because a failed read
    // has already used up input and set the failure state.
    for (Case const& c : cases) {
        ByteStream a(c.bytes);
        a.HideSize(c.hideSize);
        qor::cstring n("junk");
        a >> n;
        EXPECT_TRUE(a.ifail()) << c.what;
        EXPECT_TRUE(n.empty()) << c.what;

        ByteStream b(c.bytes);
        b.HideSize(c.hideSize);
        qor::gstring w(L"junk");
        b >> w;
        EXPECT_TRUE(b.ifail()) << c.what;
        EXPECT_TRUE(w.empty()) << c.what;

        ByteStream d(c.bytes);
        d.HideSize(c.hideSize);
        char* block = nullptr;
        // After a failure the count must still be 77, while string targets are emptied. Callers of
        // istringin therefore cannot take the count as proof of success.
        unsigned count = 77;
        d.istringin(block, count);
        EXPECT_TRUE(d.ifail()) << c.what;
        EXPECT_EQ(block, nullptr) << c.what;
        EXPECT_EQ(count, 77u) << c.what;

        ByteStream e(c.bytes);
        e.HideSize(c.hideSize);
        wchar_t* wblock = nullptr;
        e >> wblock;
        EXPECT_TRUE(e.ifail()) << c.what;
        EXPECT_EQ(wblock, nullptr) << c.what;
    }

    ByteStream throwing({0xFF, 0xFF, 0xFF, 0xFF});
    throwing.ThrowOnFailure(true);
    qor::cstring n;
    EXPECT_THROW(throwing >> n, qor::stream_failure);
}

TEST(StreamTest, CheckCountBoundsPayload)
{
    ByteStream s(Bytes(10));
    // The limit applies to the product of count and element size: 5 elements of 2 bytes exactly
    // fill the 10 available.
    EXPECT_TRUE(s.check_count(5, 2));
    EXPECT_TRUE(s.check_count(0, 4));
    EXPECT_FALSE(s.check_count(11, 1));
    EXPECT_EQ(s.LastMessage(), L"count read from the stream exceeds the data");

    ByteStream unknown;
    unknown.HideSize(true);
    EXPECT_TRUE(unknown.check_count(qor::max_stream_payload, 1));
    EXPECT_FALSE(unknown.check_count(qor::max_stream_payload / 2 + 1, 2));
    // In 32-bit arithmetic this product would wrap around to 1 and look harmless, so the check has
    // to hold without overflowing.
    EXPECT_FALSE(unknown.check_count(std::numeric_limits<uint32_t>::max(), 0xFFFFFFFF));
}

// Raw bytes read into a block of their own size are held to the data the
// stream has, whatever their count; a stream that cannot tell holds them
// to the payload bound.
TEST(StreamTest, CheckBytesBoundsByTheDataLeft)
{
    ByteStream s(Bytes(10));
    EXPECT_TRUE(s.check_bytes(10));
    EXPECT_TRUE(s.check_bytes(0));
    EXPECT_FALSE(s.check_bytes(11));
    EXPECT_EQ(s.LastMessage(), L"count read from the stream exceeds the data");

    // One byte over the payload bound, but really present in the stream. check_bytes accepts it
    // because the data is there, while check_count still applies its fixed bound.
    ByteStream large(Bytes(qor::max_stream_payload + 1));
    EXPECT_TRUE(large.check_bytes(qor::max_stream_payload + 1));
    EXPECT_FALSE(large.check_count(qor::max_stream_payload + 1, 1));

    ByteStream unknown;
    unknown.HideSize(true);
    EXPECT_TRUE(unknown.check_bytes(qor::max_stream_payload));
    EXPECT_FALSE(unknown.check_bytes(qor::max_stream_payload + 1));
}

TEST(StreamTest, TagReadingTable)
{
    unsigned const tag = qor::tag_type;
    // A tag read with its expected effects. Value tells whether the output argument was written,
    // since it starts at 99, and consumed shows how far reading went.
    struct Case {
        char const* what;
        Bytes bytes;
        std::function<void(qor::istream&, unsigned&)> read;
        unsigned value;       // value afterwards (starts at 99)
        std::wstring message; // empty: no report
        size_t consumed;
    };
    // A wrong tag is reported but does not stop load_tag: the value after it is still read, giving
    // 6 and four bytes consumed. load_tag_delimit differs, leaving the value unread after both a
    // delimiter and a mismatch, so two bytes are consumed. The bytes 0x01, 0x02 read as tag 258.
    // For tag_data the two bytes are themselves the value, with no tag to compare.
    std::vector<Case> const cases = {
        {"load_tag match", {0xD7, 0x31}, [](qor::istream& i, unsigned&) { i.load_tag(qor::tag_type); }, 99, L"", 2},
        {"load_tag mismatch",
         {0x01, 0x02},
         [](qor::istream& i, unsigned&) { i.load_tag(qor::tag_type); },
         99,
         Expected(L"expected tag %1, got %2", tag, 258),
         2},
        {"load_tag value",
         {0xD7, 0x31, 0, 5},
         [](qor::istream& i, unsigned& v) { i.load_tag(qor::tag_type, v); },
         5,
         L"",
         4},
        {"load_tag value after mismatch",
         {0x01, 0x02, 0, 6},
         [](qor::istream& i, unsigned& v) { i.load_tag(qor::tag_type, v); },
         6,
         Expected(L"expected tag %1, got %2", tag, 258),
         4},
        {"data code", {0x12, 0x34}, [](qor::istream& i, unsigned& v) { i.load_tag(qor::tag_data, v); }, 0x1234, L"", 2},
        {"check_tag match",
         {0xD7, 0x30, 0, 18},
         [](qor::istream& i, unsigned&) { i.check_tag(qor::tag_version, 18); },
         99,
         L"",
         4},
        {"check_tag value mismatch",
         {0xD7, 0x30, 0, 17},
         [](qor::istream& i, unsigned&) { i.check_tag(qor::tag_version, 18); },
         99,
         Expected(L"expected tagged value %1, got %2", 18, 17),
         4},
        {"delimit",
         {0xD7, 0x33, 0, 9},
         [](qor::istream& i, unsigned& v) { EXPECT_FALSE(i.load_tag_delimit(qor::tag_type, v)); },
         99,
         L"",
         2},
        {"delimit finds tag",
         {0xD7, 0x31, 0, 5},
         [](qor::istream& i, unsigned& v) { EXPECT_TRUE(i.load_tag_delimit(qor::tag_type, v)); },
         5,
         L"",
         4},
        {"delimit mismatch",
         {0x01, 0x02, 0, 5},
         [](qor::istream& i, unsigned& v) { EXPECT_FALSE(i.load_tag_delimit(qor::tag_type, v)); },
         99,
         Expected(L"expected tag %1 or DELIMIT, got %2", tag, 258),
         2},
    };
    for (Case const& c : cases) {
        ByteStream in(c.bytes);
        unsigned v = 99;
        c.read(in, v);
        EXPECT_EQ(v, c.value) << c.what;
        EXPECT_EQ(in.LastMessage(), c.message) << c.what;
        // A mismatch must be reported exactly once, and a successful read not at all.
        EXPECT_EQ(in.FailCount(), c.message.empty() ? 0 : 1) << c.what;
        EXPECT_EQ(in.ReadPosition(), c.consumed) << c.what;
    }
    // Checks the helper against fixed text: the tag bytes 0xD7, 0x31 form 0xD731, which is 55089.
    EXPECT_EQ(Expected(L"expected tag %1, got %2", tag, 258), L"expected tag 55089, got 258");
}

TEST(StreamTest, MismatchThrowsWhenTheStreamSaysSo)
{
    // The same mismatch that is just reported in the table above throws here, because the stream
    // is constructed with state_fail.
    ByteStream in({0x01, 0x02}, qor::state_fail);
    EXPECT_THROW(in.load_tag(qor::tag_type), qor::stream_failure);
}

TEST(StreamTest, StreamsWithoutSkipBlocks)
{
    ByteStream s;
    // A stream without skip blocks answers 0 as the position, and passing that 0 back must be
    // accepted without writing or moving anything.
    EXPECT_EQ(s.save_skip(), 0);
    s.write_skip(0);
    EXPECT_TRUE(s.Bytes().empty());
    EXPECT_EQ(s.load_skip(), 0);
    s.skip(0);
    EXPECT_EQ(s.ReadPosition(), 0u);

    // Operations that change earlier output or move the read position report false when
    // unsupported. Committing and fetching ahead report true, so callers can continue without
    // them.
    EXPECT_FALSE(s.replace(0, "x", 1));
    EXPECT_FALSE(s.oresize(0, 1));
    EXPECT_TRUE(s.ocommit());
    EXPECT_TRUE(s.ifetch(1));
    EXPECT_FALSE(s.irewind());
    EXPECT_FALSE(s.iforward(1));
}

TEST(StreamTest, IoflushFlushesInputFirst)
{
    ByteStream s;
    // The recorded letters show the order: i for the input flush, then o for the output flush.
    s.ioflush();
    EXPECT_EQ(s.Flushes(), "io");
}

TEST(StreamTest, VersionAndTaggingPerDirection)
{
    ByteStream s({}, 0, true);
    // Views of the same object through its two bases, each with its own version, tagging flag and
    // contexts.
    qor::ostream& o = s;
    qor::istream& i = s;
    EXPECT_EQ(o.m_version, -1);
    EXPECT_EQ(i.m_version, -1);
    EXPECT_TRUE(o.m_tagged);
    EXPECT_TRUE(i.m_tagged);

    o.m_version = 18;
    int a = 1, b = 2;
    o.SetContext(0, &a);
    // Uses slot 0 in both directions with different pointers, so shared storage would make one of
    // the two reads below fail.
    i.SetContext(0, &b);
    EXPECT_EQ(o.ReadContext(0), &a);
    EXPECT_EQ(i.ReadContext(0), &b);

    // Copying carries over the version and the context pointers; the copy refers to the same a,
    // not to a duplicate of it.
    ByteStream copy(s);
    qor::ostream& co = copy;
    EXPECT_EQ(co.m_version, 18);
    EXPECT_EQ(co.ReadContext(0), &a);

    // Clearing returns the old pointer and frees the slot. This has to come before the next
    // SetContext, as setting an occupied slot traps.
    EXPECT_EQ(o.ClearContext(0), &a);
    EXPECT_EQ(o.ReadContext(0), nullptr);
    o.SetContext(0, &b);
    EXPECT_EQ(o.ReadContext(3), nullptr);
}

TEST(StreamTest, MemosAreKeptForTheirKeyAndForgottenWhenAContextChanges)
{
    ByteStream s;
    qor::ostream& o = s;
    int database = 0, other = 0;
    // One element more than the memo store holds, so every memo has its own address and an
    // eviction can be forced.
    int values[qor::StreamContextStore::memo_count + 1] = {};
    o.SetContext(0, &database);
    // A memo is found by pointer and number together; changing either one, as the next lookups do,
    // finds nothing.
    o.KeepMemo(&database, 3, &values[0]);
    EXPECT_EQ(o.FindMemo(&database, 3), &values[0]);
    EXPECT_EQ(o.FindMemo(&database, 4), nullptr);
    EXPECT_EQ(o.FindMemo(&other, 3), nullptr);

    // When every entry is taken, the oldest goes first.
    for (unsigned i = 1; i <= qor::StreamContextStore::memo_count; ++i)
        o.KeepMemo(&database, 10 + i, &values[i]);
    // Key 3 was the oldest and made room for the last addition. Key 11, added right after it, must
    // still be there, which shows that a single entry was dropped.
    EXPECT_EQ(o.FindMemo(&database, 3), nullptr);
    EXPECT_EQ(o.FindMemo(&database, 11), &values[1]);
    EXPECT_EQ(o.FindMemo(&database, 10 + qor::StreamContextStore::memo_count),
              &values[qor::StreamContextStore::memo_count]);

    // A slot set or cleared: what was found for the old contexts goes.
    o.SetContext(2, &other);
    // The slot that changed was 2, not the one holding database, yet the memo is gone: any context
    // change discards what was kept.
    EXPECT_EQ(o.FindMemo(&database, 11), nullptr);
    // Stored again so that the clearing below has a memo to discard.
    o.KeepMemo(&database, 11, &values[1]);
    o.ClearContext(0);
    EXPECT_EQ(o.FindMemo(&database, 11), nullptr);
}

TEST(StreamDeathTest, InvariantsTrap)
{
    // The statement runs in a child process, so error capture is set up inside it. The expected
    // text is a regular expression, which is why the brackets are escaped. The second SetContext
    // traps even though it passes the same pointer.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ByteStream s;
            int a = 0;
            qor::ostream& o = s;
            o.SetContext(1, &a);
            o.SetContext(1, &a);
        },
        "Trap: 'm_contexts\\[ i \\]' is TRUE");
    // This stream's save_skip gives out position 0, so a nonzero position cannot have come from it
    // and is treated as a broken invariant.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ByteStream s;
            s.write_skip(4);
        },
        "Trap: 'pos != 0' is TRUE");
    // The reading side has the same rule: load_skip returns 0 here, so skipping by 4 traps.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            ByteStream s;
            s.skip(4);
        },
        "Trap: 'delta != 0' is TRUE");
}

} // namespace
