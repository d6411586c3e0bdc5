// The vocabulary of rights: zone rights from their presets and in their
// stored forms, secure objects, and the access states with their actions.

#include "lightinglayer/lumadex/show/lumadex_access_rights.h"

#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/ZoneSets.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace {

using Lumadex::AccessAction;
using Lumadex::AccessType;
using Lumadex::ZoneAccessRights;
using Lumadex::ZoneSet;
using testsupport::ByteStream;
using testsupport::Members;
using Bytes = std::vector<std::uint8_t>;
using Preset = std::array<unsigned char, 10>;

xtti::type_reg const& SetsReg()
{
    return xtti::TypeReg(329);
}

TEST(ZoneAccessRightsTest, PresetsGrantBitRightOnByteZone)
{
    using Zones = std::vector<unsigned int>;
    struct Case {
        Preset preset;
        std::array<Zones, 4> rights;
    } const cases[] = {
        {{0x0F, 0x00, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
         {Zones{0, 2, 3, 4, 5, 6, 7, 8, 9},
          {0, 2, 3, 4, 5, 6, 7, 8, 9},
          {0, 2, 3, 4, 5, 6, 7, 8, 9},
          {0, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {{0x01}, {Zones{0}, {}, {}, {}}},
        {{0x10, 0xF0, 0x12}, {Zones{}, {2}, {}, {}}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}, {Zones{}, {}, {}, {9}}},
    };
    for (Case const& c : cases) {
        ZoneAccessRights const rights(c.preset.data());
        ASSERT_EQ(rights.size(), 4u);
        for (unsigned int r = 0; r < 4; ++r) {
            EXPECT_EQ(rights[r].size(), 10u);
            EXPECT_EQ(Members(rights.GetZoneSet(Lumadex::AccessRight(r))), c.rights[r]) << r;
        }
    }
    ZoneAccessRights const none;
    for (ZoneSet const& set : none)
        EXPECT_TRUE(set.size() == 10 && set.none());
}

// Messages carry the count and each set's bit vector; more than four sets
// keep the first four, fewer leave the other rights unheld.
TEST(ZoneAccessRightsTest, TheContainerKeepsAtMostFourSets)
{
    Bytes const allTen{0, 0, 0, 10, 0, 0, 0x03, 0xFF};
    Bytes const zone3{0, 0, 0, 20, 0, 0, 0, 0x08};
    Bytes const empty{0, 0, 0, 0};
    auto counted = [](std::uint8_t n, std::initializer_list<Bytes> sets) {
        Bytes bytes{0, 0, 0, n};
        for (Bytes const& set : sets)
            bytes.insert(bytes.end(), set.begin(), set.end());
        return bytes;
    };
    struct Case {
        Bytes bytes;
        unsigned int kept;
    } const cases[] = {
        {counted(0, {}), 0},
        {counted(2, {allTen, zone3}), 2},
        {counted(6, {zone3, allTen, empty, zone3, allTen, allTen}), 4},
    };
    for (Case const& c : cases) {
        ByteStream in(c.bytes);
        ZoneAccessRights rights;
        SetsReg().load(in, &rights, SetsReg());
        ASSERT_TRUE(in.igood());
        EXPECT_EQ(in.ReadPosition(), c.bytes.size());
        EXPECT_EQ(rights.size(), c.kept);
        EXPECT_TRUE(rights.GetZoneSet(Lumadex::ACCESS_WRITE).none() || c.kept == 4);
        ByteStream out;
        SetsReg().save(out, &rights, SetsReg());
        if (c.kept < 4) {
            EXPECT_EQ(out.Bytes(), c.bytes);
        }
    }
    ZoneAccessRights two;
    ByteStream in(counted(2, {allTen, zone3}));
    SetsReg().load(in, &two, SetsReg());
    EXPECT_EQ(Members(two.GetZoneSet(Lumadex::ACCESS_EXECUTE)), (std::vector<unsigned int>{3}));
    EXPECT_TRUE(two.GetZoneSet(Lumadex::ACCESS_UPDATE).none());
}

TEST(ZoneAccessRightsTest, ACountTheBytesCannotHoldFailsEmpty)
{
    for (Bytes const& bytes : {Bytes{0, 0, 0, 3, 0, 0, 0, 0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0, 0}}) {
        ByteStream in(bytes);
        ZoneAccessRights rights;
        SetsReg().load(in, &rights, SetsReg());
        EXPECT_FALSE(in.igood());
        EXPECT_EQ(rights.size(), 0u);
    }
}

ZoneAccessRights Sample()
{
    ZoneAccessRights rights(Preset{0x0F, 0x00, 0x03}.data());
    rights[Lumadex::ACCESS_WRITE].Add(40);
    return rights;
}

void ExpectSample(ZoneAccessRights const& back)
{
    ZoneAccessRights const sample = Sample();
    ASSERT_EQ(back.size(), 4u);
    for (unsigned int r = 0; r < 4; ++r)
        EXPECT_EQ(Members(back[r]), Members(sample[r])) << r;
}

TEST(ZoneAccessRightsTest, BothArchivesKeepEverySetZonesBeyondNineIncluded)
{
    testsupport::TempDir dir;
    xtti::type_reg const& reg = xtti::TypeReg(ZoneAccessRights::TypeCode);
    for (bool text : {false, true}) {
        ZoneAccessRights const sample = Sample();
        std::string const name = text ? "rights.xml" : "rights.z3";
        std::string const file = xtti_test::WriteArchive(
            dir, name, [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &sample, reg, text); }, text);
        if (!text) {
            EXPECT_EQ(file.substr(file.size() - 4), std::string("\xD7\x33\xD7\x33", 4));
        }
        ZoneAccessRights back;
        back.clear();
        xtti_test::ReadArchive(dir / name, [&](xtti::xtti_file_istream& in) {
            xtti_test::LoadAs(in, &back, reg, text);
            EXPECT_TRUE(in.igood());
        });
        ExpectSample(back);
    }
}

// A text value of more than four sets is no value of this type.
TEST(ZoneAccessRightsTest, ATextSizeAboveFourFailsAtTheElementsEnd)
{
    testsupport::TempDir dir;
    xtti_test::WriteArchive(
        dir, "five.xml",
        [](xtti::xtti_file_ostream& out) {
            out.save_element_start(SetsReg().name, 329);
            out.save_attribute(L"size", 5u);
            out.save_attribute_end();
            ZoneSet const set(10, true);
            for (int i = 0; i < 5; ++i)
                xtti::TypeReg(4).save_text(out, &set, xtti::TypeReg(4));
            out.save_element_end(SetsReg().name);
        },
        true);
    ZoneAccessRights back;
    xtti_test::ReadArchive(dir / "five.xml", [&](xtti::xtti_file_istream& in) {
        in.set_exceptions(0);
        SetsReg().load_text(in, &back, SetsReg());
        EXPECT_FALSE(in.igood());
    });
    EXPECT_EQ(back.size(), 0u);
}

TEST(ShowSecureObjectSetTest, FlagsGrantTheirObjects)
{
    bool const flags[] = {true, false, true};
    Lumadex::ShowSecureObjectSet const some(flags);
    EXPECT_TRUE(some.Holds(Lumadex::ShowSecureObjectSet::object_0));
    EXPECT_FALSE(some.Holds(Lumadex::ShowSecureObjectSet::object_1));
    EXPECT_TRUE(some.Holds(Lumadex::ShowSecureObjectSet::object_2));
    Lumadex::ShowSecureObjectSet const none;
    EXPECT_EQ(none.size(), 3u);
    EXPECT_TRUE(none.none());
    Lumadex::ShowSecureObjectSet shorter;
    shorter.resize(1, true);
    EXPECT_FALSE(shorter.Holds(Lumadex::ShowSecureObjectSet::object_2));
    EXPECT_EQ(Lumadex::ShowSecureObjectSet::text[0], 990u);
    EXPECT_EQ(Lumadex::ShowSecureObjectSet::text[1], 991u);
    EXPECT_EQ(Lumadex::ShowSecureObjectSet::text[2], 0u);
}

TEST(AccessTypeTest, ActionsChangeWhatTheFlagsAllow)
{
    struct Case {
        AccessType before;
        unsigned int action;
        bool first;
        bool third;
    } const cases[] = {
        {{false, false, false, false, true}, 1, true, false},  {{false, false, false, false, true}, 3, false, false},
        {{true, false, false, false, false}, 2, true, false},  {{false, false, false, false, false}, 1, false, false},
        {{false, false, true, false, false}, 4, false, false}, {{false, false, false, false, false}, 8, false, false},
        {{false, false, false, true, false}, 12, false, true}, {{false, false, false, true, false}, 8, false, true},
        {{true, false, true, true, true}, 0xF0, true, true},
    };
    for (Case const& c : cases) {
        AccessType state = c.before;
        state.ApplyAction(AccessAction(c.action));
        EXPECT_EQ(state.First(), c.first) << c.action;
        EXPECT_EQ(state.Third(), c.third) << c.action;
    }
}

TEST(AccessTypeTest, ApplyTypeCopiesWhatThisStateAllows)
{
    AccessType const other(true, false, true, false, false);
    AccessType open(false, true, false, true, true);
    open.ApplyType(other);
    EXPECT_TRUE(open.First() && open.Third());
    EXPECT_TRUE(open.Second() && open.Fourth() && open.Fifth());
    AccessType closed(false, false, false, false, false);
    closed.ApplyType(other);
    EXPECT_FALSE(closed.First() || closed.Third());
    // The fifth flag is not compared.
    EXPECT_EQ(AccessType(true, true, false, true, false), AccessType(true, true, false, true, true));
    EXPECT_FALSE(AccessType(true, false, false, false, false) == AccessType(true, true, false, false, false));
    EXPECT_EQ(AccessAction(5), AccessAction(5));
    EXPECT_FALSE(AccessAction(5) == AccessAction(4));
}

// No text form: the registry's conversions fail with the conversion error,
// and the process goes on.
TEST(AccessTypeTest, NeitherTypeConvertsToOrFromText)
{
    AccessType state;
    AccessAction action;
    qor::gtext text(L"anything");
    for (xtti::type_code code : {AccessType::TypeCode, AccessAction::TypeCode}) {
        xtti::type_reg const& reg = xtti::TypeReg(code);
        void* value = code == AccessType::TypeCode ? static_cast<void*>(&state) : static_cast<void*>(&action);
        EXPECT_THROW(reg.to_text(text, value, reg), xtti::cant_convert) << code;
        EXPECT_THROW(reg.from_text(text, value, reg), xtti::cant_convert) << code;
    }
    // Nothing of either is stored.
    ByteStream out;
    xtti::TypeReg(AccessType::TypeCode).save(out, &state, xtti::TypeReg(AccessType::TypeCode));
    EXPECT_TRUE(out.Bytes().empty());
}

TEST(AccessRightsTest, TheTypesAreRegisteredUnderTheirCodes)
{
    struct Case {
        xtti::type_code code;
        char const* name;
    } const cases[] = {
        {169, "AccessRight"},
        {170, "ShowSecureObjectSet"},
        {329, "qor::static_vector<ZoneSet XCOMMA AccessRight_MAX>"},
        {330, "ZoneAccessRights"},
        {331, "AccessAction"},
        {332, "AccessType"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(xtti::TypeReg(c.code).name, c.name);
    EXPECT_EQ(get_type_code(static_cast<ZoneAccessRights const*>(nullptr)), 330u);
    EXPECT_EQ(get_type_code(static_cast<Lumadex::ZoneSetVector const*>(nullptr)), 329u);
    EXPECT_EQ(get_type_code(static_cast<Lumadex::AccessRight const*>(nullptr)), 169u);
}

} // namespace
