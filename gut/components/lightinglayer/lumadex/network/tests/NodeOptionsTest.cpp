#include "lightinglayer/lumadex/network/lumadex_midi_options.h"
#include "lightinglayer/lumadex/network/lumadex_timecode_options.h"
#include "system/xtti/archive.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;
using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes SavedValue(T const& value)
{
    ByteStream s;
    xtti::type_reg const& reg = xtti::TypeReg(T::TypeCode);
    reg.save(s, &value, reg);
    return s.Bytes();
}

template <class T>
T Loaded(Bytes const& bytes)
{
    ByteStream s(bytes);
    T value;
    xtti::type_reg const& reg = xtti::TypeReg(T::TypeCode);
    reg.load(s, &value, reg);
    EXPECT_TRUE(s.igood());
    EXPECT_TRUE(s.Rest().empty());
    return value;
}

TEST(NodeOptionsTest, MidiIdsClampOnlyThroughTheirSetters)
{
    MidiOptions options;
    struct Case {
        unsigned int given;
        unsigned int device;
        unsigned int group;
    } const cases[] = {{0, 0, 112},     {111, 111, 112}, {112, 111, 112},
                       {500, 111, 126}, {126, 111, 126}, {127, 111, 126}};
    for (Case const& c : cases) {
        options.SetDeviceId(c.given);
        options.SetDeviceGroupId(c.given);
        EXPECT_EQ(options.GetDeviceId(), c.device) << c.given;
        EXPECT_EQ(options.GetDeviceGroupId(), c.group) << c.given;
    }

    // The stored form: eight members in order, kept as read.
    MidiOptions const defaults;
    EXPECT_EQ(SavedValue(defaults), (Bytes{0, 0, 0, 1, 0, 0, 0, 112, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    MidiOptions const read =
        Loaded<MidiOptions>(Bytes{0, 0, 0, 200, 0, 0, 0, 5, 0, 0, 0, 3, 1, 0, 0, 0, 0, 2, 0, 0, 0, 9, 1});
    EXPECT_EQ(read.GetDeviceId(), 200u);
    EXPECT_EQ(read.GetDeviceGroupId(), 5u);
    EXPECT_EQ(read.mscComFormat, Hardware::MscComFormatColourChangers);
    EXPECT_TRUE(read.mscInEnabled && !read.mscOutEnabled && read.notesInEnabled);
    EXPECT_EQ(read.notesRxChannel, 9u);

    MidiOptions other;
    other.notesRxChannel = 3;
    EXPECT_NE(other, defaults);
    EXPECT_EQ(MidiOptions(other), other);
}

TEST(NodeOptionsTest, OscAndRemoteDefaultsAndNames)
{
    OscOptions const osc;
    EXPECT_FALSE(osc.oscInEnabled || osc.oscOutEnabled);
    EXPECT_EQ(osc.oscInPort, 7001u);
    EXPECT_EQ(osc.oscOutPort, 7001u);
    EXPECT_EQ(osc.oscOutProtocolType, OscOptions::UDP);
    EXPECT_EQ(osc.oscOutAddress, 0u);
    EXPECT_STREQ(OscOptions::getProtocolString(OscOptions::UDP), "UDP");
    EXPECT_STREQ(OscOptions::getProtocolString(OscOptions::TCP_SLIP), "TCP/SLIP");
    EXPECT_STREQ(OscOptions::getProtocolString(OscOptions::TCP_HDR), "TCP/HDR");
    EXPECT_STREQ(OscOptions::getProtocolString(static_cast<OscOptions::OSC_OUT_PROTOCOL>(3)), "?");
    EXPECT_STREQ(OscOptions::getProtocolString(static_cast<OscOptions::OSC_OUT_PROTOCOL>(-1)), "?");

    // Ports are kept as read, 0 and 70000 too: their users check them.
    OscOptions const read = Loaded<OscOptions>(Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0x11, 0x70, 0xC0, 0xA8, 0, 9});
    EXPECT_TRUE(read.oscInEnabled && read.oscOutEnabled);
    EXPECT_EQ(read.oscInPort, 0u);
    EXPECT_EQ(read.oscOutProtocolType, OscOptions::TCP_HDR);
    EXPECT_EQ(read.oscOutPort, 70000u);
    EXPECT_EQ(read.oscOutAddress, 0xC0A80009u);

    EXPECT_FALSE(ZubRemoteOptions().enabled);
    EXPECT_EQ(SavedValue(ZubRemoteOptions{true}), Bytes{1});

    struct Name {
        xtti::type_code code;
        char const* name;
    } const names[] = {{862, "MidiOptions"},
                       {1336, "OscOptions"},
                       {1383, "ZubRemoteOptions"},
                       {863, "TimecodeOptions"},
                       {1330, "std::map<VirtualDevice::Id XCOMMA TimecodeOptions>"}};
    for (Name const& n : names)
        EXPECT_STREQ(xtti::TypeReg(n.code).name, n.name);
}

TEST(NodeOptionsTest, TimecodeDefaultsAndTypes)
{
    TimecodeOptions options;
    EXPECT_EQ(options.type, Hardware::TimecodeTypeNone);
    EXPECT_TRUE(options.isEnabled);
    EXPECT_EQ(options.nRegenFrames, 30u);
    EXPECT_EQ(options.nFreeWheelFrames, 10u);
    EXPECT_FALSE(options.regenForever);
    EXPECT_EQ(options.format, Hardware::TimecodeFormatSmpte30);
    for (TimeCode const& jump : {options.jump1Frame, options.jump2Frame, options.jump3Frame, options.jump4Frame,
                                 options.jump5Frame, options.jump6Frame})
        EXPECT_EQ(jump.Value(), 0u);

    struct Case {
        PhysicalDevice::Type physical;
        Hardware::TimecodeType type;
    } const cases[] = {
        {PhysicalDevice::DmxEmbedded, Hardware::TimecodeTypeNone},
        {PhysicalDevice::DmxUsbInternal, Hardware::TimecodeTypeNone},
        {PhysicalDevice::DmxUsbExternal, Hardware::TimecodeTypeNone},
        {PhysicalDevice::DmxArtNetOutput, Hardware::TimecodeTypeNone},
        {PhysicalDevice::DmxVisualizer, Hardware::TimecodeTypeNone},
        {PhysicalDevice::DmxAcn, Hardware::TimecodeTypeNone},
        {PhysicalDevice::TimecodeSimulated, Hardware::TimecodeTypeSimulated},
        {PhysicalDevice::TimecodeCdAudio, Hardware::TimecodeTypeCd},
        {PhysicalDevice::TimecodeLtcUsbExternal, Hardware::TimecodeTypeLtc},
        {PhysicalDevice::TimecodeMidi, Hardware::TimecodeTypeMidi},
        {PhysicalDevice::DmxArtNetInput, Hardware::TimecodeTypeNone},
        {PhysicalDevice::Invalid, Hardware::TimecodeTypeNone},
        {static_cast<PhysicalDevice::Type>(99), Hardware::TimecodeTypeNone},
    };
    for (Case const& c : cases) {
        options.type = Hardware::TimecodeTypeVitc;
        options.SetType(c.physical);
        EXPECT_EQ(options.type, c.type) << c.physical;
    }

    EXPECT_EQ(TimecodeOptionsLogContext().GetFullName(), "Lumadex.TimecodeOptions");
}

TEST(NodeOptionsTest, OnlyTheBinaryFormFreeWheelsAtLeastOneFrame)
{
    TimecodeOptions none;
    none.nFreeWheelFrames = 0;
    EXPECT_EQ(Loaded<TimecodeOptions>(SavedValue(none)).nFreeWheelFrames, 1u);
    testsupport::TempDir dir;
    TimecodeOptions tagged;
    ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &none, &tagged, xtti::TypeReg(TimecodeOptions::TypeCode)));
    EXPECT_EQ(tagged.nFreeWheelFrames, 1u);
    TimecodeOptions five;
    five.nFreeWheelFrames = 5;
    five.jump1Frame = TimeCode(1, 2, 3, 4);
    five.jump6Frame = TimeCode(23, 59, 59, 29);
    // The jump points follow the format, each a big-endian word.
    Bytes const fiveBytes = SavedValue(five);
    ASSERT_GE(fiveBytes.size(), 24u);
    EXPECT_EQ(Bytes(fiveBytes.end() - 24, fiveBytes.end() - 20), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(fiveBytes.end() - 4, fiveBytes.end()), (Bytes{23, 59, 59, 29}));
    TimecodeOptions const fiveBack = Loaded<TimecodeOptions>(fiveBytes);
    EXPECT_EQ(fiveBack.nFreeWheelFrames, 5u);
    EXPECT_EQ(fiveBack, five);

    TimecodeOptions text;
    text.nFreeWheelFrames = 0;
    text.format = Hardware::TimecodeFormatEbu25;
    text.jump4Frame = TimeCode(10, 20, 30, 12);
    std::unique_ptr<TimecodeOptions> back = testsupport::ArchiveRoundTrip(dir, text, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nFreeWheelFrames, 0u);
    EXPECT_EQ(back->format, Hardware::TimecodeFormatEbu25);
    EXPECT_EQ(back->jump4Frame, TimeCode(10, 20, 30, 12));
    EXPECT_EQ(*back, text);
}

