// The DMX patch protocol: drivers evaluated into out values, and the
// channels of the universes patched to follow them.

#include "playback/merrow/dmx/dmx_protocol.h"

#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using merrowtest::PercentUnit;
using merrowtest::SlotUnit;
using pb::Dmx::Buffer;
using pb::Dmx::Channel;

// The constructor inserts one engine under this node and universe, and the patch records in the
// tests name the same pair. A record for another universe, such as 7, finds no engine.
constexpr std::uint32_t PatchNode = 4;
constexpr std::uint16_t PatchUniverse = 1;
constexpr std::uint32_t Owner = 1;

// Indexes into the device's m_params. They hold only while they keep the order in which the
// constructor lists the attributes of type 30; the combined driver's inputs name WheelA and WheelB
// by the same numbers.
enum : unsigned int {
    Level,
    WheelA,
    WheelB,
    Raw
};

// With input 0, the default, the generator takes its level from the driver's first input. The
// combined driver passes NoInput instead, which with a range of 0 leaves just the base.
Lumadex::DmxGenerator Generator(unsigned short base, unsigned short range, bool inverted = false,
                                unsigned int input = 0)
{
    Lumadex::DmxGenerator generator;
    generator.dmxBase = base;
    generator.dmxRange = range;
    generator.isInverted = inverted;
    generator.inputId = input;
    return generator;
}

// The order of the offsets is the order of the bytes, low byte first: {2, 1} puts the low byte at
// offset 2 and the high byte at offset 1.
Lumadex::DmxOutRec OutRec(std::initializer_list<unsigned int> offsets)
{
    Lumadex::DmxOutRec rec;
    for (unsigned int offset : offsets)
        rec.dmxChannelOffsets.push_back(offset);
    return rec;
}

// A single driver lists no inputs of its own: the parameter that feeds it is the one whose
// m_dmxDriver names its index.
Lumadex::DmxDriver Single(unsigned int outVal, std::initializer_list<Lumadex::DmxGenerator> generators)
{
    Lumadex::DmxDriver driver;
    driver.dmxDriverType = pb::Dmx::Protocol::SingleDriver;
    driver.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{outVal});
    for (Lumadex::DmxGenerator const& g : generators)
        driver.dmxGenerators.push_back(g);
    return driver;
}

// Out values: 0 on channel 0; 1 on channels 1 and 0 of a 16-bit pair at
// offset 1; 2 and 3, the two outputs of the combined driver, on 3 and 4.
Lumadex::DmxDrivers TestDrivers()
{
    // An output refers to a record by its position in this list, and the offsets count from the
    // channel of the patch record. Patched at channel 10, the five offsets 0 to 4 take channels 10
    // to 14.
    Lumadex::DmxDrivers drivers;
    drivers.dmxOutRecs.push_back(OutRec({0}));
    drivers.dmxOutRecs.push_back(OutRec({2, 1}));
    drivers.dmxOutRecs.push_back(OutRec({3}));
    drivers.dmxOutRecs.push_back(OutRec({4}));
    drivers.dmxDriverVec.push_back(Single(0, {Generator(0, 255)}));
    drivers.dmxDriverVec.push_back(Single(1, {Generator(0, 0xFFFF)}));
    // Inputs of factors 1 and 3 over three ranges each: nine blocks of two
    // constant generators, generator i giving 100 + i.
    Lumadex::DmxDriver combined;
    // The factor is what one step of that input's range adds to the block number: WheelA moves by
    // one block, WheelB by three, so the nine pairs of ranges give nine different blocks.
    combined.dmxDriverInputs.push_back(Lumadex::DmxDriverInput{WheelA, 1, {}});
    combined.dmxDriverInputs.push_back(Lumadex::DmxDriverInput{WheelB, 3, {}});
    combined.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{2});
    combined.dmxDriverOutputs.push_back(Lumadex::DmxDriverOutput{3});
    // The highest block is 2 x 1 + 2 x 3 = 8 and its second generator 8 x 2 + 1 = 17, so 18
    // generators fill the table exactly. One more makes the driver invalid, as a test below relies
    // on.
    for (unsigned short i = 0; i < 18; ++i)
        combined.dmxGenerators.push_back(
            Generator(static_cast<unsigned short>(100 + i), 0, false, Lumadex::DmxGenerator::NoInput));
    // The combined driver lands at index 2, the number that both wheels' m_dmxDriver and the
    // tests' edits of dmxDriverVec use.
    drivers.dmxDriverVec.push_back(combined);
    return drivers;
}

