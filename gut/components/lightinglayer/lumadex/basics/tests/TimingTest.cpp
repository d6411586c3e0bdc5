#include "lightinglayer/lumadex/basics/lumadex_timing.h"

#include "system/qorlib/text.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using namespace Lumadex;
using namespace xtti_test;

namespace {

constexpr unsigned int U = TimeNotSet;

FadeDelayPath Fdp(unsigned int fade, unsigned int delay, unsigned int path)
{
    return FadeDelayPath(fade, delay, path);
}

std::string Logged(Timing const& timing)
{
    qor::text_base<char> text(127, 0);
    text << timing;
    return text.c_str();
}

} // namespace

TEST(TimingTest, Defaults)
{
    EXPECT_EQ(Time().data, 0u);
    EXPECT_EQ(SplitPath().pathIn, 1u);
    EXPECT_EQ(SplitPath().pathOut, 1u);
    EXPECT_TRUE(Timing() == Timing(Fdp(0, 0, 1), Fdp(0, 0, 1)));

    Time t(U);
    t.SetValid();
    EXPECT_EQ(t.data, 0u);
    FadeDelayPath f = Fdp(U, U, U);
    f.SetValid();
    EXPECT_TRUE(f == Fdp(0, 0, 1));
    FadeDelayPath kept = Fdp(7, 8, 9);
    kept.SetValid();
    EXPECT_TRUE(kept == Fdp(7, 8, 9));
}

TEST(TimingTest, WholeSecondTiming)
{
    struct Case {
        FadeDelayPath timing;
        bool whole;
    } const cases[] = {
        {Fdp(15000, 3000, 1), true}, {Fdp(0, 0, 1), true},  {Fdp(16000, 0, 1), false}, {Fdp(0, 4000, 1), false},
        {Fdp(1500, 0, 1), false},    {Fdp(0, 0, 2), false}, {Fdp(0, 2500, 1), false},  {Fdp(U, 0, 1), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.timing.IsInteger(), c.whole) << c.timing.fade.data << "/" << c.timing.delay.data;
}

TEST(TimingTest, Merge)
{
    FadeDelayPath f = Fdp(1000, 2000, 3);
    f.Merge(Fdp(U, 500, U));
    EXPECT_TRUE(f == Fdp(1000, 500, 3));
    f.Merge(Fdp(9, U, 4));
    EXPECT_TRUE(f == Fdp(9, 500, 4));

    Timing t(Fdp(1, 2, 3), Fdp(4, 5, 6));
    t.Merge(Timing(Fdp(U, 20, U), Fdp(40, U, U)));
    EXPECT_TRUE(t == Timing(Fdp(1, 20, 3), Fdp(40, 5, 6)));
}

TEST(TimingTest, MergeOverride)
{
    Timing const base(Fdp(1, 2, 3), Fdp(4, 5, 6));
    struct Case {
        Timing overide, want;
        char const* what;
    } const cases[] = {
        {Timing(Fdp(U, U, U), Fdp(U, U, U)), base, "nothing set"},
        {Timing(Fdp(U, U, U), Fdp(40, 50, 60)), base, "an out side alone changes nothing"},
        {Timing(Fdp(10, U, U), Fdp(40, U, U)), Timing(Fdp(10, 2, 3), Fdp(40, 5, 6)), "fade"},
        {Timing(Fdp(U, 20, 30), Fdp(U, 50, 60)), Timing(Fdp(1, 20, 30), Fdp(4, 50, 60)), "delay and path"},
        // Stored overrides may break the rule: the unset out side takes the in side.
        {Timing(Fdp(10, 20, 30), Fdp(U, U, U)), Timing(Fdp(10, 20, 30), Fdp(10, 20, 30)), "out side unset"},
    };
    for (Case const& c : cases) {
        Timing t = base;
        t.MergeOveride(c.overide);
        EXPECT_TRUE(t == c.want) << c.what << ": " << Logged(t);
    }
}

TEST(TimingTest, TimeCacheConversions)
{
    TimingList records;
    records.push_back(Timing(Fdp(1000, 0, 1), Fdp(2000, 0, 1)));
    records.push_back(Timing(Fdp(1000, 0, 1), Fdp(2000, 0, 1)));
    records.push_back(Timing(Fdp(500, 0, 1), Fdp(500, 0, 1)));
    xtti::type_reg const& list = xtti::TypeReg(344);

    TimeCache cache;
    cache.totalTimeIn = Time(77);
    EXPECT_FALSE(cache.ConvertFrom(&records, list, 344));
    ASSERT_TRUE(cache.ConvertFrom(&records, list, RetiredTimeCacheCode));
    ASSERT_EQ(cache.fadeTimes.size(), 2u);
    EXPECT_TRUE(cache.fadeTimes[0] == SplitTime(500, 500));
    EXPECT_TRUE(cache.fadeTimes[1] == SplitTime(1000, 2000));
    ASSERT_EQ(cache.delayTimes.size(), 1u);
    EXPECT_TRUE(cache.delayTimes[0] == SplitTime(0, 0));
    ASSERT_EQ(cache.paths.size(), 1u);
    EXPECT_TRUE(cache.paths[0] == SplitPath(1, 1));
    EXPECT_EQ(cache.totalTimeIn.data, 77u);

    TimingList back;
    EXPECT_FALSE(cache.ConvertTo(&back, list, 343));
    ASSERT_TRUE(cache.ConvertTo(&back, list, RetiredTimeCacheCode));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0] == Timing(Fdp(500, 0, 1), Fdp(500, 0, 1)));
    EXPECT_TRUE(back[1] == Timing(Fdp(1000, 0, 1), Fdp(2000, 0, 1)));

    TimingList none;
    ASSERT_TRUE(TimeCache().ConvertTo(&none, list, RetiredTimeCacheCode));
    EXPECT_EQ(none.size(), 0u);

    // A list that is empty beside full ones gives the default pair.
    TimeCache partial;
    partial.fadeTimes.push_back(SplitTime(100, 200));
    TimingList one;
    ASSERT_TRUE(partial.ConvertTo(&one, list, RetiredTimeCacheCode));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0] == Timing(Fdp(100, 0, 1), Fdp(200, 0, 1)));
}

