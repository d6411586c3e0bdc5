/*
 * Covers the storage of triggers, whose one data word means a wait time, a time code or a cue
 * depending on the trigger's type. Make and ReadText supply values and load text archives; the
 * tests go through the registered type to write, inspect the bytes or text, and read back. Some
 * edit the written text before loading it, to see how the loader treats input the writer would not
 * produce.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger.h"

#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/comm/MappingServer.h"
#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/HexBytes.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::ByteStream;

// Takes the raw word, whose meaning follows from the type: milliseconds for a wait or a follow, a
// cue's object id for a clock trigger.
Trigger Make(TriggerType type, std::uint32_t data, bool flag = false)
{
    Trigger trigger;
    trigger.type = type;
    trigger.data = TriggerUnion(data);
    trigger.hasSpecialTrigger = flag;
    return trigger;
}

xtti::type_reg const& Reg()
{
    return xtti::TypeReg(Trigger::TypeCode);
}

// Loads over a trigger supplied by the caller, so a test can tell a field that was read from one
// the loader left alone.
Trigger ReadText(std::string const& path, Trigger start = Trigger())
{
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        xtti_test::LoadAs(in, &start, Reg(), true);
        EXPECT_TRUE(in.igood());
    });
    return start;
}

TEST(TriggerTest, TheTextFormHoldsTheValueOfEachType)
{
    struct Case {
        Trigger trigger;
        wchar_t const* holds; // in the element, or null for no value
    } const cases[] = {
        {Make(TriggerType_Halt, 0), nullptr},
        {Make(TriggerType_Wait, 1500, true), L">1.5s<"},
        {Make(TriggerType_Follow, 90000), L">1m 30s<"},
        {Make(TriggerType_Timecode, TimeCode(1, 2, 3, 4).Value()), L">01/02/03.04<"},
        {Make(TriggerType_Manual, 0), nullptr},
        {Make(TriggerType_Clock, 77), L">77<"},
        {Make(TriggerType_None, 0, true), nullptr},
    };
    testsupport::TempDir dir;
    for (Case const& c : cases) {
        std::wstring const text = xtti_test::Utf16Text(xtti_test::WriteArchive(
            dir, "trigger", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &c.trigger, Reg(), true); },
            true));
        std::string const path = dir / "trigger";
        EXPECT_TRUE(testsupport::XmlLintAccepts(path));
        std::wstring const type = L"trigger_type=\"" + std::to_wstring(unsigned(c.trigger.type)) + L"\"";
        EXPECT_NE(text.find(type), std::wstring::npos) << text;
        if (c.holds) {
            EXPECT_NE(text.find(c.holds), std::wstring::npos) << text;
        }
        // A duration names its WaitTime type in the text, which no other trigger type may do.
        EXPECT_EQ(text.find(L"WaitTime") != std::wstring::npos,
                  c.trigger.type == TriggerType_Wait || c.trigger.type == TriggerType_Follow)
            << text;
        // The flag has to survive also for types without a value, as the last case, none with the
        // flag set, shows.
        EXPECT_EQ(ReadText(path), c.trigger) << text;
    }
}

TEST(TriggerTest, AnUnknownTextTypeLeavesTheTriggerAndStillReadsTheFlag)
{
    testsupport::TempDir dir;
    Trigger const flagged = Make(TriggerType_Halt, 0, true);
    std::wstring text = xtti_test::Utf16Text(xtti_test::WriteArchive(
        dir, "written", [&](xtti::xtti_file_ostream& out) { xtti_test::SaveAs(out, &flagged, Reg(), true); }, true));
    std::size_t const at = text.find(L"trigger_type=\"0\"");
    ASSERT_NE(at, std::wstring::npos) << text;
    // The length 16 covers the attribute with its quotes; both forms are equally long, and only
    // the number changes.
    text.replace(at, 16, L"trigger_type=\"9\"");
    std::string const path = dir / "crafted";
    std::ofstream(path, std::ios::binary) << xtti_test::Utf16File(text);

    // The start values differ from the file's in type and flag: a wait of 1500 that stays while
    // the flag turns true shows that the loader skipped the type and value but read on.
    Trigger const read = ReadText(path, Make(TriggerType_Wait, 1500));
    EXPECT_EQ(read, Make(TriggerType_Wait, 1500, true));
}

TEST(TriggerTest, AClockTriggerCarriesItsCuesArchiveIdOnlyWhenTagged)
{
    testsupport::MappingServer mapping({3u});
    // Archive id 70001 stands for object 2, two numbers far enough apart to tell which one a form
    // carries.
    ASSERT_TRUE(mapping.Mapper(3).Map(70001, 2));
    Trigger const clock = Make(TriggerType_Clock, 2, true);

    // A plain stream carries the object id.
    ByteStream plain;
    Reg().save(plain, &clock, Reg());
    EXPECT_EQ(plain.Bytes(), xtti_test::Bytes().u32(5).u32(2).u8(1).vec());
    Trigger back;
    Reg().load(plain, &back, Reg());
    EXPECT_EQ(back, clock);

    // An archive for the server carries the archive id, and reads back as the cue.
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        std::string const bytes = xtti_test::WriteArchive(
            dir, "clock",
            [&](xtti::xtti_file_ostream& out) {
                // The context has to be set before saving, as the glue needs the server to turn
                // the object id into the archive id.
                out.SetContext(0, mapping.server.get());
                xtti_test::SaveAs(out, &clock, Reg(), text);
            },
            text);
        // The text form keeps the object id 2; only the tagged binary form holds 70001.
        if (text)
            EXPECT_NE(xtti_test::Utf16Text(bytes).find(L">2<"), std::wstring::npos) << xtti_test::Utf16Text(bytes);
        else
            EXPECT_NE(bytes.find(xtti_test::Bytes().member(405, 430, xtti_test::Bytes().u32(70001)).str()),
                      std::string::npos);
        Trigger read;
        xtti_test::ReadArchive(dir / "clock", [&](xtti::xtti_file_istream& in) {
            in.SetContext(0, mapping.server.get());
            xtti_test::LoadAs(in, &read, Reg(), text);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(read, clock) << text;
    }
    EXPECT_EQ(clock.data.Value(), 2u);
}

TEST(TriggerTest, TheUnionsTopBitsAreDroppedFromArchivesOfVersionFourAndOlder)
{
    // Version 4 is the last to lose the bits: 0xC0000005 reads as 5 there and whole from version 5
    // on. Version -1 keeps them too, so a plain lower-or-equal test would be wrong.
    struct Case {
        std::int32_t version;
        std::uint32_t read;
    } const cases[] = {{1, 0x00000005}, {4, 0x00000005}, {5, 0xC0000005}, {18, 0xC0000005}, {-1, 0xC0000005}};
    xtti::type_reg const& unionReg = xtti::TypeReg(TriggerUnion::TypeCode);
    for (Case const& c : cases) {
        ByteStream in(testsupport::HexBytes("C0 00 00 05"));
        in.qor::istream::m_version = c.version;
        TriggerUnion value;
        unionReg.load(in, &value, unionReg);
        EXPECT_EQ(value.Value(), c.read) << c.version;

        // Inside a trigger the same.
        ByteStream trigger(testsupport::HexBytes("00 00 00 01 80 00 00 05 00"));
        trigger.qor::istream::m_version = c.version;
        Trigger back;
        Reg().load(trigger, &back, Reg());
        // The bytes above hold 0x80000005, so the mask cuts the table's 0xC0000005 down to that
        // and leaves 5 as it is.
        EXPECT_EQ(back.data.Value(), c.read & 0x8FFFFFFF) << c.version;
    }
}

TEST(TriggerTest, TheUnionHasNoTextOfItsOwn)
{
    xtti::type_reg const& unionReg = xtti::TypeReg(TriggerUnion::TypeCode);
    TriggerUnion value(5);
    qor::text_base<wchar_t> text(16, 0);
    // The word cannot be put into text without the trigger's type, so the conversion throws in
    // both directions.
    EXPECT_THROW(unionReg.to_text(text, &value, unionReg), xtti::cant_convert);
    EXPECT_THROW(unionReg.from_text(text, &value, unionReg), xtti::cant_convert);
}

// A text show that names the value's type on its own fails to load rather
// than ending the process.
TEST(TriggerTest, ATextArchiveNamingTheUnionFailsItsLoad)
{
    testsupport::TempDir dir;
    WaitTime const time(5);
    std::wstring text = xtti_test::Utf16Text(xtti_test::WriteArchive(
        dir, "written",
        [&](xtti::xtti_file_ostream& out) {
            xtti::save_object_text(out, &time, WaitTime::TypeCode, WaitTime::TypeCode);
        },
        true));
    // Changes name and type code together wherever they occur, so the file consistently announces
    // the other type. Each loop ends because the new text does not contain the old.
    for (auto [from, to] :
         {std::pair<std::wstring, std::wstring>{L"WaitTime", L"TriggerUnion"}, {L"\"403\"", L"\"405\""}})
        for (std::size_t at; (at = text.find(from)) != std::wstring::npos;)
            text.replace(at, from.size(), to);
    ASSERT_NE(text.find(L"TriggerUnion"), std::wstring::npos) << text;
    std::string const path = dir / "crafted";
    std::ofstream(path, std::ios::binary) << xtti_test::Utf16File(text);

    bool failed = false;
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        try {
            void* object = xtti::load_object_text(in, TriggerUnion::TypeCode);
            // A load may fail by throwing, by a null object or by a bad stream; each counts.
            failed = !object || !in.igood();
            if (object)
                xtti::TypeReg(TriggerUnion::TypeCode).dtor(object, xtti::TypeReg(TriggerUnion::TypeCode));
        } catch (xtti::cant_convert const&) {
            failed = true;
        }
    });
    EXPECT_TRUE(failed);
}

TEST(TriggerTest, WaitTimesWriteTheShowsTimeText)
{
    xtti::type_reg const& reg = xtti::TypeReg(WaitTime::TypeCode);
    struct Case {
        std::uint32_t ms;
        wchar_t const* text;
    } const cases[] = {{2000, L"2s"}, {1500, L"1.5s"}, {90000, L"1m 30s"}, {0, L"0s"}};
    for (Case const& c : cases) {
        WaitTime const time(c.ms);
        qor::text_base<wchar_t> text(32, 0);
        reg.to_text(text, &time, reg);
        EXPECT_EQ(std::wstring(text.c_str()), c.text);
        // Starts at a value no case uses, so a conversion that does nothing is noticed.
        WaitTime back(7);
        reg.from_text(text, &back, reg);
        EXPECT_EQ(back, time) << c.text;
    }
}

} // namespace