// Each test gets a new fixture object and so its own copy of the drivers, which it may spoil
// before building a protocol from them. The protocol itself is left to the test, because the
// drivers are checked when it is built.
class DmxProtocolTest : public ::testing::Test {
protected:
    DmxProtocolTest()
    {
        // Three ranges of a single value each, so that a total of 0, 10 or 20 selects range 0, 1
        // or 2.
        Lumadex::ParamFeature const wheel = testsupport::Feature(SlotUnit, {{0, 0}, {10, 10}, {20, 20}});
        show.AddType(30, {{1, {merrowtest::WholeFeature(PercentUnit)}},
                          {42, {wheel}},
                          {43, {wheel}},
                          {44, {merrowtest::WholeFeature(PercentUnit)}}});
        show.AddFixture(1, 30);
        show.Open();
        device = show.Device(1);
        // Starts every parameter as unchanged, so that a refresh acts on nothing but what a test
        // marks through Set.
        for (PlayParam& param : device->m_params)
            param.m_statusFlags = 0;
        // Ties each parameter to the driver it feeds. Both wheels name driver 2, since that one
        // driver reads the two of them.
        device->m_params[Level].m_dmxDriver = 0;
        device->m_params[Raw].m_dmxDriver = 1;
        device->m_params[WheelA].m_dmxDriver = 2;
        device->m_params[WheelB].m_dmxDriver = 2;
        // Patch and Universe look the engine up by this node and device id, so it has to be in
        // place before a test calls either.
        scoped.boss.GetEngines().Insert(
            PatchNode,
            std::make_unique<pb::Dmx::VirtualEngine>(PatchNode, VirtualDevice::Id(VirtualDevice::DMX, PatchUniverse)));
    }

    // Makes a parameter look as if the frame had just changed it. The flags are assigned, not
    // added to, so a StatusClaimedLastFrame left by an earlier step is dropped as well.
    void Set(unsigned int index, std::uint32_t total, std::uint16_t unit)
    {
        PlayParam& param = device->m_params[index];
        param.m_totalVal = total;
        param.m_unit = unit;
        param.m_feature = 0;
        param.m_statusFlags = PlayParam::StatusChanged;
    }
    // Ends the change without touching the values: totals, units and features stay for the next
    // refresh to find.
    void Settle()
    {
        for (PlayParam& param : device->m_params)
            param.m_statusFlags = 0;
    }
    // The reference is used after the callback has returned, so it holds only as long as the
    // engine inserted by the constructor stays in the boss.
    Buffer& Universe()
    {
        Buffer* buffer = nullptr;
        scoped.boss.GetEngines().WithEngine(
            PatchNode, VirtualDevice::Id(VirtualDevice::DMX, PatchUniverse),
            [&](pb::VirtualEngine& engine) { buffer = &dynamic_cast<pb::Dmx::VirtualEngine&>(engine).GetBuffer(); });
        return *buffer;
    }

    merrowtest::EngineClocks clocks;
    merrowtest::EngineShow show;
    merrowtest::ScopedBoss scoped;
    std::unique_ptr<PlayDevice> device;
    Lumadex::DmxDrivers drivers = TestDrivers();
};

TEST(DmxGeneratorTest, TheOutputSpansTheRangeFromTheBase)
{
    struct Case {
        char const* name;
        Lumadex::DmxGenerator generator;
        std::uint32_t level;
        std::uint16_t output;
    };
    // A level of 0x10000 is full, and the fraction is cut: 255 x 0x8000 / 0x10000 is 127.5 and
    // gives 127. Inverting turns the level round before the base is added, so none gives 10 + 255
    // = 265. The last case sums to 0x10100, of which 16 bits leave 0x0100.
    Case const cases[] = {
        {"half of 255", Generator(0, 255), 0x8000, 127},
        {"full", Generator(0, 255), 0x10000, 255},
        {"inverted at full is the base", Generator(10, 255, true), 0x10000, 10},
        {"inverted at none is the top", Generator(10, 255, true), 0, 265},
        {"no range is the base", Generator(7, 0), 0x8000, 7},
        {"a 16-bit range", Generator(0, 0xFFFF), 0x8000, 0x7FFF},
        {"the sum kept to 16 bits", Generator(0xFF00, 0x200), 0x10000, 0x0100},
    };
    for (Case const& c : cases)
        EXPECT_EQ(pb::Dmx::GeneratorOutput(c.generator, c.level), c.output) << c.name;
}

