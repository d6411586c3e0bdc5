/*
 * Checks the value classes for fixtures, libraries, elements and layers: their defaults, how they
 * split a version, what the containers do with a repeated number, and copying. Each test builds
 * its own objects, sets them and reads them back, so the tests share no state. The containers
 * differ on duplicates: the library list keeps both entries, while the maps keep the one added
 * first.
 */
#include "gearbox/entity/fixture_entity.h"
#include "gearbox/entity/layer_entity.h"
#include "gearbox/entity/media_element.h"
#include "gearbox/entity/media_library.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace GearBox;

TEST(EntitiesTest, ADefaultFixtureHasNoProtocolAndNoAutoPatchText)
{
    FixtureEntity const entity;
    EXPECT_EQ(entity.GetProtocol(), FixtureEntity::None);
    EXPECT_EQ(entity.GetAutoPatchInfo(), "");
    EXPECT_EQ(entity.GetFixtureIdentifier(), 0u);
    EXPECT_EQ(entity.GetProductName(), L"");
    // The numbers and the four-byte size are pinned, so reordering the enumerators or changing the
    // underlying type fails here.
    EXPECT_EQ(static_cast<int>(FixtureEntity::Citp), 1);
    EXPECT_EQ(static_cast<int>(FixtureEntity::Kestrine), 2);
    EXPECT_EQ(sizeof(FixtureEntity::MediaServerProtocol), 4u);
}

TEST(EntitiesTest, VersionsSplitIntoMajorAndMinorBytes)
{
    MediaLibrary library;
    MediaElement element;
    LayerEntity layer;
    MediaElements elements(3, 1);
    // 0x0102 splits into 1 and 2. 0x1FFFF is wider than two bytes: major and minor are both 255,
    // and the bit above them must survive in GetVersion alone.
    for (unsigned int const version : {0x0102u, 0u, 0x1FFFFu}) {
        SCOPED_TRACE(version);
        library.SetVersion(version);
        element.SetVersion(version);
        layer.SetVersion(version);
        elements.SetVersion(version);
        unsigned int const major = (version >> 8) & 0xFF;
        unsigned int const minor = version & 0xFF;
        EXPECT_EQ(library.GetVersion(), version);
        // The four classes go through one list, so that none can split a version differently from
        // the others.
        for (auto [gotMajor, gotMinor] :
             std::vector<std::pair<unsigned, unsigned>>{{library.GetMajorVersion(), library.GetMinorVersion()},
                                                        {element.GetMajorVersion(), element.GetMinorVersion()},
                                                        {layer.GetMajorVersion(), layer.GetMinorVersion()},
                                                        {elements.GetMajorVersion(), elements.GetMinorVersion()}}) {
            EXPECT_EQ(gotMajor, major);
            EXPECT_EQ(gotMinor, minor);
        }
    }
}

