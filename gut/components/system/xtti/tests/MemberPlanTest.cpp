#include "system/xtti/member_plan.h"

#include "system/xtti/archive.h"
#include "system/xtti/builtin.h"
#include "system/xtti/glue.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plan_test {

enum : xtti::type_code {
    ScalarsCode = 60060,
    ShadeCode = 60061,
    GradeCode = 60062,
    StampCode = 60063,
    UnsaidCode = 60064,
    StampedCode = 60065,
    UnsaidStampedCode = 60066,
    BehindCode = 60067,
};

enum Shade : std::uint8_t {
    Dark,
    Mid,
    Light
};
enum Grade : std::uint16_t {
    Low,
    High
};

// Every built-in scalar and enumerations of two sizes, with a transient member
// in between and one that plain streams alone carry at the end: the class has
// a compiled plain form.
struct Scalars {
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    bool b = false;
    short s = 0;
    unsigned short us = 0;
    wchar_t w = 0;
    int i = 0;
    int skipped = 0;
    unsigned int u = 0;
    long l = 0;
    unsigned long ul = 0;
    float f = 0;
    double d = 0;
    Shade shade = Dark;
    Grade grade = Low;
    int plain_only = 0;

    static xtti::member_map const member_list;
};

// A base whose whole stored form is one word of its own, after a word that
// is not stored, and the same whose registration does not say so.
struct Stamp {
    virtual ~Stamp() = default;
    std::uint32_t unstored = 0;
    std::uint32_t word = 0;

    void save(qor::ostream& s) const { s << word; }
    void load(qor::istream& s)
    {
        std::uint32_t w = 0;
        s >> w;
        if (s.igood())
            word = w;
    }
};
struct Unsaid : Stamp {};

// Classes of scalars on such a base; the last holds it behind another base.
struct Stamped : Stamp {
    short small = 0;
    int count = 0;
    static xtti::member_map const member_list;
};
struct UnsaidStamped : Unsaid {
    short small = 0;
    int count = 0;
    static xtti::member_map const member_list;
};
struct Ahead {
    virtual ~Ahead() = default;
    std::uint32_t ahead = 0x5A5A5A5A;
};
struct Behind : Ahead, Stamp {
    short small = 0;
    int count = 0;
    static xtti::member_map const member_list;
};

} // namespace plan_test

template <>
struct xtti::stored_word<plan_test::Stamp> {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr std::uint32_t offset = offsetof(plan_test::Stamp, word);
#pragma GCC diagnostic pop
};
template <>
struct xtti::stored_word<plan_test::Unsaid> : xtti::stored_word<plan_test::Stamp> {};

using namespace plan_test;

XTTI_ENUM(plan_test_Shade, Shade, ShadeCode, "plan_test::Shade", 1, 1, 0, L"Dark", L"Mid", L"Light");
XTTI_ENUM(plan_test_Grade, Grade, GradeCode, "plan_test::Grade", 0, 0, 0, L"Low", L"High");

xtti::member_map const Scalars::member_list = XTTI_MEMBERS(
    Scalars, XTTI_MEMBER(c, 14, 1), XTTI_MEMBER(sc, 16, 2), XTTI_MEMBER(uc, 17, 3), XTTI_MEMBER(b, 18, 4),
    XTTI_MEMBER(s, 19, 5), XTTI_MEMBER(us, 20, 6), XTTI_MEMBER(w, 15, 7), XTTI_MEMBER(i, 21, 8),
    XTTI_MEMBER_X(skipped, 21, 9, xtti::member_transient, 0), XTTI_MEMBER(u, 22, 10), XTTI_MEMBER(l, 23, 11),
    XTTI_MEMBER(ul, 24, 12), XTTI_MEMBER(f, 25, 13), XTTI_MEMBER(d, 1650, 14), XTTI_MEMBER(shade, ShadeCode, 15),
    XTTI_MEMBER(grade, GradeCode, 16), XTTI_MEMBER_X(plain_only, 21, 17, xtti::member_not_archived, 0));
XTTI_CLASS(plan_test_Scalars, Scalars, ScalarsCode, "plan_test::Scalars", Scalars::member_list, lifecycle);

