/*
 * Checks the DMX driver records: their defaults, their plain, tagged and text archive forms, and
 * the checks that refuse inconsistent drivers when they are read. Builders make drivers from input
 * factors and counts, and generic helpers send a record through a stream and back. Expected bytes
 * are put together by hand, so a change of format shows even if saving and loading still agree
 * with each other. The later tests cover the limits on sets of drivers and the lookup of a driver
 * by its id.
 */
#include "lightinglayer/lumadex/library/lumadex_dmx_driver.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/ArchiveFailure.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lumadex::DmxDriver;
using Lumadex::DmxDriverInput;
using Lumadex::DmxDriverOutput;
using Lumadex::DmxDrivers;
using Lumadex::DmxGenerator;
using Lumadex::DmxOutRec;
using Lumadex::DmxPatchPoint;
using Lumadex::DmxPatchPointId;
using testsupport::ByteStream;
using xtti_test::Bytes;

// The id that names no input in a generator, and no driver in a driver id.
constexpr unsigned int none = 0xFFFFFFFF;

// Leaves the comment empty; the tests for comments set it afterwards.
DmxGenerator Generator(unsigned short base, unsigned short range, unsigned int input, bool inverted = false,
                       bool noValue = false)
{
    DmxGenerator g;
    g.isNoValue = noValue;
    g.isInverted = inverted;
    g.dmxBase = base;
    g.dmxRange = range;
    g.inputId = input;
    return g;
}

// Inputs with the factors given, `outputs` outputs and `generators`
// generators on input 0.
DmxDriver Driver(std::vector<unsigned int> const& factors, unsigned int outputs, unsigned int generators)
{
    DmxDriver d;
    // Parameter indexes and output ids follow the position, so output 2 can be recognised after a
    // round trip.
    for (unsigned int k = 0; k < factors.size(); ++k)
        d.dmxDriverInputs.push_back(DmxDriverInput{k, factors[k], {}});
    for (unsigned int j = 0; j < outputs; ++j)
        d.dmxDriverOutputs.push_back(DmxDriverOutput{j});
    // The base equals the position as well, which makes each generator distinct and a changed
    // order visible.
    for (unsigned int i = 0; i < generators; ++i)
        d.dmxGenerators.push_back(Generator(static_cast<unsigned short>(i), 255, 0));
    // Stores the shape that fits the vectors; tests that want a mismatch overwrite it.
    d.dmxDriverType = d.Shape();
    return d;
}

// The bytes a plain stream gets for the value, copied into the type the expected bytes are built
// with so that the two compare directly.
template <class T>
Bytes Plain(xtti::type_code code, T const& value)
{
    ByteStream s;
    xtti::TypeReg(code).save(s, &value, xtti::TypeReg(code));
    Bytes b;
    for (std::uint8_t byte : s.Bytes())
        b.u8(byte);
    return b;
}

// The value written to a plain stream and read back from it.
template <class T>
T ThroughPlain(T const& value, ByteStream& s)
{
    // The type code is found from the value's static type, so one helper serves single drivers and
    // whole sets.
    xtti::type_reg const& reg = xtti::TypeReg(get_type_code(&value));
    reg.save(s, &value, reg);
    // Starts out empty, so after a refused load the caller can check that nothing was filled in.
    // The stream is the caller's and keeps its error state for inspection.
    T back;
    reg.load(s, &back, reg);
    return back;
}

// Whether the stream failed with the refusal, or stayed good without one.
void ExpectRefused(ByteStream const& s, wchar_t const* refusal, char const* what)
{
    // One comparison covers both directions: with a refusal the stream must have failed, without
    // one it must still be good.
    EXPECT_EQ(s.igood(), refusal == nullptr) << what;
    if (refusal) {
        EXPECT_EQ(s.LastMessage(), refusal) << what;
    }
}

// Does not check the stream, so it suits complete input; tests of refused input use their own
// stream.
template <class T>
T LoadPlain(xtti::type_code code, std::vector<std::uint8_t> const& bytes)
{
    ByteStream s(bytes);
    T value;
    xtti::TypeReg(code).load(s, &value, xtti::TypeReg(code));
    return value;
}