TEST(EntitiesTest, LibrariesKeepEveryAdditionAndMapsKeepTheFirstUnderAKey)
{
    MediaLibraries libraries;
    MediaLibrary first;
    first.SetNumber(4);
    first.SetName(L"first");
    // The copy keeps number 4, so only the name tells the two entries apart.
    MediaLibrary second = first;
    second.SetName(L"second");
    libraries.AddLibrary(first);
    libraries.AddLibrary(second);
    ASSERT_EQ(libraries.GetLibraries().size(), 2u);
    EXPECT_EQ(libraries.GetLibraries()[0].GetName(), L"first");
    EXPECT_EQ(libraries.GetLibraries()[1].GetName(), L"second");

    MediaElements elements(7, 1);
    EXPECT_EQ(elements.GetLibraryNumber(), 7u);
    EXPECT_EQ(elements.GetLibraryType(), 1u);
    EXPECT_EQ(elements.GetVersion(), 0u);
    // Key 9 comes in the first and third pass, and the media map's size tags each entry. The first
    // pass gives serial number 0, then name "1" and timestamp 1, since the size is read again
    // after the element is added. The third pass would give 2, "2" and 2, so the checks below can
    // tell which 9 was kept.
    for (unsigned int const number : {9u, 2u, 9u, 5u}) {
        MediaElement element;
        element.SetNumber(number);
        element.SetSerialNumber(static_cast<unsigned>(elements.GetMediaElementMap().size()));
        elements.AddElement(number, element);
        EffectElement effect;
        effect.SetName(std::to_wstring(elements.GetMediaElementMap().size()));
        elements.AddElement(number, effect);
        GenericElement generic;
        generic.SetVersionTimestamp(elements.GetMediaElementMap().size());
        elements.AddElement(number, generic);
    }
    std::vector<unsigned int> keys;
    for (auto const& [number, element] : elements.GetMediaElementMap())
        keys.push_back(number);
    // Keys come out ascending, not in the order 9, 2, 5 in which they were first added.
    EXPECT_EQ(keys, (std::vector<unsigned int>{2, 5, 9}));
    EXPECT_EQ(elements.GetMediaElementMap().at(9).GetSerialNumber(), 0u) << "the first 9 stays";
    EXPECT_EQ(elements.GetEffectElementMap().at(9).GetName(), L"1");
    EXPECT_EQ(elements.GetGenericElementMap().at(9).GetVersionTimestamp(), 1u);

    LayerStatusEntity layers;
    LayerEntity layer;
    layer.SetMediaNumber(1);
    layers.AddLayer(3, layer);
    // The same object is changed and added again under 3. That entry must still read 1, which
    // shows both that the map holds its own copy and that the second addition does not overwrite
    // the first.
    layer.SetMediaNumber(2);
    layers.AddLayer(3, layer);
    layers.AddLayer(0, layer);
    ASSERT_EQ(layers.GetLayerStatusMap().size(), 2u);
    EXPECT_EQ(layers.GetLayerStatusMap().begin()->first, 0u);
    EXPECT_EQ(layers.GetLayerStatusMap().at(3).GetMediaNumber(), 1u);
}

TEST(EntitiesTest, ALayersLibraryNumberAndIdAreOneValue)
{
    LayerEntity layer;
    // Either setter changes what the other name's getter returns, so setting both leaves only the
    // later value.
    layer.SetMediaLibraryId(0x01020304);
    EXPECT_EQ(layer.GetMediaLibraryNumber(), 0x01020304u);
    layer.SetMediaLibraryNumber(6);
    EXPECT_EQ(layer.GetMediaLibraryId(), 6u);
}

TEST(EntitiesTest, CopiesCarryEveryMember)
{
    FixtureEntity entity;
    entity.SetFixtureIdentifier(9);
    entity.SetProtocolMajorVersion(1);
    entity.SetProtocolMinorVersion(2);
    entity.SetProtocol(FixtureEntity::Citp);
    entity.SetTcpIpAddress("10.0.0.20");
    entity.SetProductName(L"Caf\u00e9");
    entity.SetAutoPatchInfo("{ }");
    FixtureEntity copy;
    // This goes through assignment to an existing object; the elements and effects below go
    // through the copy constructor.
    copy = entity;
    EXPECT_EQ(copy.GetFixtureIdentifier(), 9u);
    EXPECT_EQ(copy.GetProtocolMinorVersion(), 2u);
    EXPECT_EQ(copy.GetProtocol(), FixtureEntity::Citp);
    EXPECT_EQ(copy.GetTcpIpAddress(), "10.0.0.20");
    EXPECT_EQ(copy.GetProductName(), L"Caf\u00e9");
    EXPECT_EQ(copy.GetAutoPatchInfo(), "{ }");

    MediaElement element;
    element.SetUrl(qor::cstring("q"));
    element.SetUrl(std::string("s"));
    element.SetImageHash("h");
    // One more than 32 bits can hold: a timestamp cut to 32 bits would read 0.
    element.SetMediaVersionTimestamp(0x100000000ull);
    MediaElement const elementCopy(element);
    EXPECT_EQ(elementCopy.GetUrl(), "s");
    EXPECT_EQ(elementCopy.GetImageHash(), "h");
    EXPECT_EQ(elementCopy.GetMediaVersionTimestamp(), 0x100000000ull);

    EffectElement effect;
    effect.SetEffectParameters({L"Speed", L"Size"});
    EXPECT_EQ(EffectElement(effect).GetEffectParameters(), (std::vector<qor::gstring>{L"Speed", L"Size"}));
}

} // namespace