XTTI_VALUE(plan_test_Stamp, Stamp, StampCode, "plan_test::Stamp", lifecycle, stream, stored_word);
XTTI_VALUE(plan_test_Unsaid, Unsaid, UnsaidCode, "plan_test::Unsaid", lifecycle, stream);
xtti::member_map const Stamped::member_list =
    XTTI_MEMBERS(Stamped, XTTI_MEMBER(small, 19, 20), XTTI_MEMBER(count, 21, 21),
                 XTTI_BASE(Stamp, StampCode, 22, L"plan_test::Stamp"));
xtti::member_map const UnsaidStamped::member_list =
    XTTI_MEMBERS(UnsaidStamped, XTTI_MEMBER(small, 19, 20), XTTI_MEMBER(count, 21, 21),
                 XTTI_BASE(Unsaid, UnsaidCode, 22, L"plan_test::Unsaid"));
xtti::member_map const Behind::member_list =
    XTTI_MEMBERS(Behind, XTTI_MEMBER(small, 19, 20), XTTI_MEMBER(count, 21, 21),
                 XTTI_BASE(Stamp, StampCode, 22, L"plan_test::Stamp"));
XTTI_CLASS(plan_test_Stamped, Stamped, StampedCode, "plan_test::Stamped", Stamped::member_list, lifecycle);
XTTI_CLASS(plan_test_UnsaidStamped, UnsaidStamped, UnsaidStampedCode, "plan_test::UnsaidStamped",
           UnsaidStamped::member_list, lifecycle);
XTTI_CLASS(plan_test_Behind, Behind, BehindCode, "plan_test::Behind", Behind::member_list, lifecycle);

namespace {

using xtti_test::Bytes;
using xtti_test::MemoryStream;

Scalars SampleScalars()
{
    Scalars v;
    v.c = -2;
    v.sc = -3;
    v.uc = 0xF0;
    v.b = true;
    v.s = -2;
    v.us = 0xABCD;
    v.w = static_cast<wchar_t>(0x1F600); // keeps its low 16 bits
    v.i = -5;
    v.skipped = 99;
    v.u = 0xDEADBEEF;
    v.l = -6;
    v.ul = 0x123456789ul; // keeps its low 32 bits
    v.f = 1.5f;
    v.d = -2.0;
    v.shade = Light;
    v.grade = High;
    v.plain_only = 0x01020304;
    return v;
}

// The plain form of SampleScalars(), written out by hand.
Bytes SampleBytes(std::uint32_t shade = 2, std::uint8_t b = 1)
{
    return Bytes()
        .u8(0xFE)
        .u8(0xFD)
        .u8(0xF0)
        .u8(b)
        .u16(0xFFFE)
        .u16(0xABCD)
        .u16(0xF600)
        .u32(0xFFFFFFFB)
        .u32(0xDEADBEEF)
        .u32(0xFFFFFFFA)
        .u32(0x23456789)
        .u32(0x3FC00000)
        .u32(0xC0000000)
        .u32(0)
        .u32(shade)
        .u32(1)
        .u32(0x01020304);
}

// An archive carries all but the plain-only member, which keeps its value.
void ExpectSampleLoaded(Scalars const& v, bool archive = false)
{
    EXPECT_EQ(v.c, -2);
    EXPECT_EQ(v.sc, -3);
    EXPECT_EQ(v.uc, 0xF0);
    EXPECT_TRUE(v.b);
    EXPECT_EQ(v.s, -2);
    EXPECT_EQ(v.us, 0xABCD);
    EXPECT_EQ(static_cast<std::uint32_t>(v.w), 0xF600u);
    EXPECT_EQ(v.i, -5);
    EXPECT_EQ(v.skipped, 0);
    EXPECT_EQ(v.u, 0xDEADBEEFu);
    EXPECT_EQ(v.l, -6);
    EXPECT_EQ(v.ul, 0x23456789ul);
    EXPECT_EQ(v.f, 1.5f);
    EXPECT_EQ(v.d, -2.0);
    EXPECT_EQ(v.shade, Light);
    EXPECT_EQ(v.grade, High);
    EXPECT_EQ(v.plain_only, archive ? 0 : 0x01020304);
}

xtti::type_reg const& ScalarsReg()
{
    return xtti::TypeReg(ScalarsCode);
}

// The tagged form of SampleScalars(): each member neither transient nor plain-only,
// with its type and data code, then the delimiter. `swapped` stores s and us
// the other way round and `stray` adds, where the member of type 22 and data
// code 10 is due, one of type 22 and a data code the class does not have, and
// `stray_last` the same after the last member: none of which a writer of this
// class does.
Bytes SampleTagged(bool swapped = false, bool stray = false, bool stray_last = false)
{
    Bytes b;
    b.member(14, 1, Bytes().u8(0xFE)).member(16, 2, Bytes().u8(0xFD)).member(17, 3, Bytes().u8(0xF0));
    b.member(18, 4, Bytes().u8(1));
    if (swapped)
        b.member(20, 6, Bytes().u16(0xABCD)).member(19, 5, Bytes().u16(0xFFFE));
    else
        b.member(19, 5, Bytes().u16(0xFFFE)).member(20, 6, Bytes().u16(0xABCD));
    b.member(15, 7, Bytes().u16(0xF600)).member(21, 8, Bytes().u32(0xFFFFFFFB));
    if (stray)
        b.member(22, 99, Bytes().u32(7));
    b.member(22, 10, Bytes().u32(0xDEADBEEF)).member(23, 11, Bytes().u32(0xFFFFFFFA));
    b.member(24, 12, Bytes().u32(0x23456789)).member(25, 13, Bytes().u32(0x3FC00000));
    b.member(1650, 14, Bytes().u32(0xC0000000).u32(0)).member(ShadeCode, 15, Bytes().u32(2));
    b.member(GradeCode, 16, Bytes().u32(1));
    if (stray_last)
        b.member(22, 98, Bytes().u32(8));
    return b.delimit();
}

// A memory stream takes the compiled form in one piece; a stream without a
// window goes member by member through the stream's own write and read.
struct Path {
    char const* name;
    bool window;
};
Path const paths[] = {{"compiled, in one piece", true}, {"member by member", false}};

std::vector<std::uint8_t> SaveThrough(Path const& path, Scalars const& v)
{
    if (path.window) {
        MemoryStream out;
        xtti::save_class(out.stream, &v, ScalarsReg());
        return out.Bytes();
    }
    testsupport::ByteStream out;
    xtti::save_class(out, &v, ScalarsReg());
    return out.Bytes();
}

// Loads into `v`; false when the stream failed.
bool LoadThrough(Path const& path, Bytes const& bytes, Scalars& v)
{
    if (path.window) {
        MemoryStream in(bytes.vec());
        in.stream.exceptions(0);
        xtti::load_class(in.stream, &v, ScalarsReg());
        return in.stream.igood();
    }
    testsupport::ByteStream in(bytes.vec());
    xtti::load_class(in, &v, ScalarsReg());
    return in.igood();
}

} // namespace

