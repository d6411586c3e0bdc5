/*
 * Drives a colour capture through its whole measuring dialogue with a simulated fixture and checks
 * the requests, the calibration worked out from the readings, and its stored forms. The dialogue
 * is a pull loop: GetNextCMY hands out a colour to set, SetResult takes the chromaticity measured
 * for it, and a new request comes only after that. Later requests depend on earlier readings,
 * since the saturation levels and the positions along the hexagon's sides are computed on the way.
 * For storage, data measured like this is saved and loaded into another object for comparison.
 */
#include "lightinglayer/lumadex/abstract/colourcapture.h"

#include "lightinglayer/lumadex/abstract/tests/ColourTestFixture.h"
#include "system/qorlib/fixed.h"
#include "system/qorlib/globals.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using ColourTest::LinearFixture;

// One call's outputs, kept until the walk is over because some expected colours are built from
// satPosition, which is known only once readings have come in.
struct Request {
    CMY cmy;
    std::string text;
    int percent;
};

// Every request of a whole procedure, the completing call last.
std::vector<Request> AllRequests(CMYColourCapture& capture, LinearFixture const& fixture)
{
    std::vector<Request> requests;
    // The bound ends a walk that would never complete; a whole one takes 590 calls.
    for (int i = 0; i < 1000; ++i) {
        // -1 lies outside the range of components and percentages, so an output the call left
        // alone shows up in the comparison.
        Request r{{-1, -1, -1}, "", -1};
        qor::string<char> text;
        bool const more = capture.GetNextCMY(r.cmy, text, r.percent);
        r.text = text;
        requests.push_back(r);
        // The completing call asks for no measurement, so it is recorded but gets no SetResult.
        if (!more)
            break;
        capture.SetResult(fixture(r.cmy));
    }
    return requests;
}

// Takes the expected text from the string table by id, so pins that use it follow the table while
// the literal ones fix the wording.
std::string Language(unsigned id)
{
    return qor::string<char>(_string_table[id]);
}

TEST(ColourCaptureTest, RequestSequence)
{
    CMYColourCapture capture;
    std::vector<Request> const requests = AllRequests(capture, LinearFixture());
    // 1 white point, 6 axes of 10 steps, 6 sides of 8 steps, then 10 levels of 6 sides by 8 steps:
    // 1 + 60 + 48 + 480 = 589 measurements, and the completing call makes 590.
    ASSERT_EQ(requests.size(), 590u);
    unsigned const level0 = capture.capData.satPosition[0];

    struct Pin {
        std::size_t index; // 0-based
        CMY cmy;
        std::string text;
        int percent;
    };
    // The indices sit where the stages change: 0 is white, 1 to 60 the axes, 61 to 108 the sides
    // and 109 to 588 the colour space. A full component scaled by a level L comes out as L - 1,
    // because 0xFFFFFF * L / 0x1000000 falls just short of L: 0x800000 gives 0x7FFFFF. The last
    // entry takes its colour from the run itself, so it pins only text and percent.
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
    // The completing call wrote 100; calls after it return false and must leave the percentage
    // alone, which -5 makes visible.
    int percent = -5;
    EXPECT_FALSE(capture.GetNextCMY(cmy, text, percent));
    EXPECT_EQ(percent, -5);
}

TEST(ColourCaptureTest, OneRequestAtATime)
{
    CMYColourCapture capture;
    // The second set of outputs starts with recognisable values, so that a write during the
    // repeated call cannot go unnoticed.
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
    // The first request is the unfiltered colour (0, 0, 0), so its reading becomes the white
    // point.
    EXPECT_EQ(capture.capData.whitePoint, (UV{0x333333, 0x7851EB}));
    // No request outstanding: ignored.
    capture.SetResult({1, 2});
    EXPECT_EQ(capture.capData.whitePoint, (UV{0x333333, 0x7851EB}));
}

