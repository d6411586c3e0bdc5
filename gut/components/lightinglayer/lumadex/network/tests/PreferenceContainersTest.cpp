/*
 * Drives the preference containers and factory slots through the xtti registry: loading, saving,
 * comparing and cloning. Binary cases build a byte stream by hand, pass it to the loader
 * registered for a numeric type code, then check the stream state, the kept elements and the bytes
 * left over. Text cases write an archive to a temporary directory and read it back, in one case
 * after editing it. Ownership is followed through TestWindowFactory, whose alive count and setting
 * value show how many factories exist and which one a slot holds.
 */
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/network/lumadex_preferences_body.h"

#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::TestWindowFactory;
using testsupport::UncopiedWindowFactory;
using xtti_test::Bytes;

// The registry entry is handed back to its own load function as the description to work from. T
// must be the type registered under code; the compiler does not tie the two together.
template <class T>
void Load(testsupport::ByteStream& in, T& value, unsigned int code)
{
    xtti::type_reg const& reg = xtti::TypeReg(code);
    reg.load(in, &value, reg);
}

std::vector<unsigned int> Ids(Lumadex_FuncIdWheels const& wheels)
{
    return std::vector<unsigned int>(wheels.begin(), wheels.end());
}

// ids is what the vector must hold after the load, also when good is false, and left is how many
// bytes the loader must leave unread.
struct WheelCase {
    char const* what;
    Bytes bytes;
    bool good;
    std::vector<unsigned int> ids;
    std::size_t left;
};

// A plain four-wheel vector: a count past the capacity keeps the first
// four and reads the rest away; a count past the bytes fails the load.
TEST(PreferenceContainersTest, BinaryStaticVectorCounts)
{
    // The byte 0xEE closes the two good rows as a marker: with left at 1, exactly the counted
    // elements were consumed. For six that is 4 + 6 * 4 = 28 bytes, although four values are kept.
    // The huge row leaves its 4 element bytes, so the count is refused before an element is read.
    // The short row uses up its two odd bytes and gives back no elements, not even the complete
    // first one.
    std::vector<WheelCase> const cases = {
        {"three", Bytes().u32(3).u32(7).u32(8).u32(9).u8(0xEE), true, {7, 8, 9}, 1},
        {"six", Bytes().u32(6).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u8(0xEE), true, {1, 2, 3, 4}, 1},
        {"huge", Bytes().u32(0xFFFFFFFF).u32(1), false, {}, 4},
        {"short", Bytes().u32(2).u32(1).u16(0), false, {}, 0},
    };
    for (WheelCase const& c : cases) {
        testsupport::ByteStream in(c.bytes.vec());
        Lumadex_FuncIdWheels wheels;
        // The vector is set up before the load, so the expected ids also show that nothing of its
        // earlier state survives, in the failing rows as well.
        wheels.init(2);
        Load(in, wheels, 306);
        EXPECT_EQ(in.igood(), c.good) << c.what;
        EXPECT_EQ(Ids(wheels), c.ids) << c.what;
        EXPECT_EQ(in.Rest().size(), c.left) << c.what;
    }
}

// A timing vector whose count the input cannot hold fails the load, rather
// than trapping in the vector.
TEST(PreferenceContainersTest, AnOversizedTimingVectorFailsTheLoad)
{
    // Just 4 bytes follow the count, so even 40 elements cannot be there. Sizing the vector from
    // the count first would ask for 16,777,216 elements in the first pass.
    for (std::uint32_t count : {0x01000000u, 0xFFFFFFFFu, 40u}) {
        testsupport::ByteStream in(Bytes().u32(count).u32(0).vec());
        KindTimingList timings;
        // One element is present beforehand, so an empty vector afterwards means that the failed
        // load cleared it and did not merely leave it alone.
        timings.push_back(KindTiming());
        Load(in, timings, 314);
        EXPECT_FALSE(in.igood()) << count;
        EXPECT_TRUE(timings.empty()) << count;
    }
}