TEST(MemberPlanTest, TheClassOfScalarsHasACompiledPlainForm)
{
    xtti::member_plan const* plan = ScalarsReg().plan;
    ASSERT_NE(plan, nullptr);
    EXPECT_NE(plan->codec(), nullptr);
    EXPECT_EQ(plan->plain_fixed_size(), SampleBytes().size());
    EXPECT_EQ(plan->plain().size(), 16u); // the transient member is not there
    EXPECT_EQ(plan->archived().size(), 15u);
}

TEST(MemberPlanTest, EveryScalarFormSavesAndLoadsTheSameOnBothPaths)
{
    for (Path const& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(SaveThrough(path, SampleScalars()), SampleBytes().vec());
        Scalars v;
        EXPECT_TRUE(LoadThrough(path, SampleBytes(), v));
        ExpectSampleLoaded(v);
    }
}

// What the reader makes of stored values that no writer of this class makes.
TEST(MemberPlanTest, StrayStoredValuesReadTheSameOnBothPaths)
{
    for (Path const& path : paths) {
        SCOPED_TRACE(path.name);
        Scalars v;
        ASSERT_TRUE(LoadThrough(path, SampleBytes(7, 2), v));
        EXPECT_EQ(v.shade, Mid); // out of range: the enumeration's default
        EXPECT_TRUE(v.b);        // any byte but 0 is true
    }
}

// A form cut short: the members before the cut are read, the one cut and
// any after it keep their values, and the stream fails.
TEST(MemberPlanTest, AShortFormReadsUpToTheCutOnBothPaths)
{
    std::vector<std::uint8_t> const whole = SampleBytes().vec();
    Bytes cut; // within grade, before the plain-only member
    for (std::size_t n = 0; n + 5 < whole.size(); ++n)
        cut.u8(whole[n]);
    for (Path const& path : paths) {
        SCOPED_TRACE(path.name);
        Scalars v;
        EXPECT_FALSE(LoadThrough(path, cut, v));
        EXPECT_EQ(v.i, -5);
        EXPECT_EQ(v.shade, Light);
        EXPECT_EQ(v.grade, Low);
        EXPECT_EQ(v.plain_only, 0);
    }
}