TEST_F(DmxProtocolTest, TheFactoryMakesTheProtocolOfADmxRecord)
{
    Lumadex::Drivers wrapped;
    wrapped.dmxDrivers = drivers;
    std::unique_ptr<Protocol> made(
        pb::ProtocolFactory().createProtocol(Lumadex::DMXRecord(PatchNode, PatchUniverse, 0), wrapped));
    // An assertion that ends the test, because the lines after it call through the pointer.
    ASSERT_NE(dynamic_cast<pb::Dmx::Protocol*>(made.get()), nullptr);
    EXPECT_TRUE(made->MatchesPatchRecType(Lumadex::DMXRecord()));
    EXPECT_FALSE(made->MatchesPatchRecType(Lumadex::VideoRecord()));
}

TEST_F(DmxProtocolTest, DriversWriteTheirOutValuesOnlyWhenTheirParametersChanged)
{
    pb::Dmx::Protocol protocol(drivers);
    std::vector<pb::Dmx::OutVal> const& out = protocol.OutVals();
    ASSERT_EQ(out.size(), 4u);

    // The top of the percent feature has to reach the full 255. A level of 0xFFFF, cut as in the
    // generator's cases, would stop at 254.
    Set(Level, 0xFFFF, PercentUnit);
    Set(Raw, 0x1234, pb::Dmx::Protocol::RawUnit);
    protocol.Refresh(device->m_params);
    EXPECT_EQ(out[0].Get(), 255);
    EXPECT_EQ(out[1].Get(), 0x1234) << "the raw unit goes out unchanged";

    // Unchanged, claimed by a partner, or with no match: nothing is written.
    Settle();
    // The total is written past Set, so the changed flag stays clear and the new value must not go
    // out.
    device->m_params[Level].m_totalVal = 0;
    protocol.Refresh(device->m_params);
    EXPECT_EQ(out[0].Get(), 255);
    Set(Level, 0, PercentUnit);
    // Added to the changed flag that Set has just raised: the claim alone holds the output back.
    device->m_params[Level].m_statusFlags |= PlayParam::StatusClaimedLastFrame;
    protocol.Refresh(device->m_params);
    EXPECT_EQ(out[0].Get(), 255);
    // Set has replaced the flags, so the claim is gone and the unknown unit is the one thing left
    // that can stop the write.
    Set(Level, 0, 77);
    protocol.Refresh(device->m_params);
    EXPECT_EQ(out[0].Get(), 255) << "a unit without a match keeps the last output";

    // Range 2 of the first input, 1 of the second: (2 x 1 + 1 x 3) x 2
    // outputs, generators 10 and 11.
    Settle();
    // Only WheelA is marked as changed. WheelB gets its values by hand, without the flag, to show
    // that one changed input is enough to run the driver and that the other is read as it stands.
    Set(WheelA, 20, SlotUnit);
    device->m_params[WheelB].m_totalVal = 10;
    device->m_params[WheelB].m_unit = SlotUnit;
    device->m_params[WheelB].m_feature = 0;
    protocol.Refresh(device->m_params);
    EXPECT_EQ(out[2].Get(), 110);
    EXPECT_EQ(out[3].Get(), 111);
}

TEST_F(DmxProtocolTest, InvalidDriversAreRefusedAtBuildAndTheOthersRun)
{
    testsupport::ScopedLogRecorder log;
    // There are four out records, 0 to 3, so an output to 9 has nowhere to write.
    drivers.dmxDriverVec[0].dmxDriverOutputs[0].dmxOutValId = 9;
    // A nineteenth generator no longer fits nine blocks of two.
    drivers.dmxDriverVec[2].dmxGenerators.push_back(Generator(0, 0));
    pb::Dmx::Protocol protocol(drivers);
    EXPECT_FALSE(protocol.IsDriverValid(0));
    EXPECT_TRUE(protocol.IsDriverValid(1));
    EXPECT_FALSE(protocol.IsDriverValid(2));
    std::size_t errors = 0;
    // Each comparison adds 0 or 1, so the sum counts the errors of this context: one for each of
    // the two refused drivers.
    for (testsupport::LogRecord const& record : log->Records())
        errors += record.severity == Os::Log::Error && record.context == "PB.Dmx.Protocol";
    EXPECT_EQ(errors, 2u);

    Set(Level, 0xFFFF, PercentUnit);
    Set(Raw, 0x4321, pb::Dmx::Protocol::RawUnit);
    Set(WheelA, 20, SlotUnit);
    protocol.Refresh(device->m_params);
    // The parameters of the refused drivers are marked as changed too, yet their out values keep
    // the initial 0, while the valid driver between them writes.
    EXPECT_EQ(protocol.OutVals()[0].Get(), 0);
    EXPECT_EQ(protocol.OutVals()[1].Get(), 0x4321);
    EXPECT_EQ(protocol.OutVals()[2].Get(), 0);

    // An input that names no parameter of the fixture is found at the first
    // refresh.
    Lumadex::DmxDrivers far = TestDrivers();
    // The fixture has four parameters. Building sees just the drivers, so index 40 cannot be
    // judged until Refresh brings the parameters.
    far.dmxDriverVec[2].dmxDriverInputs[1].dmxParameterIndex = 40;
    pb::Dmx::Protocol later(far);
    later.Refresh(device->m_params);
    EXPECT_FALSE(later.IsDriverValid(2));
}

