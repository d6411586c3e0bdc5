#include "lightinglayer/lumadex/abstract/colourcapture.h"

#include "lightinglayer/lumadex/abstract/tests/ColourTestFixture.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using ColourTest::LinearFixture;

struct Request {
    CMY cmy;
    std::string text;
    int percent;
};

// Every request of a whole procedure, the completing call last.
std::vector<Request> AllRequests(CMYColourCapture& capture, LinearFixture const& fixture)
{
    std::vector<Request> requests;
    for (int i = 0; i < 1000; ++i) {
        Request r{{-1, -1, -1}, "", -1};
        qor::string<char> text;
        bool const more = capture.GetNextCMY(r.cmy, text, r.percent);
        r.text = text;
        requests.push_back(r);
        if (!more)
            break;
        capture.SetResult(fixture(r.cmy));
    }
    return requests;
}

std::string Language(unsigned id)
{
    return qor::string<char>(_string_table[id]);
}

TEST(ColourCaptureTest, RequestSequence)
{
    CMYColourCapture capture;
    std::vector<Request> const requests = AllRequests(capture, LinearFixture());
    ASSERT_EQ(requests.size(), 590u);
    unsigned const level0 = capture.capData.satPosition[0];

    struct Pin {
        std::size_t index; // 0-based
        CMY cmy;
        std::string text;
        int percent;
    };
    std::vector<Pin> const pins = {
        {0, {0, 0, 0}, Language(814), 0},
        {1, {0, 0x199998, 0}, "Measuring magenta linearity", 0},
        {11, {0x199998, 0x199998, 0}, "Measuring blue linearity", 2},
        {60, {0, 0xFFFFFF, 0xFFFFFF}, "Measuring red linearity", 10},
        {61, {0, static_cast<int>(capture.capData.satPosition[4]) - 1, 0}, Language(815), 10},
        {109, {0, static_cast<int>(level0) - 1, 0}, "Measuring colour space (Phase 1 @10%)", 18},
        {588, requests[588].cmy, "Measuring colour space (Phase 6 @100%)", 100},
    };
    for (Pin const& pin : pins) {
        Request const& r = requests[pin.index];
        EXPECT_EQ(r.cmy, pin.cmy) << pin.index << ": " << std::hex << r.cmy.c << ' ' << r.cmy.m << ' ' << r.cmy.y;
        EXPECT_EQ(r.text, pin.text) << pin.index;
        EXPECT_EQ(r.percent, pin.percent) << pin.index;
    }
    EXPECT_EQ(requests.back().text, Language(821));
    EXPECT_EQ(requests.back().percent, 100);

    // Complete stays complete.
    CMY cmy;
    qor::string<char> text;
    int percent = -5;
    EXPECT_FALSE(capture.GetNextCMY(cmy, text, percent));
    EXPECT_EQ(percent, -5);
}

TEST(ColourCaptureTest, OneRequestAtATime)
{
    CMYColourCapture capture;
    CMY first, again{7, 7, 7};
    qor::string<char> text, textAgain = "untouched";
    int percent = 0, percentAgain = 42;
    ASSERT_TRUE(capture.GetNextCMY(first, text, percent));
    // A reading is outstanding: the outputs stay as they are.
    EXPECT_TRUE(capture.GetNextCMY(again, textAgain, percentAgain));
    EXPECT_EQ(again, (CMY{7, 7, 7}));
    EXPECT_EQ(textAgain, "untouched");
    EXPECT_EQ(percentAgain, 42);

    capture.SetResult({0x333333, 0x7851EB});
    EXPECT_EQ(capture.capData.whitePoint, (UV{0x333333, 0x7851EB}));
    // No request outstanding: ignored.
    capture.SetResult({1, 2});
    EXPECT_EQ(capture.capData.whitePoint, (UV{0x333333, 0x7851EB}));
}