// The whole form at the end of the block: exactly filling it, and one that
// straddles its end, which grows it first.
TEST(MemberPlanTest, TheCompiledFormMeetsTheEndOfTheBlock)
{
    unsigned const size = static_cast<unsigned>(SampleBytes().size());
    for (unsigned room : {size, size - 1}) {
        SCOPED_TRACE(room);
        MemoryStream out;
        std::vector<std::uint8_t> const fill(qor::memory_stream::GROW_SIZE - room, 0x55);
        out.stream.write(fill.data(), static_cast<unsigned>(fill.size()));
        Scalars const v = SampleScalars();
        xtti::save_class(out.stream, &v, ScalarsReg());
        std::vector<std::uint8_t> const form = SampleBytes().vec();
        std::vector<std::uint8_t> expected = fill;
        expected.insert(expected.end(), form.begin(), form.end());
        EXPECT_EQ(out.Bytes(), expected);
        EXPECT_EQ(out.buffer.m_capacity, room == size ? 8192u : 16384u);
    }
}

// Tagged objects are written whole, and taken from the file's read buffer
// where they lie in it whole and as the plan expects them. Objects of several
// lengths put member headers and values across the ends of both buffers at
// many offsets, and members out of order or unknown to the class fall back to
// the member reader; every object still reads whole and the next starts
// where it should.
TEST(MemberPlanTest, TaggedMembersReadWholeAcrossTheFileBuffer)
{
    testsupport::TempDir dir;
    constexpr unsigned count = 300;
    Bytes saved;
    Bytes stored;
    for (unsigned n = 0; n < count; ++n) {
        saved.add(SampleTagged());
        stored.add(SampleTagged(n % 3 == 1, n % 5 == 2, n % 7 == 3));
    }
    Scalars const v = SampleScalars();
    std::string const written = xtti_test::WriteArchive(dir, "saved.z3", [&](xtti::xtti_file_ostream& out) {
        for (unsigned n = 0; n < count; ++n)
            xtti::save_class(out, &v, ScalarsReg());
    });
    // The binary start, then the version tag of version 18.
    std::string const header = Bytes().u16(0).u16(0xD730).u16(18).str();
    ASSERT_EQ(written, header + saved.str());

    std::string const path = dir.WriteFile("stored.z3", header + stored.str());
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        for (unsigned n = 0; n < count; ++n) {
            SCOPED_TRACE(n);
            Scalars back;
            xtti::load_class(in, &back, ScalarsReg());
            ASSERT_TRUE(in.igood());
            ExpectSampleLoaded(back, true);
        }
        EXPECT_EQ(in.isize(), 0);
    });
}

namespace {

// The three classes on a word base: each sets its members and base word
// through its own type and reads them back as the same three values.
struct WordBaseCase {
    char const* name;
    xtti::type_code code;
    bool compiled; // the plan takes the compiled form
};
WordBaseCase const word_bases[] = {
    {"a base that says its word", StampedCode, true},
    {"a registration that does not say it", UnsaidStampedCode, false},
    {"the base behind another", BehindCode, false},
};

struct WordBaseValues {
    short small;
    int count;
    std::uint32_t word;
};

// Runs f with a new object of the case's class seen as its values.
template <class F>
void WithObject(xtti::type_code code, F&& f)
{
    auto run = [&](auto object) { f(&object, object.small, object.count, object.word, object.unstored); };
    if (code == StampedCode)
        run(Stamped());
    else if (code == UnsaidStampedCode)
        run(UnsaidStamped());
    else
        run(Behind());
}

Bytes WordBasePlain()
{
    return Bytes().u16(0xFFFE).u32(0x01020304).u32(0xA1B2C3D4);
}

// The tagged form; `base_data` the base's data code, `base_first` the base
// before the members, as no writer of these classes stores them.
Bytes WordBaseTagged(xtti::type_code base, std::uint32_t base_data = 22, bool base_first = false)
{
    Bytes b;
    Bytes const word = Bytes().u32(0xA1B2C3D4);
    if (base_first)
        b.member(base, base_data, word);
    b.member(19, 20, Bytes().u16(0xFFFE)).member(21, 21, Bytes().u32(0x01020304));
    if (!base_first)
        b.member(base, base_data, word);
    return b.delimit();
}

xtti::type_code BaseOf(xtti::type_code code)
{
    return code == UnsaidStampedCode ? UnsaidCode : StampCode;
}

} // namespace