TEST(DmxDriverTest, NewRecords)
{
    DmxDriverInput const input;
    EXPECT_EQ(input.dmxParameterIndex, 0u);
    EXPECT_EQ(input.dmxFactor, 1u);
    DmxGenerator const g;
    EXPECT_FALSE(g.isNoValue);
    EXPECT_FALSE(g.isInverted);
    EXPECT_EQ(g.dmxBase, 0);
    EXPECT_EQ(g.dmxRange, 0);
    // Zero would name the first input, so a new generator starts with the value for none.
    EXPECT_EQ(g.inputId, none);
    EXPECT_EQ(DmxDriver().dmxDriverType, 0u);
    EXPECT_EQ(DmxPatchPoint().dmxPatchPointId, DmxPatchPointId::Fixture);
    EXPECT_EQ(Lumadex::DriverId().data, none);
    Lumadex::PatchAddress const address;
    EXPECT_EQ(address.universe, 0u);
    EXPECT_EQ(address.channel, 0u);
    // The shape holds the number of inputs in the high byte and of outputs in the low one: 2
    // inputs and 3 outputs make 0x0203.
    EXPECT_EQ(Driver({1, 2}, 3, 0).Shape(), 0x0203u);
}

// The plain binary forms, element by element.
TEST(DmxDriverTest, PlainBytes)
{
    // The smallest driver with one of everything. Its input has a comment, which must not show up
    // in the bytes.
    DmxDriver worked;
    worked.dmxDriverInputs.push_back(DmxDriverInput{3, 1, L"pan"});
    worked.dmxDriverOutputs.push_back(DmxDriverOutput{0});
    worked.dmxGenerators.push_back(Generator(0, 255, 0));
    worked.dmxDriverType = 0x0101;
    DmxOutRec pair;
    pair.dmxPatchPointId = DmxPatchPointId::Intensity;
    // Two offsets in falling order, which have to be stored as given and not sorted.
    pair.dmxChannelOffsets.push_back(1);
    pair.dmxChannelOffsets.push_back(0);
    DmxPatchPoint point;
    point.dmxPatchPointId = DmxPatchPointId::Intensity;
    point.dmxFootprint = 16;

    // A vector is a 32-bit count followed by its elements. The driver has one input (index 3,
    // factor 1), one output (id 0) and one generator, then its shape. A generator is two flag
    // bytes, "no value" before "inverted", then base and range in 16 bits each and the input id in
    // 32. An enumeration takes 32 bits.
    struct Case {
        char const* what;
        Bytes got;
        Bytes want;
    } const cases[] = {
        {"driver", Plain(229, worked),
         Bytes().u32(1).u32(3).u32(1).u32(1).u32(0).u32(1).u8(0).u8(0).u16(0).u16(0xFF).u32(0).u32(0x0101)},
        {"input", Plain(225, worked.dmxDriverInputs[0]), Bytes().u32(3).u32(1)},
        {"generator", Plain(234, Generator(10, 245, 2, true, false)), Bytes().u8(0).u8(1).u16(10).u16(245).u32(2)},
        {"patch point", Plain(232, point), Bytes().u32(1).u32(16)},
        {"out record", Plain(275, pair), Bytes().u32(1).u32(2).u32(1).u32(0)},
        {"patch address", Plain(964, Lumadex::PatchAddress{2, 511}), Bytes().u32(2).u32(511)},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.got.vec(), c.want.vec()) << c.what;

    // Loads the handwritten bytes, not saved ones, so reading is checked on its own.
    DmxDriver const back = LoadPlain<DmxDriver>(229, cases[0].want.vec());
    EXPECT_EQ(back.dmxDriverType, 0x0101u);
    ASSERT_EQ(back.dmxGenerators.size(), 1u);
    EXPECT_EQ(back.dmxGenerators[0].dmxRange, 255);
    EXPECT_EQ(back.dmxDriverInputs[0].dmxParameterIndex, 3u);
    // Comments are not in the binary forms.
    EXPECT_TRUE(back.dmxDriverInputs[0].comment.empty());

    // A patch point id outside the enumeration reads as "Fixture".
    DmxPatchPoint const odd = LoadPlain<DmxPatchPoint>(232, Bytes().u32(5).u32(7).vec());
    EXPECT_EQ(odd.dmxPatchPointId, DmxPatchPointId::Fixture);
    // The footprint behind the unknown id is still read, so the fallback neither stops the load
    // nor shifts it.
    EXPECT_EQ(odd.dmxFootprint, 7u);
}

