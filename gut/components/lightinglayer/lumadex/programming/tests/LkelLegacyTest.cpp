/*
 * Loads look elements from handwritten bytes of archive versions 5 to 13 and checks them against
 * elements built with the setters. Loaded puts the version on the stream before it calls load,
 * which reads the layout that number stands for; ElementBytes then turns both sides into raw
 * bytes, so that a wrong field shows as a differing byte. Input that cannot be held is judged by
 * the log, by what is left in the pack, by a thrown error or by the state of the stream. The unit
 * conversion also needs an opened show database, handed over as the stream's context.
 */
#include "lightinglayer/lumadex/programming/lumadex_lkel_legacy.h"

#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/library/lumadex_function.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel_packed.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "system/qorlib/exception.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lumadex::Lkel;
using Basic = Lumadex::LkelBasicData;
using testsupport::HexBytes;
using testsupport::ValueElement;

// The element is compared as the memory it occupies, cut at the length it reports. Elements of
// different length are unequal at once, and bytes that no setter touched count as well, so a
// loaded element must leave them as a built one does.
std::vector<std::uint8_t> ElementBytes(Lkel const& element)
{
    auto const* p = reinterpret_cast<std::uint8_t const*>(&element);
    return {p, p + element.GetLength()};
}

// The element an archive of the version holds in the bytes; the stream
// must stay good and be read to its end.
Lkel Loaded(int version, std::vector<std::uint8_t> const& bytes, void const* database = nullptr)
{
    testsupport::ByteStream in(bytes);
    // The base class is named because the byte stream also has an output side with a version of
    // its own. The number has to be in place before load runs.
    in.qor::istream::m_version = version;
    if (database)
        in.qor::istream::SetContext(0, database);
    Lkel element;
    element.load(in);
    // These are EXPECT checks because an ASSERT macro returns without a value and will not compile
    // in a function that returns an element. After a failure the element is still returned and
    // compared.
    EXPECT_TRUE(in.igood());
    EXPECT_TRUE(in.Rest().empty());
    return element;
}

// Fixture 5, function 12: value 0x8000 of the feature at programming order 3.
Lkel TimedValue(Basic::TimingType timing, unsigned int feature)
{
    Lkel element;
    // The header goes first: its timing and type decide which sections the element has, and the
    // settings below are written into one of them.
    element.Header().Set(timing, Basic::VALUE, Basic::NO_FANNING, 5, 12, Basic::NoPalette, Basic::NoPalette,
                         Basic::NoPalette);
    element.SetSetting(Lkel::Value::FeatureId, feature);
    element.SetSetting(Lkel::Value::ProgOrder, 3);
    element.SetSetting(Lkel::Value::Data, 0x8000);
    return element;
}