// 300 stored playback bars: the first 255 kept, the other 45 read and
// deleted.
TEST(PreferenceContainersTest, ABinaryPlaybackBarVectorCounted300KeepsItsCapacity)
{
    testsupport::ByteStream out;
    out << 300u;
    for (int i = 0; i < 300; ++i) {
        // The factory lives for one pass of the loop, so none of the 300 written ones is still
        // counted when alive is sampled below.
        TestWindowFactory const factory(i);
        xtti::save_object(out, &factory, TestWindowFactory::TypeCode, WindowFactory::TypeCode);
    }
    out.write("\xEE", 1);
    testsupport::ByteStream in(out.Bytes());
    int const before = TestWindowFactory::alive;
    {
        // The block ends the vector's life before the last check, which then shows that the vector
        // deletes the 255 factories it kept.
        Lumadex_PlaybackBarSlots bars;
        Load(in, bars, 963);
        ASSERT_TRUE(in.igood());
        EXPECT_EQ(in.Rest().size(), 1u);
        ASSERT_EQ(bars.size(), 255u);
        // A surplus factory that was read but not deleted would push this difference above 255, up
        // to 300.
        EXPECT_EQ(TestWindowFactory::alive - before, 255);
        EXPECT_EQ(static_cast<TestWindowFactory const*>(bars[254].get())->setting, 254);
    }
    EXPECT_EQ(TestWindowFactory::alive, before);
}

// A text four-wheel vector whose size exceeds its capacity reads empty, and
// the object around it reads on past it.
TEST(PreferenceContainersTest, AnOversizedTextStaticVectorReadsEmptyAndTheObjectReadsOn)
{
    Preferences source;
    // Two templates go in so that the altered vector is followed by an intact one in the same
    // list. The values 33 and false are stored after wheelConfig and must still arrive.
    source.wheelConfig.templates[0].push_back({1, 2, 3, 4});
    source.wheelConfig.templates[0].push_back({5, 6, 7, 8});
    source.editPrefs.iWheelDelta = 33;
    source.defaultTiming.resolveInProgramming = false;
    testsupport::TempDir dir;
    std::wstring text = xtti_test::Utf16Text(xtti_test::WriteArchive(
        dir, "prefs.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, &source, Preferences::TypeCode, Preferences::TypeCode);
        },
        true));
    std::wstring const start = L"type=\"306\"";
    std::size_t const at = text.find(start);
    ASSERT_NE(at, std::wstring::npos);
    std::size_t const size = text.find(L"size=\"4\"", at);
    ASSERT_NE(size, std::wstring::npos);
    // Eight characters replace eight, so the position in at stays valid for the searches that
    // follow.
    text.replace(size, 8, L"size=\"6\"");
    // The vector's elements twice over, before its own end tag.
    std::size_t const name = text.rfind(L'<', at) + 1;
    // The tag name is cut from the text between the '<' before the type attribute and the next
    // space, so the test does not depend on what the writer calls the element.
    std::wstring const endTag = L"</" + text.substr(name, text.find(L' ', name) - name) + L">";
    std::size_t const open = text.find(L'>', at) + 1;
    std::size_t const end = text.find(endTag, open);
    ASSERT_NE(end, std::wstring::npos);
    std::wstring const children = text.substr(open, end - open);
    // Eight elements now stand in the vector, and the reader has to get past them all to find the
    // next template.
    text.insert(end, children);
    dir.WriteFile("big.xml", xtti_test::Utf16File(text));

    std::unique_ptr<Preferences> back;
    xtti_test::ReadArchive(dir / "big.xml", [&](xtti::xtti_file_istream& in) {
        back.reset(static_cast<Preferences*>(xtti::load_object_text(in, Preferences::TypeCode)));
        EXPECT_TRUE(in.igood());
    });
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->wheelConfig.templates[0].size(), 2u);
    // Even the four elements that would fit are dropped here, unlike in the binary load, which
    // keeps the first four.
    EXPECT_TRUE(back->wheelConfig.templates[0].front().empty());
    EXPECT_EQ(Ids(back->wheelConfig.templates[0].back()), (std::vector<unsigned int>{5, 6, 7, 8}));
    EXPECT_EQ(back->editPrefs.iWheelDelta, 33u);
    EXPECT_FALSE(back->defaultTiming.resolveInProgramming);
}

TEST(PreferenceContainersTest, CloningAFactoryOfAClassWithoutCopyThrows)
{
    UncopiedWindowFactory const uncopied;
    try {
        // If Clone returned, the delete would free the result and the next line would report the
        // missing exception.
        delete uncopied.Clone();
        ADD_FAILURE() << "cloned";
    } catch (qor::invalid const& e) {
        EXPECT_NE(e.gwhat().find(L"Can't clone type testsupport::UncopiedWindowFactory since we are "
                                 L"missing CpyCtor func"),
                  std::wstring::npos);
    }
    TestWindowFactory const copied(4);
    std::unique_ptr<WindowFactory> const clone(copied.Clone());
    ASSERT_EQ(clone->GetTypeCode_private(), TestWindowFactory::TypeCode);
    EXPECT_EQ(static_cast<TestWindowFactory const*>(clone.get())->setting, 4);
}