// Plain streams keep the shape as stored; the others take it from the vectors.
TEST(DmxDriverTest, TheShapeIsStoredInPlainStreamsOnly)
{
    testsupport::TempDir dir;
    // Two inputs and three outputs make 0x0203, but the stored shape is then set to 7 so that a
    // kept value and a computed one can be told apart.
    DmxDriver odd = Driver({1, 2}, 3, 6);
    odd.dmxDriverType = 7;
    DmxDriver empty;
    // The opposite mismatch: a stored shape although there are no inputs or outputs.
    empty.dmxDriverType = 0x0505;

    xtti::type_reg const& reg = xtti::TypeReg(DmxDriver::TypeCode);
    // One way of writing and reading for each archive form, so the same checks run over all three.
    struct Form {
        char const* what;
        std::function<void(DmxDriver const&, DmxDriver&)> roundTrip;
    } const forms[] = {
        {"plain",
         [&](DmxDriver const& d, DmxDriver& back) {
             ByteStream s;
             reg.save(s, &d, reg);
             // The stream that was written is read straight back; the other two forms go through a
             // file.
             reg.load(s, &back, reg);
             EXPECT_TRUE(s.igood());
         }},
        {"tagged",
         [&](DmxDriver const& d, DmxDriver& back) {
             xtti_test::WriteArchive(dir, "driver", [&](xtti::xtti_file_ostream& out) { reg.save(out, &d, reg); });
             xtti_test::ReadArchive(dir / "driver", [&](xtti::xtti_file_istream& in) { reg.load(in, &back, reg); });
         }},
        {"text",
         [&](DmxDriver const& d, DmxDriver& back) {
             xtti_test::WriteArchive(
                 dir, "driver.txt", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &d, reg); }, true);
             xtti_test::ReadArchive(dir / "driver.txt",
                                    [&](xtti::xtti_file_istream& in) { reg.load_text(in, &back, reg); });
         }},
    };
    // Expected shapes in the order of the forms. The plain one returns the stored 7, while tagged
    // and text count the vectors again and give 0x0203.
    unsigned int const oddShape[] = {7, 0x0203, 0x0203};
    // For the empty driver the recount gives 0, while the plain form keeps 0x0505.
    unsigned int const emptyShape[] = {0x0505, 0, 0};
    // Apart from the shape, the forms must agree on the vectors: sizes, a factor, an output id and
    // the base of the last generator.
    for (unsigned int i = 0; i < std::size(forms); ++i) {
        DmxDriver back;
        forms[i].roundTrip(odd, back);
        EXPECT_EQ(back.dmxDriverType, oddShape[i]) << forms[i].what;
        EXPECT_EQ(back.dmxDriverInputs.size(), 2u) << forms[i].what;
        EXPECT_EQ(back.dmxDriverInputs[1].dmxFactor, 2u) << forms[i].what;
        EXPECT_EQ(back.dmxDriverOutputs[2].dmxOutValId, 2u) << forms[i].what;
        EXPECT_EQ(back.dmxGenerators.size(), 6u) << forms[i].what;
        EXPECT_EQ(back.dmxGenerators[5].dmxBase, 5) << forms[i].what;
        DmxDriver backEmpty;
        forms[i].roundTrip(empty, backEmpty);
        EXPECT_EQ(backEmpty.dmxDriverType, emptyShape[i]) << forms[i].what;
    }
}

