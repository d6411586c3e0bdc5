/*
 * Checks how patching a pixel-source record ties a fixture to an engine. Patch registers an engine
 * with the manager under the fixture's id and enters the fixture in the association under the
 * record's plot, item and layer. Unpatch takes that entry out, and the engine ends with the
 * unpatch of its own fixture or with the protocol. The manager and the association are both
 * reached through a static Get and shared by the tests.
 */
#include "playback/merrow/pixelsource/pixel_source_protocol.h"

#include "playback/merrow/pixelsource/pixel_source_association.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include <gtest/gtest.h>

#include <memory>

using pb::PixelSource::Association;
using pb::PixelSource::Manager;

namespace {

using AssociationEntries = Association::Entries;

Lumadex::PixelSourceRecord SourceRecord(std::uint32_t plot, std::uint32_t item, std::int32_t layer)
{
    Lumadex::PixelSourceRecord record;
    record.m_plotId = plot;
    record.m_plotItemId = item;
    record.m_layer = layer;
    return record;
}

class PixelSourceProtocolTest : public ::testing::Test {
protected:
    // Only the manager is cleaned here, so each test keeps to plot ids of its own in the
    // association: 101 and 102 in the first, 201 in the second.
    PixelSourceProtocolTest() { Manager::Get().Clean(); }
    ~PixelSourceProtocolTest() override { Manager::Get().Clean(); }
};

TEST_F(PixelSourceProtocolTest, TheAssociationKeepsLayerThenFixtureOrder)
{
    Association& association = Association::Get();
    // The arguments are plot, item, layer and fixture id. The larger id 50 sits on the lower layer
    // and is added last, so its coming out first shows that the layer outranks both id and order
    // of adding.
    association.add(101, 1, 2, 40);
    association.add(101, 1, 1, 50);
    EXPECT_EQ((AssociationEntries{{1, 50}, {2, 40}}), association.getPixelSourceEngineIds(101, 1)) << "layer 1 first";

    association.add(101, 2, 3, 9);
    association.add(101, 2, 3, 7);
    association.add(101, 2, 3, 8);
    EXPECT_EQ((AssociationEntries{{3, 7}, {3, 8}, {3, 9}}), association.getPixelSourceEngineIds(101, 2))
        << "equal layers";

    association.add(101, 3, 1, 5);
    association.add(101, 3, 1, 5);
    association.add(101, 3, 0, 6);
    EXPECT_EQ((AssociationEntries{{0, 6}, {1, 5}, {1, 5}}), association.getPixelSourceEngineIds(101, 3))
        << "a pair twice";
    association.remove(101, 3, 1, 5);
    EXPECT_EQ((AssociationEntries{{0, 6}}), association.getPixelSourceEngineIds(101, 3)) << "one remove takes both";

    // Held by reference across the add below and not looked up again. Looking up an unknown item
    // leaves an empty entry, which a later add must fill in place for this reference to show the
    // new pair.
    AssociationEntries const& unknown = association.getPixelSourceEngineIds(101, 77);
    EXPECT_TRUE(unknown.empty());
    association.add(101, 77, 0, 1);
    EXPECT_EQ((AssociationEntries{{0, 1}}), unknown) << "the empty entry stayed and is the one filled";
    EXPECT_EQ((AssociationEntries{{1, 50}, {2, 40}}), association.getPixelSourceEngineIds(101, 1)) << "items apart";
    EXPECT_TRUE(association.getPixelSourceEngineIds(102, 1).empty()) << "plots apart";
}

TEST_F(PixelSourceProtocolTest, PatchMakesOneEngineAndUnpatchEndsIt)
{
    // The factory makes the protocol of a pixel-source record.
    Lumadex::Drivers const drivers;
    // createProtocol returns a plain pointer, so the test takes ownership. This instance is never
    // patched and only answers which record types it matches.
    std::unique_ptr<::Protocol> made(pb::ProtocolFactory().createProtocol(SourceRecord(201, 1, 0), drivers));
    ASSERT_NE(nullptr, dynamic_cast<pb::PixelSource::Protocol*>(made.get()));
    EXPECT_TRUE(made->MatchesPatchRecType(SourceRecord(201, 1, 0)));
    EXPECT_FALSE(made->MatchesPatchRecType(Lumadex::DMXRecord()));

    pb::PixelSource::Protocol protocol;
    // All bits set stands for no fixture. Patch replaces it, and the fixture's own unpatch brings
    // it back.
    EXPECT_EQ(0xFFFFFFFFu, protocol.m_fixId);
    protocol.Patch(SourceRecord(201, 1, 0), 30);
    EXPECT_EQ(30u, protocol.m_fixId);
    auto* const engine = dynamic_cast<pb::PixelSource::Engine*>(Manager::Get().GetSource(30));
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(30u, engine->m_id);

    // A second record of the fixture: a second association, the same engine.
    protocol.Patch(SourceRecord(201, 2, 4), 30);
    EXPECT_EQ(engine, Manager::Get().GetSource(30));
    EXPECT_EQ((AssociationEntries{{0, 30}}), Association::Get().getPixelSourceEngineIds(201, 1));
    EXPECT_EQ((AssociationEntries{{4, 30}}), Association::Get().getPixelSourceEngineIds(201, 2));

    // Another fixture's unpatch removes that fixture's association only.
    Association::Get().add(201, 1, 1, 31);
    // The protocol holds fixture 30 but is called for 31, so only the pair {1, 31} goes.
    protocol.Unpatch(SourceRecord(201, 1, 1), 31);
    EXPECT_EQ(30u, protocol.m_fixId);
    EXPECT_EQ((AssociationEntries{{0, 30}}), Association::Get().getPixelSourceEngineIds(201, 1));
    EXPECT_EQ(engine, Manager::Get().GetSource(30));

    // Records of other kinds are left alone.
    protocol.Unpatch(Lumadex::DMXRecord(), 30);
    // The fixture id did match, so it is the record's type alone that makes the call do nothing.
    EXPECT_EQ(engine, Manager::Get().GetSource(30));

    // Ends the engine although item 2 is still associated with the fixture. The engine pointer
    // must not be followed after this.
    protocol.Unpatch(SourceRecord(201, 1, 0), 30);
    EXPECT_EQ(0xFFFFFFFFu, protocol.m_fixId);
    EXPECT_EQ(nullptr, Manager::Get().GetSource(30)) << "the engine went with its patch";
    EXPECT_TRUE(Association::Get().getPixelSourceEngineIds(201, 1).empty());
    // m_fixId is already reset, so the entry has to be found from the record and the id passed in.
    protocol.Unpatch(SourceRecord(201, 2, 4), 30);
    EXPECT_TRUE(Association::Get().getPixelSourceEngineIds(201, 2).empty());

    // A protocol deleted while patched ends its engine too.
    {
        pb::PixelSource::Protocol patched;
        patched.Patch(SourceRecord(201, 3, 0), 32);
        ASSERT_NE(nullptr, Manager::Get().GetSource(32));
    }
    EXPECT_EQ(nullptr, Manager::Get().GetSource(32));
}

} // namespace