TEST(ColourCaptureTest, LinearisationOfALinearFixture)
{
    CMYColourCapture capture;
    // One less than the number of GetNextCMY calls, as the completing call is not measured.
    EXPECT_EQ(ColourTest::Measure(capture, LinearFixture()), 589);
    CMYColourCaptureData const& data = capture.capData;
    // Equal steps in distance: the levels and positions fall on tenths and
    // eighths, within the rounding of the distances.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(data.satPosition[i], (i + 1) * 0x1000000u / 10, 0x400) << i;
    // The eighths run from 0 to 7/8 (f = 7 is near 0xE00000); a side's end is not among its own
    // positions, being the start of the next.
    for (int s = 0; s < 6; ++s)
        for (int f = 0; f < 8; ++f)
            EXPECT_NEAR(data.fracPosition[s][f], f * 0x200000u, 0x400) << s << ' ' << f;
    // Every side is as long as every other; the last closes the loop.
    for (int s = 1; s < 6; ++s)
        EXPECT_NEAR(data.fracLinearity[s][7], data.fracLinearity[0][7], 0x400) << s;
    // Rebuilds the last measured colour: the full colour at the last position of the sixth side,
    // with each component scaled by the top level. Unlike the checks above, the comparison has no
    // tolerance, so it also proves that readings are indexed by level, side and step, in that
    // order.
    CMY const full = HexagonSideCMY(5, data.fracPosition[5][7]);
    unsigned const level = data.satPosition[9];
    CMY const last{static_cast<int>(UMulUIRes24(full.c, level)), static_cast<int>(UMulUIRes24(full.m, level)),
                   static_cast<int>(UMulUIRes24(full.y, level))};
    EXPECT_EQ(data.reading[9][5][7], LinearFixture()(last));
}

// Each capture keeps its own walk: two run side by side give what each gives alone.
TEST(ColourCaptureTest, CapturesRunSideBySide)
{
    // The two fixtures must give different calibrations, or a mix-up between the captures would
    // not show; the final EXPECT_NE confirms that they do.
    LinearFixture const wide, narrow{0.25, 0.5, 0.05};
    CMYColourCapture alone;
    ColourTest::Measure(alone, narrow);

    CMYColourCapture a, b;
    CMY cmy;
    qor::string<char> text;
    int percent;
    // The requests alternate between a and b, so progress held outside the objects would disturb
    // both. A capture that finishes first may still be asked, since a complete one just returns
    // false again.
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
    // Thirty readings are white and 29 axis steps (10 + 10 + 9), which stops the walk inside the
    // third axis with its tenth step to come.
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
    // A file without a capture copies as one without; below, a file with a capture must get an
    // object of its own, with a different address but equal data.
    CMYColourCaptureFile const empty(file);
    EXPECT_EQ(empty.pColCap, nullptr);
    EXPECT_EQ(empty.notes, file.notes);
    file.pColCap = std::make_unique<CMYColourCapture>(capture);
    CMYColourCaptureFile const deep(file);
    ASSERT_NE(deep.pColCap, nullptr);
    EXPECT_NE(deep.pColCap.get(), file.pColCap.get());
    EXPECT_EQ(deep.pColCap->capData, capture.capData);
}