TEST(DmxDriverTest, TextKeepsTheNumbersAndDropsTheComments)
{
    testsupport::TempDir dir;
    DmxDriver d = Driver({1}, 1, 2);
    // The angle brackets would break the markup if they were written as they are, and everything
    // after them would then fail to read.
    d.dmxDriverInputs[0] = DmxDriverInput{4, 1, L"Pan <coarse>"};
    d.dmxGenerators[1] = Generator(10, 245, 0, true, true);
    d.dmxGenerators[1].comment = L"inverted";
    xtti::type_reg const& reg = xtti::TypeReg(DmxDriver::TypeCode);
    std::string const file = xtti_test::WriteArchive(
        dir, "driver.txt", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &d, reg); }, true);
    // The comments are written.
    EXPECT_NE(file.find(xtti_test::Utf16File(L"comment=\"inverted\"").substr(2)), std::string::npos);

    DmxDriver back;
    // An input already present must be replaced, not added to, and its comment must not survive in
    // the element that takes its place.
    back.dmxDriverInputs.push_back(DmxDriverInput{0, 1, L"stale"});
    xtti_test::ReadArchive(dir / "driver.txt", [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &back, reg);
        EXPECT_TRUE(in.igood());
    });
    // One input, not two: the stale one is gone.
    ASSERT_EQ(back.dmxDriverInputs.size(), 1u);
    EXPECT_EQ(back.dmxDriverInputs[0].dmxParameterIndex, 4u);
    EXPECT_TRUE(back.dmxDriverInputs[0].comment.empty());
    ASSERT_EQ(back.dmxGenerators.size(), 2u);
    DmxGenerator const& g = back.dmxGenerators[1];
    // Both flags differ from the defaults, so they must have come from the file.
    EXPECT_TRUE(g.isNoValue);
    EXPECT_TRUE(g.isInverted);
    EXPECT_EQ(g.dmxBase, 10);
    EXPECT_EQ(g.dmxRange, 245);
    EXPECT_EQ(g.inputId, 0u);
    EXPECT_TRUE(g.comment.empty());
}

// Text archives before version 4 hold a curve in every generator, and take none.
TEST(DmxDriverTest, GeneratorsOfOldTextArchives)
{
    testsupport::TempDir dir;
    // A generator as version 3 wrote it: the two flags, base and range, then a curve id, then the
    // input id. The curve has no member to go to and has to be read past.
    std::wstring const generator = L"<DmxGenerator type=\"234\" comment=\"old\">"
                                   L"<bool type=\"18\">true</bool>"
                                   L"<bool type=\"18\">false</bool>"
                                   L"<unsigned_short type=\"20\">5</unsigned_short>"
                                   L"<unsigned_short type=\"20\">250</unsigned_short>"
                                   L"<ConvCurveId type=\"109\"><unsigned_int data=\"48\" type=\"22\">3</unsigned_int>"
                                   L"</ConvCurveId>"
                                   L"<unsigned_int type=\"22\">1</unsigned_int>"
                                   L"</DmxGenerator>";
    // The 3 marks the archive as version 3, which is what makes the loader expect the curve.
    std::string const path = dir.WriteFile("v3.txt", xtti_test::Utf16File(xtti_test::TextArchive(generator, 3)));
    xtti::type_reg const& reg = xtti::TypeReg(DmxGenerator::TypeCode);
    DmxGenerator back;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &back, reg);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(back.isNoValue);
    EXPECT_FALSE(back.isInverted);
    EXPECT_EQ(back.dmxBase, 5);
    EXPECT_EQ(back.dmxRange, 250);
    // The input id is 1. Had the curve not been skipped, its 3 would have been taken for it or the
    // load would have failed.
    EXPECT_EQ(back.inputId, 1u);

    // Writing one there is refused; a driver without generators is not.
    xtti::type_reg const& drivers = xtti::TypeReg(DmxDriver::TypeCode);
    // The version matters for generators alone, so a driver without them can still be written as
    // version 3, where one generator is enough to be refused.
    DmxDriver const empty = Driver({1}, 1, 0);
    DmxDriver const full = Driver({1}, 1, 1);
    // An empty failure text means that the archive was written without an error.
    EXPECT_TRUE(testsupport::ArchiveFailureOf([&] {
                    xtti_test::WriteArchive(
                        dir, "empty.txt",
                        [&](xtti::xtti_file_ostream& out) { drivers.save_text(out, &empty, drivers); }, true, 3);
                }).empty());
    std::wstring const refusal = testsupport::ArchiveFailureOf([&] {
        xtti_test::WriteArchive(
            dir, "full.txt", [&](xtti::xtti_file_ostream& out) { drivers.save_text(out, &full, drivers); }, true, 3);
    });
    // Looks for the reason within the failure text, which may hold more around it.
    EXPECT_NE(refusal.find(L"DmxGenerator save not supported for versions earlier than 4."), std::wstring::npos)
        << std::string(refusal.begin(), refusal.end());
}