TEST_F(DmxProtocolTest, PatchedChannelsFollowTheirOutValueBytes)
{
    pb::Dmx::Protocol protocol(drivers);
    Buffer& buffer = Universe();
    // The highlight is set before the patch: patching has to link the channel to its byte without
    // taking it out of the highlight.
    buffer.m_channels[12].m_source = Buffer::Highlighted;
    buffer.m_channels[12].SetSlot(Buffer::Highlighted, 99);
    protocol.Patch(Lumadex::DMXRecord(PatchNode, PatchUniverse, 10), Owner);
    Set(Raw, 0x1234, pb::Dmx::Protocol::RawUnit);
    protocol.Refresh(device->m_params);

    EXPECT_EQ(buffer.OutputLevel(11), 0x12) << "the high byte at the second offset";
    EXPECT_EQ(buffer.OutputLevel(12), 99) << "a highlight keeps its state";
    EXPECT_EQ(buffer.m_channels[12].m_patchId, static_cast<std::int32_t>(Owner));
    // The highest patched channel is 10 + 4 = 14, and the length is one more.
    EXPECT_EQ(buffer.UsedLength(), 15u);
    // Turning the source back is all it takes to see 0x34, so the link was made while the
    // highlight hid it.
    buffer.m_channels[12].m_source = Buffer::Follows;
    EXPECT_EQ(buffer.OutputLevel(12), 0x34) << "after the highlight, the low byte";

    // Another owner's unpatch leaves the channels; the owner's releases
    // them, and the universe keeps its length.
    protocol.Unpatch(Lumadex::DMXRecord(PatchNode, PatchUniverse, 10), Owner + 1);
    EXPECT_EQ(buffer.OutputLevel(11), 0x12);
    protocol.Unpatch(Lumadex::DMXRecord(PatchNode, PatchUniverse, 10), Owner);
    // Channels 10 to 14 are the whole record, those of out values that no driver wrote included. A
    // patch id of -1 means that nobody owns the channel.
    for (std::uint32_t c : {10u, 11u, 12u, 13u, 14u}) {
        EXPECT_EQ(buffer.m_channels[c].m_source, Channel::NoSource) << c;
        EXPECT_EQ(buffer.m_channels[c].m_patchId, -1) << c;
    }
    EXPECT_EQ(buffer.UsedLength(), 15u);
}

TEST_F(DmxProtocolTest, ARecordThatLeavesTheUniverseIsRefusedWhole)
{
    testsupport::ScopedLogRecorder log;
    pb::Dmx::Protocol protocol(drivers);
    Buffer& buffer = Universe();
    // 508 + 4 = 512 is one past the last channel, 511. The first four offsets would fit, so
    // channels left untouched show that the whole record is checked before anything is linked.
    protocol.Patch(Lumadex::DMXRecord(PatchNode, PatchUniverse, 508), Owner);
    EXPECT_EQ(buffer.m_channels[508].m_source, Channel::NoSource);
    EXPECT_EQ(buffer.m_channels[511].m_source, Channel::NoSource);
    EXPECT_EQ(buffer.UsedLength(), 0u);
    EXPECT_EQ(log->Count(Os::Log::Error, "Patch of fixture 1 refused: it reaches channel 512 of universe 1, beyond the "
                                         "universe's 512"),
              1u);

    protocol.Patch(Lumadex::DMXRecord(PatchNode, 7, 0), Owner);
    EXPECT_EQ(log->Count(Os::Log::Error, "No DMX engine found for device ID DMX:7"), 1u);
}

} // namespace