TEST(TimingTest, DisplayAndLogTexts)
{
    auto shown = [](auto const& v) {
        qor::text_base<wchar_t> text(63, 0);
        text << v;
        return std::wstring(text.c_str());
    };
    EXPECT_EQ(shown(Time(90000)), L"1m 30s");
    EXPECT_EQ(shown(Time(U)), L"");
    EXPECT_EQ(shown(SplitTime(1500, 1500)), L"1.5s");
    EXPECT_EQ(shown(SplitPath(2, 2)), L"2");
    std::wstring const split = shown(SplitTime(1000, 2000));
    EXPECT_EQ(split.substr(0, 2), L"1s");
    EXPECT_EQ(split.substr(split.size() - 2), L"2s");

    EXPECT_EQ(Logged(Timing(Fdp(1000, 0, 1), Fdp(2000, 500, 3))), "in=[f=1000, d=0, p=1], out=[f=2000, d=500, p=3]");
    EXPECT_EQ(Logged(Timing(Fdp(1000, U, 1), Fdp(2000, 500, 3))), "in=[Invalid], out=[f=2000, d=500, p=3]");

    qor::text_base<wchar_t> typed(L"2.5");
    Time t;
    typed >> t;
    EXPECT_EQ(t.data, 2500u);
}

TEST(TimingTest, Registered)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {338, "Time"},
        {339, "SplitTime"},
        {352, "SplitPath"},
        {342, "FadeDelayPath"},
        {343, "Timing"},
        {346, "TimeCache"},
        {340, "qor::vector<SplitTime>"},
        {353, "qor::vector<SplitPath>"},
        {344, "qor::vector<Timing>"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name);
    struct Alias {
        xtti::type_code alias, target;
    } const aliases[] = {{688, 339}, {689, 339}, {341, 340}, {354, 353}, {345, 344}};
    for (Alias const& a : aliases)
        EXPECT_EQ(xtti::TypeReg(a.alias).code, a.target);
    // The retired code is only converted from; the registry gives it to the
    // curves' segments.
    xtti::type_reg const* const retired = xtti::find_type(RetiredTimeCacheCode);
    EXPECT_TRUE(!retired || std::string(retired->name) == "CurveSeg") << retired->name;
    EXPECT_EQ(xtti::TypeReg(342).ctor, nullptr);
    EXPECT_EQ(xtti::TypeReg(339).from_text, nullptr);

    xtti::type_reg const& time = xtti::TypeReg(338);
    qor::text_base<wchar_t> in(L"1m30s");
    Time t;
    time.from_text(in, &t, time);
    EXPECT_EQ(t.data, 90000u);
}

TEST(TimingTest, BinaryFormOfATimeCache)
{
    TimeCache cache;
    cache.totalTimeIn = Time(1);
    cache.totalTimeOut = Time(2);
    cache.fadeTimes.push_back(SplitTime(3, 4));
    cache.paths.push_back(SplitPath(5, 6));
    xtti::type_reg const& reg = xtti::TypeReg(346);
    MemoryStream out;
    reg.save(out.stream, &cache, reg);
    EXPECT_EQ(out.Bytes(), Bytes().u32(1).u32(2).u32(1).u32(3).u32(4).u32(0).u32(1).u32(5).u32(6).vec());

    out.Rewind();
    TimeCache back;
    reg.load(out.stream, &back, reg);
    EXPECT_TRUE(back == cache);
}