TEST(LkelLegacyTest, ThePackedWordsOfBothLayouts)
{
    Lkel effect = ValueElement(5, 12, 0, 0);
    effect.Header().SetLkelType(Basic::EFFECT);
    std::uint8_t* setting = effect.PSetting();
    effect.SetSetting(Lkel::Effect::FxTimer, 3);
    effect.SetSetting(Lkel::Effect::IsBounce, 1);
    effect.SetSetting(Lkel::Effect::FeatureId, 2);
    effect.SetSetting(Lkel::Effect::ProgOrder, 4);
    effect.SetSetting(Lkel::Effect::CurveId, 0xFFFF);
    effect.SetSetting(Lkel::Effect::NShot, 2);
    effect.SetSetting(Lkel::Effect::LayerId, 2);
    effect.SetSetting(Lkel::Effect::BeatOption, 1);
    effect.SetSetting(Lkel::Effect::Size, 0x1234);
    Lumadex::LkelEffectData::SetCrossfadePercent(setting, 10);
    // 100 twelfths less half a twelfth; offset and active in the period's units.
    effect.SetSetting(Lkel::Effect::Period, 796);
    effect.SetSetting(Lkel::Effect::Offset, 1800);
    effect.SetSetting(Lkel::Effect::Active, 250);
    // The archived form of this one differs from the effect's in a single byte, the period, 00
    // instead of 64. The 64 is 100 twelfths of 8 units, less 4, hence 796. With 00 the offset and
    // active time become 0 too, although their bytes are unchanged.
    Lkel still = effect;
    still.SetSetting(Lkel::Effect::Period, 0);
    still.SetSetting(Lkel::Effect::Offset, 0);
    still.SetSetting(Lkel::Effect::Active, 0);
    Lkel group = ValueElement(0x4000003, 12, 16, 0x8000, 3);
    Lkel simple = TimedValue(Basic::SIMPLE_TIMING, 16);
    simple.Header().SetSettingPaletteId(7);
    // In the archive the first timing word shares its place with the function: 03 02 is function
    // 12 shifted left by six, 0x300, plus 2. The other two follow as 00 C8 and 00 64.
    Lumadex::SetPacked(simple.PTiming(), {0, 16}, 2);
    Lumadex::SetPacked(simple.PTiming(), {16, 16}, 200);
    Lumadex::SetPacked(simple.PTiming(), {32, 16}, 100);
    Lkel whole = TimedValue(Basic::INT_TIMING, 1);
    // The archive holds 32 and the element 23: the two nibbles change places on loading.
    whole.PTiming()[0] = 0x23;
    struct Case {
        char const* what;
        int version;
        char const* bytes;
        Lkel element;
    };
    // Archive words are high byte first. In version 11 the word 0C 40 is programming order 3 from
    // bit 10, 0xC00, plus feature 16 from bit 2, 0x40. Version 7 packs 00 C4: order 3 from bit 6,
    // 0xC0, plus feature 1 from bit 2, 0x04.
    Case const cases[] = {
        {"a value", 11, "00 14 4F FF 03 00 0C 40 80 00 00 00 00 05", ValueElement(5, 12, 16, 0x8000, 3)},
        {"version 7's function in the high byte and a 4-bit feature", 7, "00 14 4F FF 0C 00 00 C4 80 00 00 00 00 05",
         ValueElement(5, 12, 1, 0x8000, 3)},
        {"version 7's whole seconds", 7, "00 15 4F FF 0C 32 00 C4 80 00 00 00 00 05", whole},
        {"a group", 10, "80 0C 4F FF 03 00 0C 40 80 00 00 00 00 03", group},
        {"a simple timing and a palette", 11, "00 16 40 07 03 02 00 C8 00 64 0C 40 80 00 00 00 00 05 00 00 00 07",
         simple},
        {"an effect", 11, "00 14 5F FF 03 00 00 03 10 09 22 FF A0 64 12 34 03 20 19 0A 00 00 00 05 FF FF FF FF",
         effect},
        {"an effect of no period", 11,
         "00 14 5F FF 03 00 00 03 10 09 22 FF A0 00 12 34 03 20 19 0A 00 00 00 05 FF FF FF FF", still},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ElementBytes(Loaded(c.version, HexBytes(c.bytes))), ElementBytes(c.element));
    }
    // Every length of the tables is whole words.
    for (auto const& row : Lumadex::v11::Lkel::TypeToSize)
        for (unsigned int size : row)
            EXPECT_EQ(size % 2, 0u);
}