TEST(DmxDriverTest, AnInputWithoutItsFactorGetsOne)
{
    testsupport::TempDir dir;
    // An archive with nothing written consists of the header alone, and a body made by hand can
    // then be put behind it.
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    // One tagged member, the parameter index 3 with the type code of an unsigned int, then the end
    // mark. The factor is missing altogether, which the loader has to accept.
    Bytes const input = Bytes().member(22, 156, Bytes().u32(3)).delimit();
    std::string const path = dir.WriteFile("input", header + input.str());
    DmxDriverInput back;
    back.dmxFactor = 1;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        xtti::TypeReg(225).load(in, &back, xtti::TypeReg(225));
        EXPECT_TRUE(in.igood());
    });
    EXPECT_EQ(back.dmxParameterIndex, 3u);
    EXPECT_EQ(back.dmxFactor, 1u);
}

TEST(DmxDriverTest, PatchPointIdsInText)
{
    testsupport::TempDir dir;
    DmxPatchPoint point;
    point.dmxPatchPointId = DmxPatchPointId::Intensity;
    xtti::type_reg const& reg = xtti::TypeReg(232);
    std::string const file = xtti_test::WriteArchive(
        dir, "point.txt", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &point, reg); }, true);
    // The text form holds both the number and the name of the id.
    EXPECT_NE(file.find(xtti_test::Utf16File(L"val=\"1\">Intensity</DmxPatchPointId>").substr(2)), std::string::npos);
}