TEST(TimingTest, BinaryFormOfTimingRecords)
{
    TimingList list;
    list.push_back(Timing(Fdp(1000, U, 2), Fdp(0, 500, 1)));
    xtti::type_reg const& reg = xtti::TypeReg(344);
    MemoryStream out;
    reg.save(out.stream, &list, reg);
    EXPECT_EQ(out.Bytes(), Bytes().u32(1).u32(1000).u32(U).u32(2).u32(0).u32(500).u32(1).vec());

    out.Rewind();
    TimingList back;
    reg.load(out.stream, &back, reg);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0] == list[0]);
}

// On a server's tagged stream a path is a crossfade-path id: tagged with its
// code and stored as the archive id of the show's crossfade-path table.
TEST(TimingTest, TaggedFormStoresPathsAsCrossfadePathArchiveIds)
{
    testsupport::MappingServer show({CROSSFADEPATH_ID_SPACE}, CrossfadePathId::FIRST_DYNAMIC_ID);
    ASSERT_TRUE(show.Mapper(CROSSFADEPATH_ID_SPACE).Map(70001, 12));
    testsupport::TempDir dir;
    Timing const timing(Fdp(1000, 0, 12), Fdp(2000, U, 1));
    SplitPath const split(12, U);
    std::string const header = WriteArchive(dir, "empty", [](xtti::xtti_file_ostream&) {});
    std::string const file = WriteArchive(dir, "timing", [&](xtti::xtti_file_ostream& out) {
        out.SetContext(0, show.server.get());
        xtti::type_reg const& timingReg = xtti::TypeReg(343);
        timingReg.save(out, &timing, timingReg);
        xtti::type_reg const& splitReg = xtti::TypeReg(352);
        splitReg.save(out, &split, splitReg);
    });

    auto time = [](unsigned ms) { return Bytes().member(51, 349, Bytes().u32(ms)).delimit(); };
    auto path = [](unsigned archived) { return Bytes().member(110, 49, Bytes().u32(archived)).delimit(); };
    auto side = [&](unsigned fade, unsigned delay, unsigned archived) {
        return Bytes()
            .member(338, 352, time(fade))
            .member(338, 353, time(delay))
            .member(111, 354, path(archived))
            .delimit();
    };
    Bytes const want = Bytes()
                           .member(342, 356, side(1000, 0, 70001))
                           .member(342, 357, side(2000, U, 1))
                           .delimit()
                           .member(111, 369, path(70001))
                           .member(111, 370, path(U))
                           .delimit();
    ASSERT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(ToBytes(file.substr(header.size())), want.vec());

    Timing backTiming(Fdp(7, 7, 7), Fdp(7, 7, 7));
    SplitPath backSplit(7, 7);
    ReadArchive(dir / "timing", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, show.server.get());
        xtti::TypeReg(343).load(in, &backTiming, xtti::TypeReg(343));
        xtti::TypeReg(352).load(in, &backSplit, xtti::TypeReg(352));
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(backTiming == timing);
    EXPECT_TRUE(backSplit == split);
}

TEST(TimingTest, ListsRefuseCountsBeyondTheStream)
{
    struct Case {
        Bytes stored;
        char const* what;
    } const cases[] = {
        {Bytes().u32(0x7FFFFFFF), "a count far beyond the bytes"},
        {Bytes().u32(2).u32(1).u32(2).u32(3), "an element cut off"},
        {Bytes().u32(1).u16(0), "the first element cut off"},
    };
    xtti::type_reg const& reg = xtti::TypeReg(340);
    for (Case const& c : cases) {
        MemoryStream in(c.stored.vec());
        in.stream.exceptions(0);
        SplitTimeVec list;
        reg.load(in.stream, &list, reg);
        EXPECT_FALSE(in.stream.igood()) << c.what;
        EXPECT_EQ(list.size(), 0u) << c.what;
    }
}

TEST(TimingTest, TextArchiveRoundTrip)
{
    testsupport::TempDir dir;
    TimeCache cache;
    cache.totalTimeOut = Time(2500);
    cache.fadeTimes.push_back(SplitTime(1000, 2000));
    cache.delayTimes.push_back(SplitTime(0, 500));
    cache.paths.push_back(SplitPath(1, 2));
    xtti::type_reg const& reg = xtti::TypeReg(346);
    WriteArchive(
        dir, "cache.xml", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &cache, reg); }, true);
    TimeCache back;
    ReadArchive(dir / "cache.xml", [&](xtti::xtti_file_istream& in) { reg.load_text(in, &back, reg); });
    EXPECT_TRUE(back == cache);
}