// The unit numbered 14 held its values four times larger up to version 9.
TEST(LkelLegacyTest, TheOldQuarterUnitIsConvertedUpToVersionNine)
{
    testsupport::CurrentShow show({Lumadex::Function::ArrayId});
    auto* function = new Lumadex::Function(L"Speed", Lumadex::Kind::Beam, 0, 0);
    // Features are numbered in the order they are added, so feature 0 gets unit 3 and feature 1
    // gets unit 14.
    for (unsigned int unit : {3u, 14u}) {
        Lumadex::Feature feature;
        feature.Set(L"f", unit, 0);
        function->AddFeature(feature, 0);
    }
    show.Store(Lumadex::Function::ArrayId, 12, function);
    show.Open();
    struct Case {
        int version;
        unsigned int feature;
        unsigned int value;
    };
    // The stored value is 01 90, which is 400, and a quarter of it is 100. Version 10, the feature
    // of unit 3, and feature 5, which the function does not have, each leave it at 400.
    Case const cases[] = {{9, 1, 100}, {10, 1, 400}, {9, 0, 400}, {9, 5, 400}, {8, 1, 100}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.feature));
        std::vector<std::uint8_t> bytes = HexBytes("00 14 4F FF 03 00 0C 00 01 90 00 00 00 05");
        // Byte 7 is the low half of the word that holds order and feature. The shift puts the
        // feature at bit 2, so 5 becomes 0x14, and order 3 in byte 6 is untouched.
        bytes[7] = static_cast<std::uint8_t>(c.feature << 2);
        EXPECT_EQ(Loaded(c.version, bytes, &show.Database()).GetSetting(Lkel::Value::Data), c.value);
    }
    // Without a database nothing is converted.
    EXPECT_EQ(Loaded(9, HexBytes("00 14 4F FF 03 00 0C 04 01 90 00 00 00 05")).GetSetting(Lkel::Value::Data), 400u);
}

