// The bodies loaded for playback keep only the filter's fixtures, but for
// the group bodies; no filter keeps everything.

#include "playback/merrow/api/LoadFilter.h"

#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_group_body.h"
#include "lightinglayer/lumadex/programming/lumadex_palette_body.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/xtti/archive.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::ValueElement;

// The elements built here differ by fixture alone, as function and value stay the same, so a
// difference in bytes comes from the fixtures kept.
constexpr std::uint32_t Intensity = 1;

// Writes the object under its own type code with Comm::Object as the base, so the tests compare
// whole stored forms, not chosen members.
std::vector<std::uint8_t> Saved(Comm::Object const& object)
{
    testsupport::ByteStream out;
    xtti::save_object(out, &object, object.GetTypeCode_private(), Comm::Object::TypeCode);
    return out.Bytes();
}

// The object a receiver loads from the saved form of `object`.
Comm::ObjectRef<Comm::Object> Received(Comm::Object* (*receiver)(qor::istream&), Comm::Object const& object)
{
    testsupport::ByteStream in(Saved(object));
    return Comm::ObjectRef<Comm::Object>(receiver(in));
}

class LoadFilterTest : public ::testing::Test {
protected:
    // The filter outlives a test, and a failed ASSERT leaves the test body early; clearing it here
    // keeps it from reaching the next test.
    ~LoadFilterTest() override { PlaybackAPI::SetFilter({}); }

    template <class Body>
    static Comm::ObjectRef<Body> LookBodyOf(std::initializer_list<std::uint32_t> fixtures)
    {
        Comm::ObjectRef<Body> body(new Body);
        std::vector<Lumadex::Lkel> elements;
        for (std::uint32_t fixture : fixtures)
            elements.push_back(ValueElement(fixture, Intensity, 0, 1));
        testsupport::BuildPack(body->look.progPack, elements);
        return body;
    }
    // The cast is to a reference, so an object that is no LookBody throws std::bad_cast and fails
    // the test.
    static std::vector<std::vector<std::uint8_t>> Elements(Comm::Object const& object)
    {
        return testsupport::ElementBytes(dynamic_cast<Lumadex::LookBody const&>(object).look.progPack);
    }
};

TEST_F(LoadFilterTest, APaletteBodyKeepsTheFiltersFixtures)
{
    // The filter is out of order and holds 3 twice: neither may matter, so fixtures 3, 4 and 5
    // come down to 3 and 5.
    qor::vector<unsigned short> filter;
    filter.push_back(5);
    filter.push_back(3);
    filter.push_back(3);
    PlaybackAPI::SetFilter(filter);
    auto const palette = LookBodyOf<Lumadex::PaletteBody>({3, 4, 5});
    Comm::ObjectRef<Comm::Object> const loaded = Received(&PaletteBodyOnPlaybackReceiver, *palette);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(Elements(*loaded).size(), 2u);
    EXPECT_EQ(Elements(*loaded), Elements(*LookBodyOf<Lumadex::PaletteBody>({3, 5})));
    // Fixture 4 is not in the filter, so the cue body still loads but with no elements left.
    auto const cue = LookBodyOf<Lumadex::CueBody>({4});
    EXPECT_TRUE(Elements(*Received(&CueBodyOnPlaybackReceiver, *cue)).empty());

    // A group body comes as it was stored.
    Lumadex::GroupBody group;
    Comm::ObjectRef<Comm::Object> const loadedGroup = Received(&GroupBodyOnPlaybackReceiver, group);
    ASSERT_TRUE(loadedGroup);
    EXPECT_EQ(Saved(*loadedGroup), Saved(group));

    // No filter again: nothing is stripped.
    PlaybackAPI::SetFilter({});
    // Loading works on a copy made from the saved bytes, so palette and cue still hold all their
    // fixtures here.
    EXPECT_EQ(Saved(*Received(&PaletteBodyOnPlaybackReceiver, *palette)), Saved(*palette));
    EXPECT_EQ(Saved(*Received(&CueBodyOnPlaybackReceiver, *cue)), Saved(*cue));
}

} // namespace
