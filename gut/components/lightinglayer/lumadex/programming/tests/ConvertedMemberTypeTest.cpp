// Members of older archives that a class converts: a member stored under a
// converted data code with another type than the converter takes is refused.

#include "lightinglayer/lumadex/basics/lumadex_timing.h"
#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"

#include "system/qorlib/exception.h"
#include "system/xtti/archive.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/archive_text.h"
#include "system/xtti/builtin.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using namespace Lumadex;

std::wstring Wide(std::string const& s)
{
    return std::wstring(s.begin(), s.end());
}

// An object of type `code` written to an archive file of that version, in
// either form.
std::string Written(testsupport::TempDir const& dir, void const* object, xtti::type_code code, int version, bool text)
{
    std::string const path = dir / "written";
    xtti::xtti_file_ostream out;
    out.open(Wide(path).c_str(), text);
    out.m_version = version;
    out.WriteHeader();
    if (text) {
        xtti::save_object_text(out, object, code, code);
        out.save_element_end("comm_archive");
    } else {
        xtti::save_object(out, object, code, code);
    }
    EXPECT_TRUE(out.close());
    return testsupport::TempDir::ReadFile(path);
}

// The file with the member stored as (type, data) restated as of type `to`;
// empty when the file holds no such member.
std::string Retyped(std::string file, unsigned type, unsigned data, unsigned to, bool text)
{
    if (text) {
        // The text file's characters are UTF-16LE.
        auto const attributes = [data](unsigned code) {
            std::string utf16;
            for (char c : "data=\"" + std::to_string(data) + "\" type=\"" + std::to_string(code) + "\"")
                utf16 += std::string{c, '\0'};
            return utf16;
        };
        std::string const from = attributes(type);
        std::size_t const at = file.find(from);
        if (at == std::string::npos)
            return {};
        return file.replace(at, from.size(), attributes(to));
    }
    auto const be16 = [](unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; };
    std::string const from = "\xD7\x31" + be16(type) + be16(data);
    std::size_t const at = file.find(from);
    if (at == std::string::npos)
        return {};
    return file.replace(at + 2, 2, be16(to));
}

struct Outcome {
    bool refused = false;
    std::wstring message;
    bool kept = false;
};

// What a reader makes of the file: refused with the stream's message, or an
// object kept.
Outcome Read(testsupport::TempDir const& dir, std::string const& file, xtti::type_code code)
{
    std::string const path = dir.WriteFile("read", file);
    xtti::xtti_file_istream in;
    bool const text = in.open(Wide(path).c_str());
    in.ReadHeader();
    Outcome outcome;
    try {
        void* object = text ? xtti::load_object_text(in, code) : xtti::load_object(in, code);
        outcome.kept = object != nullptr;
        if (object)
            xtti::TypeReg(code).dtor(object, xtti::TypeReg(code));
    } catch (qor::stream_failure const& failure) {
        outcome.refused = true;
        outcome.message = failure.message();
    }
    return outcome;
}

// Under AddressSanitizer, each of these was a cast of a 4-byte scalar to a
// vector (or the other way round) before the stored type was checked.
TEST(ConvertedMemberTypeTest, AMemberOfAnotherTypeFailsTheLoadAndKeepsNothing)
{
    TriggerMacro macro(TriggerMacroType_GoMaster);
    macro.AddTargetItem(*new MacroTargetItem(decimal(3, 0)));
    Cue cue;
    cue.triggerMacros.push_back(new TriggerMacro(macro));
    DmxMapFixture fixture(FixId(), 17, 4, DmxPatchPointId());

    struct Case {
        char const* what;
        void const* object;
        xtti::type_code code;
        int version;
        unsigned type, data; // of the converted member as written
        unsigned to;         // the type it is restated as
    } const cases[] = {
        {"macro targets as a scalar", &macro, TriggerMacro::TypeCode, 5, 901, 1701, 22},
        {"macro targets as a string", &macro, TriggerMacro::TypeCode, 5, 901, 1701, 42},
        {"cue macros as a scalar", &cue, Cue::TypeCode, 5, 900, 1687, 22},
        {"cue macros as macro targets", &cue, Cue::TypeCode, 5, 900, 1687, 901},
        {"fixture start as a vector", &fixture, DmxMapFixture::TypeCode, 3, 22, 213, 901},
        {"fixture start as a string", &fixture, DmxMapFixture::TypeCode, 3, 22, 213, 42},
    };
    testsupport::TempDir dir;
    for (Case const& c : cases) {
        for (bool text : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (text ? " (text)" : " (binary)"));
            std::string const file = Written(dir, c.object, c.code, c.version, text);
            // As written, the converted member reads.
            Outcome const good = Read(dir, file, c.code);
            EXPECT_FALSE(good.refused);
            EXPECT_TRUE(good.kept);

            std::string const retyped = Retyped(file, c.type, c.data, c.to, text);
            ASSERT_FALSE(retyped.empty());
            Outcome const bad = Read(dir, retyped, c.code);
            EXPECT_TRUE(bad.refused);
            EXPECT_NE(bad.message.find(L"stored as type"), std::wstring::npos)
                << std::string(bad.message.begin(), bad.message.end());
            EXPECT_FALSE(bad.kept);
        }
    }
}

// The converters themselves take only the type they cast to.
TEST(ConvertedMemberTypeTest, TheConvertersTakeOnlyTheirOwnType)
{
    std::uint32_t scalar = 0x41414141;
    xtti::type_reg const& uint = xtti::TypeReg(22);
    xtti::type_reg const& targets = xtti::TypeReg(901);
    MacroTargetVector vector;

    TriggerMacro macro;
    EXPECT_FALSE(macro.ConvertFrom(&scalar, uint, 1701));
    EXPECT_TRUE(macro.targetItems.empty());
    Cue cue;
    EXPECT_FALSE(cue.ConvertFrom(&scalar, uint, 1687));
    EXPECT_FALSE(cue.ConvertFrom(&vector, targets, 1687));
    EXPECT_TRUE(cue.triggerMacros.empty());
    TimeCache cache;
    EXPECT_FALSE(cache.ConvertFrom(&scalar, uint, RetiredTimeCacheCode));
    EXPECT_FALSE(cache.ConvertFrom(&vector, targets, RetiredTimeCacheCode));
    EXPECT_TRUE(cache.fadeTimes.empty());
    DmxMapFixture fixture;
    EXPECT_FALSE(fixture.ConvertFrom(&vector, targets, DmxMapFixture::OldStartChanLabel));
    EXPECT_EQ(unsigned(fixture.startChan), 0u);
    EXPECT_TRUE(fixture.ConvertFrom(&scalar, uint, DmxMapFixture::OldStartChanLabel));
    EXPECT_EQ(unsigned(fixture.startChan), scalar);
}

} // namespace