TEST(ColourCaptureTest, LinearisationOfALinearFixture)
{
    CMYColourCapture capture;
    EXPECT_EQ(ColourTest::Measure(capture, LinearFixture()), 589);
    CMYColourCaptureData const& data = capture.capData;
    // Equal steps in distance: the levels and positions fall on tenths and
    // eighths, within the rounding of the distances.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(data.satPosition[i], (i + 1) * 0x1000000u / 10, 0x400) << i;
    for (int s = 0; s < 6; ++s)
        for (int f = 0; f < 8; ++f)
            EXPECT_NEAR(data.fracPosition[s][f], f * 0x200000u, 0x400) << s << ' ' << f;
    // Every side is as long as every other; the last closes the loop.
    for (int s = 1; s < 6; ++s)
        EXPECT_NEAR(data.fracLinearity[s][7], data.fracLinearity[0][7], 0x400) << s;
    CMY const full = HexagonSideCMY(5, data.fracPosition[5][7]);
    unsigned const level = data.satPosition[9];
    CMY const last{static_cast<int>(UMulUIRes24(full.c, level)), static_cast<int>(UMulUIRes24(full.m, level)),
                   static_cast<int>(UMulUIRes24(full.y, level))};
    EXPECT_EQ(data.reading[9][5][7], LinearFixture()(last));
}

// Each capture keeps its own walk: two run side by side give what each gives alone.
TEST(ColourCaptureTest, CapturesRunSideBySide)
{
    LinearFixture const wide, narrow{0.25, 0.5, 0.05};
    CMYColourCapture alone;
    ColourTest::Measure(alone, narrow);

    CMYColourCapture a, b;
    CMY cmy;
    qor::string<char> text;
    int percent;
    for (int i = 0; i < 1000; ++i) {
        bool const moreA = a.GetNextCMY(cmy, text, percent);
        if (moreA)
            a.SetResult(wide(cmy));
        bool const moreB = b.GetNextCMY(cmy, text, percent);
        if (moreB)
            b.SetResult(narrow(cmy));
        if (!moreA && !moreB)
            break;
    }
    EXPECT_EQ(b.capData, alone.capData);
    EXPECT_NE(a.capData, alone.capData);
}

TEST(ColourCaptureTest, CopiesTakeDataAndCountOnly)
{
    CMYColourCapture capture;
    CMY cmy;
    qor::string<char> text;
    int percent;
    for (int i = 0; i < 30; ++i) {
        capture.GetNextCMY(cmy, text, percent);
        capture.SetResult(LinearFixture()(cmy));
    }
    capture.GetNextCMY(cmy, text, percent); // outstanding in the source only
    CMYColourCapture const copy(capture);
    EXPECT_EQ(copy.capData, capture.capData);
    EXPECT_EQ(copy.phase, capture.phase);
    EXPECT_EQ(copy.frac, capture.frac);

    CMYColourCaptureFile file;
    file.notes = L"spare";
    CMYColourCaptureFile const empty(file);
    EXPECT_EQ(empty.pColCap, nullptr);
    EXPECT_EQ(empty.notes, file.notes);
    file.pColCap = std::make_unique<CMYColourCapture>(capture);
    CMYColourCaptureFile const deep(file);
    ASSERT_NE(deep.pColCap, nullptr);
    EXPECT_NE(deep.pColCap.get(), file.pColCap.get());
    EXPECT_EQ(deep.pColCap->capData, capture.capData);
}

TEST(ColourCaptureTest, StoredBlock)
{
    CMYColourCapture capture;
    ColourTest::Measure(capture, LinearFixture());
    ColourTest::MemoryStream memory(5);
    capture.capData.save(memory.stream());
    EXPECT_EQ(memory.size(), CMYColourCaptureData::StoredSize);
    memory.rewind();
    CMYColourCaptureData loaded;
    loaded.load(memory.stream());
    EXPECT_TRUE(memory.stream().igood());
    EXPECT_EQ(loaded, capture.capData);

    // Version 4 used the generic class form, which is not read here.
    ColourTest::MemoryStream old(4);
    capture.capData.save(old.stream());
    EXPECT_EQ(old.size(), 0u);
    EXPECT_TRUE(old.stream().ofail());

    // A short block fails and leaves the data alone.
    ColourTest::MemoryStream shortBlock;
    capture.capData.save(shortBlock.stream());
    shortBlock.truncate(4);
    shortBlock.rewind();
    CMYColourCaptureData untouched;
    untouched.load(shortBlock.stream());
    EXPECT_FALSE(shortBlock.stream().igood());
    EXPECT_EQ(untouched, CMYColourCaptureData());
}

} // namespace