// From archive version 5 on the data is one block of 1,128 words; before
// it, and in text archives, the generic class form of its vectors.
TEST(ColourCaptureTest, StoredFormsByArchiveVersion)
{
    CMYColourCapture capture;
    ColourTest::Measure(capture, LinearFixture());
    CMYColourCaptureData const& data = capture.capData;
    // Stored words are big-endian: 6 becomes 00 00 00 06.
    auto word = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                                         std::uint8_t(v)};
    };
    auto concat = [](std::vector<std::vector<std::uint8_t>> const& parts) {
        std::vector<std::uint8_t> all;
        for (auto const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The packed block has no counts, so it opens directly with the first distance.
    std::vector<std::uint8_t> const block = word(data.satLinearity[0][0]);
    // Six axes of ten distances, each vector behind its count.
    std::vector<std::uint8_t> const generic = concat({word(6), word(10), word(data.satLinearity[0][0])});
    // The 1,128 words are 60 + 10 axis values, 48 + 48 side values, 2 for the white point and 480
    // readings of 2 words, which is 4,512 bytes. The generic form adds 93 counts: 7 for each of
    // the three two-level tables, 1 for the levels and 1 + 10 + 60 for the readings, so 372 bytes
    // more. Version -1 counts as the newest and is packed.
    struct Case {
        std::int32_t version;
        std::uint32_t size;
        std::vector<std::uint8_t> start;
    } const cases[] = {
        {5, 4512, block}, {18, 4512, block}, {-1, 4512, block}, {4, 4884, generic}, {1, 4884, generic},
    };
    for (Case const& c : cases) {
        ColourTest::MemoryStream memory(c.version);
        data.save(memory.stream());
        EXPECT_TRUE(memory.stream().ogood()) << c.version;
        EXPECT_EQ(memory.size(), c.size) << c.version;
        std::vector<std::uint8_t> const bytes = memory.bytes();
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + c.start.size()), c.start) << c.version;
        memory.rewind();
        CMYColourCaptureData loaded;
        loaded.load(memory.stream());
        EXPECT_TRUE(memory.stream().igood()) << c.version;
        EXPECT_EQ(loaded, data) << c.version;
    }

    // A tagged archive of version 4 tags each vector; text archives hold the
    // same members.
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(391);
    for (bool text : {false, true}) {
        std::string const file = xtti_test::WriteArchive(
            dir, "capture", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &data, reg, text); }, text, 4);
        if (!text) {
            // An archive with nothing in it is just the header, so its length tells where the
            // first object begins. It goes to a second name to keep the archive that is read back
            // below.
            std::string const header = xtti_test::WriteArchive(
                dir, "empty", [](xtti::xtti_file_ostream&) {}, false, 4);
            // The second value, 384, is the type code of GDuires24Vector2D, the type of the first
            // member.
            EXPECT_EQ(xtti_test::ToBytes(file.substr(header.size(), 6)),
                      xtti_test::Bytes().u16(0xD731).u16(384).u16(411).vec());
        }
        CMYColourCaptureData loaded;
        xtti_test::ReadArchive(dir / "capture", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &loaded, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(loaded, data) << (text ? "text" : "tagged");
    }
}

// Stored data that does not fit the calibration's shapes, or that is cut
// short, fails the load and leaves the data as it was.
TEST(ColourCaptureTest, StoredDataOutOfShapeIsRefused)
{
    CMYColourCapture capture;
    ColourTest::Measure(capture, LinearFixture());
    // The shape cases use version 4 because only the generic form stores counts that can disagree;
    // cut is the number of bytes taken off the end.
    struct Case {
        char const* name;
        std::int32_t version;
        std::function<void(CMYColourCaptureData&)> change;
        std::uint32_t cut;
    } const cases[] = {
        {"an axis too few", 4, [](CMYColourCaptureData& d) { d.satLinearity.resize_capacity(5, {}, 5, true); }, 0},
        {"a side of seven steps", 4, [](CMYColourCaptureData& d) { d.reading[3][2].resize_capacity(7, UV{}, 7, true); },
         0},
        {"no levels", 4, [](CMYColourCaptureData& d) { d.satPosition.clear(); }, 0},
        {"the generic form cut short", 4, [](CMYColourCaptureData&) {}, 4},
        {"the block cut short", 5, [](CMYColourCaptureData&) {}, 4},
    };
    for (Case const& c : cases) {
        CMYColourCaptureData stored = capture.capData;
        c.change(stored);
        ColourTest::MemoryStream memory(c.version);
        stored.save(memory.stream());
        memory.truncate(c.cut);
        memory.rewind();
        CMYColourCaptureData target;
        // Makes the target differ from fresh data, so a failed load that reset it would be noticed
        // as well as one that filled it partly.
        target.whitePoint = {7, 7};
        CMYColourCaptureData const before = target;
        target.load(memory.stream());
        EXPECT_FALSE(memory.stream().igood()) << c.name;
        EXPECT_EQ(target, before) << c.name;
    }

    // A count beyond the bytes left fails before anything is made for it.
    ColourTest::MemoryStream hostile(4);
    // These four bytes are the whole stream. They are read as the number of axes, 2,147,483,647,
    // with nothing behind it.
    hostile.stream() << 0x7FFFFFFFu;
    hostile.rewind();
    CMYColourCaptureData target;
    target.load(hostile.stream());
    EXPECT_FALSE(hostile.stream().igood());
    EXPECT_EQ(target, CMYColourCaptureData());
}