TEST(NodeOptionsTest, TheOptionsMapKeepsTheFirstOfARepeatedKey)
{
    TimecodeOptionsMap map;
    VirtualDevice::Id const tc1(VirtualDevice::Timecode, 1), tc2(VirtualDevice::Timecode, 2);
    map[tc2].nRegenFrames = 2;
    map[tc1].nRegenFrames = 1;
    xtti::type_reg const& reg = xtti::TypeReg(1330);
    testsupport::TempDir dir;
    for (bool tagged : {false, true}) {
        TimecodeOptionsMap back;
        back[VirtualDevice::Id(VirtualDevice::Timecode, 9)];
        if (tagged) {
            ASSERT_TRUE(xtti_test::TaggedRoundTrip(dir, &map, &back, reg));
        } else {
            ByteStream s;
            reg.save(s, &map, reg);
            reg.load(s, &back, reg);
            ASSERT_TRUE(s.igood());
        }
        EXPECT_EQ(back, map) << tagged;
    }

    // An archive that holds one key twice: the count, then key and value
    // objects in turn.
    TimecodeOptions first, second;
    first.nRegenFrames = 1;
    second.nRegenFrames = 2;
    ByteStream twice;
    twice << 2u;
    xtti::save_object(twice, &tc1, 1160, 1160);
    xtti::save_object(twice, &first, 863, 863);
    xtti::save_object(twice, &tc1, 1160, 1160);
    xtti::save_object(twice, &second, 863, 863);
    TimecodeOptionsMap back;
    reg.load(twice, &back, reg);
    ASSERT_TRUE(twice.igood());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.at(tc1).nRegenFrames, 1u);

    // A count past the bytes left fails the load with nothing kept.
    ByteStream bad(Bytes{0x10, 0, 0, 0, 0, 0});
    reg.load(bad, &back, reg);
    EXPECT_FALSE(bad.igood());
    EXPECT_TRUE(back.empty());
}

} // namespace