// Records that would have the engine index past a table are refused whole,
// with the stream's error.
TEST(DmxDriverTest, HostileDriversAreRefused)
{
    // One input more than the eight allowed; all its factors are 1, so nothing else is wrong with
    // it.
    DmxDriver nine = Driver({1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 1);
    DmxDriver strayInput = Driver({1}, 1, 1);
    // With a single input, 0 is the one valid id, and 1 is the first beyond it.
    strayInput.dmxGenerators[0].inputId = 1;
    DmxDriver constant = Driver({1}, 1, 2);
    // A range of 0 leaves nothing to scale, so this generator may name no input while its
    // neighbour still uses input 0.
    constant.dmxGenerators[1] = Generator(40, 0, none);
    // A block is one generator for each output. Factors 1 and 3 with 2 outputs and 12 generators
    // make 6 blocks: the first input steps through 3, the second moves on by 3 and has 2
    // positions. With 11 generators the last block is half full. With 10 there are 5 blocks, which
    // 3 does not divide. Factors 1, 2, 3 over 6 blocks fail because 3 is no multiple of 2. Without
    // generators or without outputs the factors are not held against the driver.
    struct Case {
        char const* what;
        DmxDriver driver;
        wchar_t const* refusal;
    } const cases[] = {
        {"eight inputs", Driver({1, 1, 1, 1, 1, 1, 1, 1}, 1, 1), nullptr},
        {"nine inputs", nine, L"DmxDriver has more than 8 inputs"},
        {"a generator on no input", strayInput, L"DmxGenerator names no input of its driver"},
        {"a constant generator needs no input", constant, nullptr},
        {"three range numbers by two, two outputs", Driver({1, 3}, 2, 12), nullptr},
        {"half a block", Driver({1, 3}, 2, 11), L"DmxDriver generators are not whole blocks of its outputs"},
        {"a first factor other than 1", Driver({2}, 1, 4),
         L"DmxDriver input factors do not divide its generator table into blocks"},
        {"blocks beyond the last factor's reach", Driver({1, 3}, 2, 10),
         L"DmxDriver input factors do not divide its generator table into blocks"},
        {"a factor of 0", Driver({1, 0}, 1, 4),
         L"DmxDriver input factors do not divide its generator table into blocks"},
        {"a factor out of step", Driver({1, 2, 3}, 1, 6),
         L"DmxDriver input factors do not divide its generator table into blocks"},
        {"no generators: the driver never writes", Driver({1, 3}, 2, 0), nullptr},
        {"no outputs", Driver({5}, 0, 3), nullptr},
    };
    xtti::type_reg const& reg = xtti::TypeReg(DmxDriver::TypeCode);
    for (Case const& c : cases) {
        // A driver without a fault gives null, which becomes an empty string on both sides. That
        // way the texts are compared and not the pointers, and null is never turned into a string.
        EXPECT_EQ(c.driver.Fault() ? std::wstring(c.driver.Fault()) : std::wstring(),
                  c.refusal ? std::wstring(c.refusal) : std::wstring())
            << c.what;
        ByteStream s;
        // The same driver goes through a stream, so the reading code must come to the same verdict
        // as the direct question above.
        DmxDriver const back = ThroughPlain(c.driver, s);
        ExpectRefused(s, c.refusal, c.what);
        // A refused driver comes back with no generators and no inputs, not with the part read
        // before the fault was found.
        EXPECT_EQ(back.dmxGenerators.size(), c.refusal ? 0u : c.driver.dmxGenerators.size()) << c.what;
        EXPECT_EQ(back.dmxDriverInputs.size(), c.refusal ? 0u : c.driver.dmxDriverInputs.size()) << c.what;
    }

    // A count beyond what the input holds is refused before anything is made.
    ByteStream counted(Bytes().u32(0x08000000).u32(3).u32(1).vec());
    DmxDriver huge;
    reg.load(counted, &huge, reg);
    EXPECT_FALSE(counted.igood());
    EXPECT_TRUE(huge.dmxDriverInputs.empty());

    // From a file, the archive fails with the reason.
    testsupport::TempDir dir;
    // Writing does not refuse the nine inputs; the check comes when the file is read.
    xtti_test::WriteArchive(
        dir, "nine.txt", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &nine, reg); }, true);
    DmxDriver back;
    std::wstring const refusal = testsupport::ArchiveFailureOf([&] {
        xtti_test::ReadArchive(dir / "nine.txt", [&](xtti::xtti_file_istream& in) { reg.load_text(in, &back, reg); });
    });
    EXPECT_NE(refusal.find(L"DmxDriver has more than 8 inputs"), std::wstring::npos);
    // As with the streams, nothing of the refused driver stays in the object.
    EXPECT_TRUE(back.dmxDriverInputs.empty());
}

TEST(DmxDriverTest, HostileDriverSetsAreRefused)
{
    // A set with the given number of out records, each with the given number of channel offsets,
    // and one valid driver whose outputs are 0 and 1. Two records or more therefore satisfy it,
    // while a single one leaves output 1 without a record.
    auto withRecords = [](unsigned int records, unsigned int offsets) {
        DmxDrivers drivers;
        for (unsigned int i = 0; i < records; ++i) {
            drivers.dmxOutRecs.push_back(DmxOutRec());
            DmxOutRec& record = drivers.dmxOutRecs.back();
            for (unsigned int k = 0; k < offsets; ++k)
                record.dmxChannelOffsets.push_back(k);
        }
        drivers.dmxDriverVec.push_back(Driver({1}, 2, 2));
        return drivers;
    };
    DmxDrivers strayDriver = withRecords(2, 1);
    // The first driver is valid and the records suffice, so the refusal must come from this second
    // one, whose first factor is not 1. One bad driver is enough to refuse the set.
    strayDriver.dmxDriverVec.push_back(Driver({2}, 1, 4));
    struct Case {
        char const* what;
        DmxDrivers drivers;
        wchar_t const* refusal;
    } const cases[] = {
        {"outputs within the records", withRecords(2, 2), nullptr},
        {"an output past the records", withRecords(1, 1), L"DmxDriverOutput names no out record"},
        {"three channel offsets", withRecords(2, 3), L"DmxOutRec has more than two channel offsets"},
        {"a refused driver", strayDriver, L"DmxDriver input factors do not divide its generator table into blocks"},
    };
    xtti::type_reg const& reg = xtti::TypeReg(DmxDrivers::TypeCode);
    for (Case const& c : cases) {
        ByteStream s;
        DmxDrivers const back = ThroughPlain(c.drivers, s);
        ExpectRefused(s, c.refusal, c.what);
        // Records and drivers are both dropped, even where just one of the two was at fault.
        EXPECT_EQ(back.dmxOutRecs.size(), c.refusal ? 0u : c.drivers.dmxOutRecs.size()) << c.what;
        EXPECT_EQ(back.dmxDriverVec.size(), c.refusal ? 0u : c.drivers.dmxDriverVec.size()) << c.what;
    }

    // A driver id's low 16 bits name the driver in the playback engine.
    Bytes many;
    // Two empty vectors, then a count of 65536 drivers, one more than allowed.
    many.u32(0).u32(0).u32(65536);
    // Each driver is four zeros: three empty vectors and a shape. All 65536 are really there, so
    // the refusal is due to the limit and not to input that ends too soon.
    for (unsigned int i = 0; i < 65536; ++i)
        many.u32(0).u32(0).u32(0).u32(0);
    ByteStream s(many.vec());
    DmxDrivers back;
    reg.load(s, &back, reg);
    ExpectRefused(s, L"DmxDrivers hold more than 65535 drivers", "65536 drivers");
}