// A capture file keeps its texts and its capture in both kinds of archive.
TEST(ColourCaptureTest, CaptureFilesInArchives)
{
    CMYColourCaptureFile file;
    file.fixtureType = L"Wash 575";
    file.notes = L"after the lamp change";
    file.pColCap = std::make_unique<CMYColourCapture>();
    ColourTest::Measure(*file.pColCap, LinearFixture());
    // Its null capture must be stored as such: the object it is loaded into owns a capture
    // beforehand, and loading has to drop that one.
    CMYColourCaptureFile const none;
    xtti::type_reg const& reg = xtti::TypeReg(845);
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        xtti_test::WriteArchive(
            dir, "files",
            [&](xtti::xtti_file_ostream& out) {
                // Objects are read back in the order they were written, so the loads below must
                // keep this order.
                xtti_test::SaveAs(out, &file, reg, text);
                xtti_test::SaveAs(out, &none, reg, text);
            },
            text);
        CMYColourCaptureFile back, empty;
        empty.pColCap = std::make_unique<CMYColourCapture>();
        xtti_test::ReadArchive(dir / "files", [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            xtti_test::LoadAs(in, &empty, reg, text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(back.fixtureType, file.fixtureType);
        EXPECT_EQ(back.notes, file.notes);
        ASSERT_NE(back.pColCap, nullptr);
        EXPECT_EQ(back.pColCap->capData, file.pColCap->capData);
        EXPECT_EQ(back.pColCap->phase, file.pColCap->phase);
        EXPECT_EQ(back.pColCap->sat, file.pColCap->sat);
        EXPECT_EQ(empty.pColCap, nullptr);
    }
}

// Tagged archives hold these codes, as the 384 in the stored form test shows, so a changed code
// would no longer match archives already written.
TEST(ColourCaptureTest, Registered)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {380, "ColourCapture"},           {383, "qor::vector<GDuires24Vector1D>"},
        {384, "GDuires24Vector2D"},       {385, "qor::vector<UV>"},
        {387, "qor::vector<UVVector1D>"}, {388, "UVVector2D"},
        {389, "qor::vector<UVVector2D>"}, {390, "UVVector3D"},
        {391, "CMYColourCaptureData"},    {392, "CMYColourCapture"},
        {845, "CMYColourCaptureFile"},    {846, "qor::ptr<CMYColourCapture>"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name) << c.code;
    // 382 and 386 have no record of their own here: looking them up yields the records of 233 and
    // 385.
    EXPECT_EQ(xtti::TypeReg(382).code, 233u);
    EXPECT_EQ(xtti::TypeReg(386).code, 385u);
    CMYColourCapture const capture;
    // Asked through a base class pointer, the code is that of the actual object, 392, and not that
    // of ColourCapture, 380.
    EXPECT_EQ(get_type_code(static_cast<ColourCapture const*>(&capture)), 392u);
    unsigned offset = 0;
    EXPECT_NE(xtti::find_base(xtti::TypeReg(845), 54, offset), nullptr);
}

} // namespace