// An element that cannot be held is left out of its pack, which reads on.
TEST(LkelLegacyTest, APackDropsWhatAnElementCannotHold)
{
    struct Case {
        char const* what;
        int version;
        char const* element;
        char const* error;
    };
    // The last four bytes hold the full id, and that is what is refused: 13 88 is 5000, though the
    // first word still says group 3. A fixture id of 0x4000000 would fall where group ids begin,
    // since 0x4000003 is group 3. The effect differs from the accepted one above in one byte, A2
    // instead of 22.
    Case const cases[] = {
        {"a group id beyond its field", 11, "80 0C 4F FF 03 00 0C 40 80 00 00 00 13 88",
         "Group ID for lkel exceeds maximum ID range"},
        {"a fixture id beyond its field", 11, "00 14 4F FF 03 00 0C 40 80 00 04 00 00 00",
         "Fixture ID for lkel exceeds maximum ID range"},
        {"a type id beyond its field", 11, "C0 0C 4F FF 03 00 0C 40 80 00 00 00 04 00",
         "Type ID for lkel exceeds maximum ID range"},
        {"a locally stored effect", 11,
         "00 14 5F FF 03 00 00 03 10 09 A2 FF A0 64 12 34 03 20 19 0A 00 00 00 05 FF FF FF FF",
         "A locally stored effect cannot be held in a look element"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedLogRecorder log;
        // The pack starts with its count, high byte first, and the dropped element is included in
        // it. The second element can only be found if the refused one has been consumed to its
        // last byte.
        std::vector<std::uint8_t> bytes = HexBytes("00 00 00 02");
        std::vector<std::uint8_t> const bad = HexBytes(c.element);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        std::vector<std::uint8_t> const good = HexBytes("00 18 4F FF 03 00 0C 40 80 00 00 00 00 06");
        bytes.insert(bytes.end(), good.begin(), good.end());
        testsupport::ByteStream in(bytes);
        in.qor::istream::m_version = c.version;
        Lumadex::Pack<Lkel> pack;
        pack.load(in);
        EXPECT_TRUE(in.igood());
        EXPECT_TRUE(in.Rest().empty());
        EXPECT_EQ(testsupport::ElementBytes(pack),
                  (std::vector<std::vector<std::uint8_t>>{ElementBytes(ValueElement(6, 12, 16, 0x8000, 3))}));
        EXPECT_EQ(log->Count(Os::Log::Error, c.error), 1u);
    }
}

TEST(LkelLegacyTest, TheRegisteredStreamersOfVersionTwelve)
{
    // The fanning part is read and the fanning dropped.
    for (bool fanning : {false, true}) {
        SCOPED_TRACE(fanning);
        EXPECT_EQ(ElementBytes(Loaded(12, testsupport::Version12Value(5, 12, 1, 0x8000, 3, fanning))),
                  ElementBytes(ValueElement(5, 12, 1, 0x8000, 3)));
    }
    // A type beyond the table is refused once the element is read.
    std::vector<std::uint8_t> bytes = testsupport::Version12Value(5, 12, 1, 0x8000, 3, false);
    // Only the type changes; the rest stays well formed, so the refusal can come from the type
    // alone.
    bytes[0] = 24;
    testsupport::ByteStream in(bytes);
    in.qor::istream::m_version = 12;
    Lkel element;
    EXPECT_THROW(element.load(in), qor::runtime);
}

TEST(LkelLegacyTest, VersionThirteenHoldsNoElements)
{
    // As records these bytes are complete, a header followed by the end record FF 00, so the
    // failure comes from the version number and not from the content.
    testsupport::ByteStream in(HexBytes("0E 07 05 00 00 00 04 0C 00 FF 00"));
    in.qor::istream::m_version = 13;
    Lkel element;
    element.load(in);
    EXPECT_FALSE(in.igood());
    EXPECT_EQ(element.GetLength(), 14u);
}

// The value sequence of the oldest archives, written field by field with
// the registered forms of its values.
TEST(LkelLegacyTest, TheValueSequence)
{
    auto sequence = [](int version, std::function<void(qor::ostream&)> const& fields) {
        testsupport::ByteStream out;
        out.qor::ostream::m_version = version;
        fields(out);
        return out.Bytes();
    };
    auto value = [](qor::ostream& s) {
        s << std::uint32_t{3};
        Lumadex::SaveBare(s, Lumadex::FuncValue(12, false, 1, 0x8000));
        s << false;
    };
    std::vector<std::uint8_t> const six = sequence(6, [&](qor::ostream& s) {
        // The casts matter: the operand's type selects the width written, and a plain int here
        // would shift the fields after it.
        s << std::uint16_t{4};
        Lumadex::SaveBare(s, Lumadex::FuncId(12));
        s << static_cast<unsigned char>(0);
        Lumadex::SaveBare(s, Lumadex::FixId(5));
        s << static_cast<unsigned char>(0) << static_cast<unsigned char>(0);
        value(s);
        // The full fixture id, which version 6 adds behind the element.
        s << std::uint32_t{5};
    });
    EXPECT_EQ(ElementBytes(Loaded(6, six)), ElementBytes(ValueElement(5, 12, 1, 0x8000, 3)));
    // Before version 6 a group, and no full ids after the element.
    std::vector<std::uint8_t> const five = sequence(5, [&](qor::ostream& s) {
        s << std::uint16_t{4};
        Lumadex::SaveBare(s, Lumadex::FuncId(12));
        s << static_cast<unsigned char>(0);
        Lumadex::SaveBare(s, Lumadex::GroupId(3));
        s << static_cast<unsigned char>(0) << static_cast<unsigned char>(0);
        value(s);
    });
    EXPECT_EQ(ElementBytes(Loaded(5, five)), ElementBytes(ValueElement(0x4000003, 12, 1, 0x8000, 3)));
    // Types from 16 on are removals of nothing more.
    std::vector<std::uint8_t> const blank = sequence(5, [&](qor::ostream& s) {
        // No value part is written for type 17. A reader that expected one would run out of bytes,
        // and Loaded would report the failed stream.
        s << std::uint16_t{17};
        Lumadex::SaveBare(s, Lumadex::FuncId(12));
        s << static_cast<unsigned char>(1);
        Lumadex::SaveBare(s, Lumadex::FixId(5));
        s << static_cast<unsigned char>(0) << static_cast<unsigned char>(0);
    });
    Lkel const removal = Loaded(5, blank);
    EXPECT_EQ(removal.Header().GetLkelType(), Basic::REMOVE);
    EXPECT_EQ(removal.GetSetting(Lkel::Remove::Word), 0u);
}

} // namespace