TEST(DmxDriverTest, AnEmptyDriverSetStoresThreeEmptyVectors)
{
    testsupport::TempDir dir;
    std::string const header = xtti_test::WriteArchive(dir, "header", [](xtti::xtti_file_ostream&) {});
    Lumadex::Drivers const empty;
    xtti::type_reg const& reg = xtti::TypeReg(236);
    std::string const file =
        xtti_test::WriteArchive(dir, "drivers", [&](xtti::xtti_file_ostream& out) { reg.save(out, &empty, reg); });
    // In the tagged form an empty vector is still written, as a count of 0 and an end mark.
    Bytes const emptyVector = Bytes().u32(0).delimit();
    // The outer object has one member, the set, and the set has its three vectors under the tags
    // 239 to 241. The set and the outer object each close with an end mark of their own.
    Bytes const body = Bytes()
                           .member(278, 171,
                                   Bytes()
                                       .member(276, 239, emptyVector)
                                       .member(277, 240, emptyVector)
                                       .member(230, 241, emptyVector)
                                       .delimit())
                           .delimit();
    EXPECT_EQ(xtti_test::ToBytes(file), xtti_test::ToBytes(header + body.str()));

    Lumadex::Drivers back;
    // Loading an empty vector must clear what the object held, not leave it in place.
    back.dmxDrivers.dmxOutRecs.push_back(DmxOutRec());
    xtti_test::ReadArchive(dir / "drivers", [&](xtti::xtti_file_istream& in) {
        reg.load(in, &back, reg);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(back.dmxDrivers.dmxPatchPoints.empty());
    EXPECT_TRUE(back.dmxDrivers.dmxOutRecs.empty());
    EXPECT_TRUE(back.dmxDrivers.dmxDriverVec.empty());
}

// A driver id is an index into the set's drivers, and one that fits none of them gives null.
TEST(DmxDriverTest, DriverIdsResolveWithinTheSet)
{
    Lumadex::Drivers drivers;
    drivers.dmxDrivers.dmxDriverVec.push_back(Driver({1}, 1, 1));
    drivers.dmxDrivers.dmxDriverVec.push_back(Driver({1}, 1, 2));
    // With two drivers, 0 and 1 resolve and 2 is the first past the end. 0x10001 has 1 in its low
    // 16 bits but must not find driver 1, so the whole number is compared. The expected pointers
    // point into the vector, so no driver may be added once they are taken.
    struct Case {
        unsigned int id;
        DmxDriver const* driver;
    } const cases[] = {
        {none, nullptr},
        {0, &drivers.dmxDrivers.dmxDriverVec[0]},
        {1, &drivers.dmxDrivers.dmxDriverVec[1]},
        {2, nullptr},
        {0x10001, nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(drivers.GetDriver(Lumadex::DriverId{c.id}), c.driver) << c.id;
}

} // namespace