// For different classes the result is the difference of their type codes, so neighbouring codes
// give 1 or -1 and 654 - 60770 gives -60116. An empty slot ranks equal with one holding a plain
// WindowFactory. With equal codes the class's own comparison decides, as between the settings 1
// and 2.
TEST(PreferenceContainersTest, SlotsCompareByCodeThenByTheirClass)
{
    WindowFactorySlot const empty;
    WindowFactorySlot const base(new WindowFactory);
    WindowFactorySlot const one(new TestWindowFactory(1));
    WindowFactorySlot const two(new TestWindowFactory(2));
    WindowFactorySlot const uncopied(new UncopiedWindowFactory);
    xtti::type_reg const& slot = xtti::TypeReg(813);
    auto compare = [&](WindowFactorySlot const& a, WindowFactorySlot const& b) { return slot.compare(&a, &b, slot); };
    EXPECT_EQ(compare(uncopied, one), 1);
    EXPECT_EQ(compare(one, uncopied), -1);
    EXPECT_EQ(compare(empty, one), 654 - 60770);
    EXPECT_EQ(compare(empty, base), 0);
    EXPECT_EQ(compare(empty, empty), 0);
    EXPECT_LT(compare(one, two), 0);
    EXPECT_EQ(compare(two, two), 0);
}

// Bodies copy as clones: neither copy shares a factory with its source.
TEST(PreferenceContainersTest, ACopiedBodyHoldsItsOwnClones)
{
    PreferencesBody source;
    source.staticWindowData[3].reset(new TestWindowFactory(3));
    source.staticToolbarData[ToolbarId::RecordToolbar].reset(new TestWindowFactory(8));
    source.staticPlaybackBarData[254].reset(new TestWindowFactory(254));
    source.staticPlaybackBarData.resize(255);
    xtti::type_reg const& reg = xtti::TypeReg(PreferencesBody::TypeCode);
    // The registered copy constructor returns a new object that the caller owns, hence the
    // unique_ptr.
    std::unique_ptr<PreferencesBody> const copy(static_cast<PreferencesBody*>(reg.cpyctor(&source, reg)));
    EXPECT_EQ(copy->staticWindowData.size(), N_WINDOWS);
    // Different addresses with equal settings prove a clone; a factory shared by two slots would
    // be deleted twice. RecordToolbar has the value 8, so the index 8 reaches the slot filled
    // above.
    for (auto [original, copied, index] :
         {std::tuple{&source.staticWindowData[3], &copy->staticWindowData[3], 3},
          {&source.staticToolbarData[8], &copy->staticToolbarData[8], 8},
          {&source.staticPlaybackBarData[254], &copy->staticPlaybackBarData[254], 254}}) {
        ASSERT_TRUE(*original);
        ASSERT_TRUE(*copied);
        EXPECT_NE(original->get(), copied->get());
        EXPECT_EQ(static_cast<TestWindowFactory const*>(copied->get())->setting, index);
    }
    EXPECT_FALSE(copy->staticWindowData[4]);

    testsupport::TempDir dir;
    // Both archive forms must bring slot 8 back at its own index and leave the unset slot 9 empty,
    // so empty slots have to be stored as such and not skipped.
    for (bool text : {false, true}) {
        std::unique_ptr<PreferencesBody> const back = testsupport::ArchiveRoundTrip(dir, source, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->staticPlaybackBarData.size(), MAX_NUM_SURFACES);
        ASSERT_TRUE(back->staticToolbarData[8]);
        EXPECT_EQ(static_cast<TestWindowFactory const*>(back->staticToolbarData[8].get())->setting, 8);
        EXPECT_FALSE(back->staticToolbarData[9]);
    }
}

// The text archive of a saved pair is well-formed XML to libxml2.
TEST(PreferenceContainersTest, XmllintReadsTheTextArchive)
{
    if (!std::filesystem::exists("/usr/bin/xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    SavedPreferences saved;
    saved.preferences.wheelConfig.templates[0].push_back({1, 2, 3, 4});
    saved.preferences.defaultTiming.kindTiming.push_back(KindTiming());
    saved.preferencesBody.staticToolbarData[2].reset(new TestWindowFactory(2));
    testsupport::TempDir dir;
    xtti_test::WriteArchive(
        dir, "saved.xml",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, &saved, SavedPreferences::TypeCode, SavedPreferences::TypeCode);
        },
        true);
    std::string output;
    // With --noout xmllint prints no document, so output holds its messages, which are shown if
    // the result is not 0.
    EXPECT_EQ(testsupport::RunPeerProgram("/usr/bin/xmllint", {"--noout", dir / "saved.xml"}, output), 0) << output;
}

} // namespace