// A base stored as one word of its own joins the compiled form only where its
// registration says so and the base starts the class; either way the bytes
// are the same, and the word is read back into the base, nothing else.
TEST(MemberPlanTest, AWordBaseJoinsTheCompiledFormOnlyWhereItsRegistrationSaysSo)
{
    testsupport::TempDir dir;
    for (WordBaseCase const& c : word_bases) {
        SCOPED_TRACE(c.name);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        ASSERT_NE(reg.plan, nullptr);
        EXPECT_EQ(reg.plan->codec() != nullptr, c.compiled);
        WithObject(c.code, [&](void* object, short& small, int& count, std::uint32_t& word, std::uint32_t& unstored) {
            small = -2;
            count = 0x01020304;
            word = 0xA1B2C3D4;
            unstored = 77;
            for (Path const& path : paths) {
                SCOPED_TRACE(path.name);
                std::vector<std::uint8_t> saved;
                if (path.window) {
                    MemoryStream out;
                    xtti::save_class(out.stream, object, reg);
                    saved = out.Bytes();
                } else {
                    testsupport::ByteStream out;
                    xtti::save_class(out, object, reg);
                    saved = out.Bytes();
                }
                EXPECT_EQ(saved, WordBasePlain().vec());
            }
            // The current version takes the compiled form, an older one the
            // member writer.
            for (int version : {18, 17}) {
                SCOPED_TRACE(version);
                std::string const written = xtti_test::WriteArchive(
                    dir, "word.z3", [&](xtti::xtti_file_ostream& out) { xtti::save_class(out, object, reg); }, false,
                    version);
                EXPECT_EQ(written,
                          Bytes().u16(0).u16(0xD730).u16(version).str() + WordBaseTagged(BaseOf(c.code)).str());
            }
        });
        for (Path const& path : paths) {
            SCOPED_TRACE(path.name);
            WithObject(c.code,
                       [&](void* object, short& small, int& count, std::uint32_t& word, std::uint32_t& unstored) {
                           bool good;
                           if (path.window) {
                               MemoryStream in(WordBasePlain().vec());
                               xtti::load_class(in.stream, object, reg);
                               good = in.stream.igood();
                           } else {
                               testsupport::ByteStream in(WordBasePlain().vec());
                               xtti::load_class(in, object, reg);
                               good = in.igood();
                           }
                           EXPECT_TRUE(good);
                           EXPECT_EQ(small, -2);
                           EXPECT_EQ(count, 0x01020304);
                           EXPECT_EQ(word, 0xA1B2C3D4u);
                           EXPECT_EQ(unstored, 0u);
                       });
        }
    }
}

// A tagged form other than the class writes falls back to the member
// reader: a base under another data code is passed over and keeps its word,
// one before the members is read all the same.
TEST(MemberPlanTest, ATaggedWordBaseOfAnotherShapeReadsMemberByMember)
{
    testsupport::TempDir dir;
    struct Case {
        char const* name;
        std::uint32_t base_data;
        bool base_first;
        std::uint32_t word;
    };
    Case const cases[] = {
        {"as written", 22, false, 0xA1B2C3D4},
        {"another data code", 23, false, 9},
        {"the base first", 22, true, 0xA1B2C3D4},
    };
    xtti::type_reg const& reg = xtti::TypeReg(StampedCode);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const stored = WordBaseTagged(StampCode, c.base_data, c.base_first);
        std::string const path =
            dir.WriteFile("stored.z3", Bytes().u16(0).u16(0xD730).u16(18).str() + stored.str() + stored.str());
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            for (int n = 0; n < 2; ++n) {
                Stamped back;
                back.word = 9;
                xtti::load_class(in, &back, reg);
                ASSERT_TRUE(in.igood());
                EXPECT_EQ(back.small, -2);
                EXPECT_EQ(back.count, 0x01020304);
                EXPECT_EQ(back.word, c.word);
            }
            EXPECT_EQ(in.isize(), 0);
        });
    }
}
