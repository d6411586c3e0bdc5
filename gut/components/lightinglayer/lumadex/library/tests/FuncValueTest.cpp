/*
 * Checks FuncValue, its base record FuncBase, and the lists of values and of FuncRef, from single
 * fields up to whole archives. A value goes through several forms that keep different things: the
 * plain binary form stores the raw fields, the tagged form also depends on the feature's unit and
 * the archive version, and the text form names the feature but not the function.
 * FuncValueLibraryTest supplies the library these last two need, as the current show and as
 * context 0 of each archive. Its RoundTrip writes values and reads them into holders that the
 * caller prepares, which for text must already know their function.
 */
#include "lightinglayer/lumadex/library/lumadex_func_ref.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::FuncBase;
using Lumadex::FuncRef;
using Lumadex::FuncValue;
using Lumadex::FuncValueVector;
using testsupport::ByteStream;
using testsupport::LibraryServer;
using xtti_test::Bytes;

constexpr unsigned int noId = 0xFFFFFFFF;
constexpr unsigned int funcValueGobo = LibraryServer::Gobo;

// SetInvalid clears only the validity and leaves the other fields, which lets the tests tell an
// invalid record's contents apart.
FuncValue Invalid(unsigned int funcId, unsigned int featureId, unsigned int value)
{
    FuncValue v(funcId, false, featureId, value);
    v.SetInvalid();
    return v;
}

TEST(FuncValueTest, FieldsAndTheirWidths)
{
    FuncValue const blank;
    EXPECT_TRUE(blank.IsInvalid());
    EXPECT_EQ(blank.GetFuncId(), noId);
    EXPECT_EQ(blank.GetFeatureId(), 0u);
    EXPECT_FALSE(blank.GetIsPercent());
    EXPECT_EQ(blank.GetValue(), 0u);

    FuncValue const seven(7);
    EXPECT_TRUE(seven.IsValid());
    EXPECT_EQ(seven.GetFuncId(), 7u);
    EXPECT_EQ(seven.GetFeatureId(), 0u);
    EXPECT_FALSE(seven.GetIsPercent());
    EXPECT_EQ(seven.Get(), 0u);

    FuncValue v(1, true, 2, 3);
    // Both ids read back as no function, so this case is kept apart from the cutting below, where
    // a wide id just loses its upper bits.
    for (unsigned int id : {noId, 0x1FFFu}) {
        v.SetFuncId(id);
        EXPECT_EQ(v.GetFuncId(), noId) << id;
    }
    // Cut to 16, 8 and 16 bits; the setters leave the validity alone.
    v.SetInvalid();
    // Each number is one that does not fit: 0x12345 leaves 0x2345 in 16 bits, and 0x1FF leaves
    // 0xFF in 8.
    v.SetFuncId(0x12345);
    v.SetFeatureId(0x1FF);
    v.SetValue(0x12345);
    EXPECT_TRUE(v.IsInvalid());
    EXPECT_EQ(v.GetFuncId(), 0x2345u);
    EXPECT_EQ(v.GetFeatureId(), 0xFFu);
    EXPECT_EQ(v.GetValue(), 0x2345u);
    EXPECT_TRUE(v.GetIsPercent());
    // Unlike the single setters, Set replaces the whole record and makes it valid again.
    EXPECT_TRUE(v.Set(4, false, 5, 6).IsValid());
}

// Equality and order agree: invalid records equal one another only, and
// the percent flag orders after the feature, so the order is a strict weak one.
TEST(FuncValueTest, EqualityAndOrderAgree)
{
    // No field of the two invalid records matches, and they are still equal.
    EXPECT_TRUE(Invalid(1, 2, 3) == Invalid(4, 5, 6));
    EXPECT_FALSE(Invalid(1, 2, 3) == FuncValue(1, false, 2, 3));
    EXPECT_FALSE(FuncValue(1, false, 2, 3) == FuncValue(1, true, 2, 3));

    // Ascending.
    FuncValue const ordered[] = {
        FuncValue(1, false, 2, 9), FuncValue(1, true, 2, 0),       FuncValue(1, false, 3, 0),
        FuncValue(2, false, 0, 0), FuncValue(0x1FFF, false, 0, 0), Invalid(0, 0, 0),
    };
    // The order is function, feature, percent flag, value. The first pair shows the flag
    // outranking the value, 9 against 0, and the next shows the feature outranking the flag. The
    // invalid record has the smallest fields of all and still comes last.
    xtti::type_reg const& bases = xtti::TypeReg(FuncBase::TypeCode);
    xtti::type_reg const& values = xtti::TypeReg(FuncValue::TypeCode);
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            // The array is in ascending order without equal neighbours, so the sign of i - j is
            // the expected answer for every pair. The results must be exactly -1, 0 or 1, and the
            // free function, the operators and both registry entries must give the same one.
            int const expected = i < j ? -1 : i > j ? 1 : 0;
            FuncValue const& a = ordered[i];
            FuncValue const& b = ordered[j];
            EXPECT_EQ(Lumadex::compare(a, b), expected) << i << " " << j;
            EXPECT_EQ(a < b, expected < 0) << i << " " << j;
            EXPECT_EQ(a == b, expected == 0) << i << " " << j;
            EXPECT_EQ(bases.compare(&a, &b, bases), expected) << i << " " << j;
            EXPECT_EQ(values.compare(&a, &b, values), expected) << i << " " << j;
        }
    }
    EXPECT_EQ(Lumadex::compare(Invalid(1, 2, 3), Invalid(4, 5, 6)), 0);
}

// A valid record takes 14 bytes: validity, function, percent flag, feature and value. An invalid
// one is the single byte 0, so its fields are lost.
TEST(FuncValueTest, PlainForm)
{
    struct Case {
        char const* what;
        FuncValue value;
        Bytes bytes;
    } const cases[] = {
        {"valid", FuncValue(0x123, true, 4, 0xBEEF), Bytes{1}.u32(0x123).u8(1).u32(4).u32(0xBEEF)},
        {"no function", FuncValue(noId, false, 0, 1), Bytes{1}.u32(noId).u8(0).u32(0).u32(1)},
        {"invalid", Invalid(5, 6, 7), Bytes{0}},
    };
    xtti::type_reg const& reg = xtti::TypeReg(FuncValue::TypeCode);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ByteStream s;
        reg.save(s, &c.value, reg);
        EXPECT_EQ(s.Bytes(), c.bytes.vec());
        // The holder starts valid with fields of its own, so the invalid case can show that the
        // load changes its validity and nothing else.
        FuncValue back(9, false, 8, 7);
        reg.load(s, &back, reg);
        EXPECT_TRUE(s.igood());
        // For the invalid case this holds because invalid records are equal whatever they contain,
        // which is why the fields are checked separately.
        EXPECT_TRUE(back == c.value);
        if (c.value.IsInvalid()) {
            // What was there stays.
            EXPECT_EQ(back.GetFuncId(), 9u);
            EXPECT_EQ(back.GetFeatureId(), 8u);
            EXPECT_EQ(back.GetValue(), 7u);
        }
    }
    // Any percent byte but 0 is set; a short record changes nothing.
    ByteStream percent(Bytes{2}.u32(3).u8(7).u32(1).u32(2).vec());
    // The validity byte is 2 here, and it too counts as set.
    FuncValue read;
    reg.load(percent, &read, reg);
    EXPECT_TRUE(read == FuncValue(3, true, 1, 2));
    // The last field, the value, is missing. The fields before it were readable, yet none of them
    // may reach the holder.
    ByteStream shortInput(Bytes{1}.u32(3).u8(0).u32(1).vec());
    FuncValue kept(4);
    reg.load(shortInput, &kept, reg);
    EXPECT_FALSE(shortInput.igood());
    EXPECT_TRUE(kept == FuncValue(4));
}

// A library with a function whose feature is on unit 14, whose values
// archives before version 10 held at four times their scale.
class FuncValueLibraryTest : public ::testing::Test {
protected:
    static constexpr unsigned int dmx = 14;
    static constexpr unsigned int level = 30;

    FuncValueLibraryTest()
    {
        // The unit goes in before the function whose feature refers to it by id. The feature is
        // the function's number 0, so the tests address it as feature 0 of function 30.
        m_library.Add(Lumadex::Unit::ArrayId, dmx, new Lumadex::Unit(L"DMX", nullptr, 0, 255 * 16384));
        auto* dimmer = new Lumadex::Function(L"Dimmer", Lumadex::Kind::Intensity, 0, 0);
        Lumadex::Feature feature;
        feature.Set(L"Level", dmx, 0);
        dimmer->AddFeature(feature, 0);
        m_library.Add(Lumadex::Function::ArrayId, level, dimmer);
        // Needed for the plain, display and edit texts, which take no library argument; the
        // archives get theirs through SetContext.
        m_library.UseAsShow();
    }

    // The values written by the registry into an archive for the library,
    // and read back into values whose function is that of `holders`.
    std::vector<FuncValue> RoundTrip(std::vector<FuncValue> const& values, std::vector<FuncValue> holders, bool text,
                                     int version = 18, bool* failed = nullptr)
    {
        xtti::type_reg const& reg = xtti::TypeReg(FuncValue::TypeCode);
        m_file = xtti_test::WriteArchive(
            m_dir, "values",
            [&](xtti::xtti_file_ostream& out) {
                // Some callers write values that cannot be named. With exceptions off, such a save
                // runs on to the values after it, and the outcome is handed out through failed for
                // callers that ask.
                out.set_exceptions(0);
                out.SetContext(0, &m_library.Database());
                for (FuncValue const& v : values)
                    xtti_test::SaveAs(out, &v, reg, text);
                if (failed)
                    *failed = !out.ogood();
            },
            text, version);
        // The holders are a copy owned by this call, filled in place and returned. There must be
        // one for each value written, since Read loads as many values as there are holders.
        Read(m_dir / "values", holders, text);
        return holders;
    }
    // Also used on files written by hand. Each call expects the stream to be good at the end, even
    // when a value came back invalid.
    void Read(std::string const& path, std::vector<FuncValue>& holders, bool text)
    {
        xtti::type_reg const& reg = xtti::TypeReg(FuncValue::TypeCode);
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            in.SetContext(0, &m_library.Database());
            for (FuncValue& v : holders)
                xtti_test::LoadAs(in, &v, reg, text);
            EXPECT_TRUE(in.igood());
        });
    }
    // Turns the bytes of the last archive into characters, low byte first, after skipping the two
    // bytes at the start. The shift binds tighter than the bitwise or, so only the second byte
    // moves up. An odd byte at the end is left out.
    std::wstring FileText() const
    {
        std::wstring chars;
        for (std::size_t i = 2; i + 1 < m_file.size(); i += 2)
            chars += static_cast<wchar_t>(static_cast<unsigned char>(m_file[i]) |
                                          static_cast<unsigned char>(m_file[i + 1]) << 8);
        return chars;
    }

    // The recorder is declared first so that it is there before the library is built and filled.
    testsupport::ScopedLogRecorder m_log;
    LibraryServer m_library;
    testsupport::TempDir m_dir;
    std::string m_file;
};

TEST_F(FuncValueLibraryTest, TaggedFormHoldsTheValueOnTheFeaturesUnit)
{
    std::vector<FuncValue> const values = {FuncValue(funcValueGobo, false, LibraryServer::Slot, 2),
                                           FuncValue(funcValueGobo, true, LibraryServer::Speed, 0xA000),
                                           FuncValue(level, false, 0, 40000),
                                           Invalid(funcValueGobo, LibraryServer::Speed, 5)};
    // The holders carry function 3, which no value has, so the binary form must bring the function
    // along itself.
    std::vector<FuncValue> const back = RoundTrip(values, std::vector<FuncValue>(4, FuncValue(3)), false);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(back[i] == values[i]) << i;
    // The invalid one came back invalid, its fields as they were written.
    EXPECT_EQ(back[3].GetFeatureId(), unsigned{LibraryServer::Speed});

    // An archive before version 10 quarters the dimmer's unit-14 value, and
    // no other.
    std::vector<FuncValue> const old = RoundTrip(values, std::vector<FuncValue>(4), false, 9);
    EXPECT_TRUE(old[2] == FuncValue(level, false, 0, 10000));
    EXPECT_TRUE(old[0] == values[0]);
    EXPECT_TRUE(old[1] == values[1]);
}

TEST_F(FuncValueLibraryTest, TextArchiveNamesTheFeatureAndItsUnitValue)
{
    std::vector<FuncValue> const values = {
        FuncValue(funcValueGobo, false, LibraryServer::Speed, 0x1000),
        FuncValue(funcValueGobo, true, LibraryServer::Prism, 0xA000),
        FuncValue(funcValueGobo, false, LibraryServer::Slot, 1),
    };
    // The file leaves the function out, so each holder gets the function of its value and nothing
    // more. It stays invalid until the read succeeds.
    std::vector<FuncValue> holders;
    for (FuncValue const& v : values) {
        FuncValue holder;
        holder.SetFuncId(v.GetFuncId());
        holders.push_back(holder);
    }
    // Starts as true so that the check fails if the save never reports back.
    bool failed = true;
    std::vector<FuncValue> const back = RoundTrip(values, holders, true, 18, &failed);
    EXPECT_FALSE(failed);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(back[i] == values[i]) << i;
    std::wstring const file = FileText();
    EXPECT_NE(file.find(L">Speed<"), std::wstring::npos);
    // Speed covers 100 Rate in 65536 steps, so 0x1000 is 4096 * 100 / 65536 = 6.25.
    EXPECT_NE(file.find(L"<UnitValue type=\"202\">6.25 Rate</UnitValue>"), std::wstring::npos);
    EXPECT_NE(file.find(L"<UnitValue type=\"202\">100 Percent</UnitValue>"), std::wstring::npos);
    // The function's name must not appear; readers rely on the holder for it.
    EXPECT_EQ(file.find(L"Gobo Wheel"), std::wstring::npos);
}

// An invalid value, and one its library cannot name, leave an empty element,
// which reads back invalid whatever the holder held; the next value is read
// in step.
TEST_F(FuncValueLibraryTest, TextArchiveOfWhatCannotBeNamedReadsBackInvalid)
{
    FuncValue const after(funcValueGobo, false, LibraryServer::Speed, 0x1000);
    struct Case {
        char const* what;
        FuncValue value;
    } const cases[] = {
        {"invalid", Invalid(funcValueGobo, LibraryServer::Speed, 5)},
        {"no such function", FuncValue(99, false, 0, 5)},
        {"no such feature", FuncValue(funcValueGobo, false, 9, 5)},
        {"a unit the library lacks", FuncValue(funcValueGobo, false, LibraryServer::Ghost, 5)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The first holder is valid and has a known function, so only the empty element can make
        // it invalid. The second value shows that the reader left that element at the right place.
        FuncValue holder(funcValueGobo, false, LibraryServer::Slot, 1);
        FuncValue next;
        next.SetFuncId(funcValueGobo);
        std::vector<FuncValue> const back = RoundTrip({c.value, after}, {holder, next}, true);
        EXPECT_TRUE(back[0].IsInvalid());
        EXPECT_TRUE(back[1] == after);
    }
    // RoundTrip overwrites the same file each time, so this is the archive of the last case.
    std::wstring const file = FileText();
    EXPECT_NE(file.find(L"<FuncValue type=\"216\">"), std::wstring::npos);

    // Read into a holder whose function the library lacks, or whose feature
    // name it does not know, or with more than the element should hold.
    struct Reading {
        char const* what;
        std::wstring body;
        unsigned int function;
    } const readings[] = {
        {"no such function", L"<qor_wstring type=\"42\">Speed</qor_wstring><UnitValue type=\"202\">1 Rate</UnitValue>",
         99},
        {"no such feature", L"<qor_wstring type=\"42\">Spin</qor_wstring><UnitValue type=\"202\">1 Rate</UnitValue>",
         funcValueGobo},
        {"no unit value", L"<qor_wstring type=\"42\">Speed</qor_wstring>", funcValueGobo},
        {"more", L"<qor_wstring type=\"42\">Speed</qor_wstring><UnitValue type=\"202\">1 Rate</UnitValue><x>1</x>",
         funcValueGobo},
    };
    // The broken element is followed by a good one for Slot, which must read as setting 2 each
    // time. This proves that the reader moves past the whole element, even when it gives up early
    // or finds more than it wants.
    for (Reading const& r : readings) {
        SCOPED_TRACE(r.what);
        std::string const path = m_dir.WriteFile(
            "read.xml", xtti_test::Utf16File(xtti_test::TextArchive(
                            L"<FuncValue type=\"216\">" + r.body +
                            L"</FuncValue><FuncValue type=\"216\"><qor_wstring type=\"42\">Slot</qor_wstring>"
                            L"<UnitValue type=\"202\">\"Strobe\" Shutter</UnitValue></FuncValue>")));
        // Both holders start valid on another feature and value, so a read that did nothing would
        // be noticed in either of them.
        std::vector<FuncValue> holders(2, FuncValue(funcValueGobo, false, LibraryServer::Iris, 3));
        holders[0].SetFuncId(r.function);
        Read(path, holders, true);
        // Surplus content is skipped and the value stands; the other three rows leave the holder
        // invalid.
        EXPECT_EQ(holders[0].IsValid(), std::string(r.what) == "more");
        EXPECT_TRUE(holders[1] == FuncValue(funcValueGobo, false, LibraryServer::Slot, 2));
    }
}

// The value itself is fine, so the failure is due to the missing context alone. The element is
// left empty, where a FuncRange would hold a question mark.
TEST_F(FuncValueLibraryTest, TextArchiveWithoutItsLibraryFailsTheSave)
{
    xtti::type_reg const& reg = xtti::TypeReg(FuncValue::TypeCode);
    FuncValue const value(funcValueGobo, false, LibraryServer::Speed, 1);
    bool good = true;
    std::string const file = xtti_test::WriteArchive(
        m_dir, "nolibrary.xml",
        [&](xtti::xtti_file_ostream& out) {
            out.set_exceptions(0);
            reg.save_text(out, &value, reg);
            good = out.ogood();
        },
        true);
    EXPECT_FALSE(good);
    // The save stops at the missing database and does not go on to look for the function array, so
    // the cause is logged once and without a follow-up error.
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Function array not found"), 0u);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Database context not found"), 1u);
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<FuncValue type=\"216\"></FuncValue>").substr(2)), std::string::npos);
}

// The text with the function's full name, as the stream operator writes it.
std::wstring PlainText(FuncValue const& v)
{
    qor::text_base<wchar_t> text(63, 0);
    text << v;
    return text.c_str();
}

std::wstring Display(FuncValue const& v)
{
    qor::text_base<wchar_t> text(63, 0);
    v.ToDisplayText(text);
    return text.c_str();
}

// Starts from a text that already holds an x, which shows how the edit text is delivered: numbers
// are appended to it, as in x6/s, while a named setting replaces it, as in Open. Where there is
// nothing to edit, the x is left alone.
std::wstring Edit(FuncValue const& v)
{
    qor::text_base<wchar_t> text(L"x");
    v.ToEditText(text);
    return text.c_str();
}

TEST_F(FuncValueLibraryTest, PlainDisplayAndEditTexts)
{
    // The three texts treat the same value differently. For Speed at 0x1000, or 6.25, the plain
    // text spells out function and unit, the display text shortens the unit, and the edit text
    // drops the decimals. A value that cannot be resolved still gets a plain text with question
    // marks, but an empty display text. The plain text also ignores validity, as the last row
    // shows, while the other two do not.
    struct Case {
        FuncValue value;
        std::wstring plain, display, edit;
    } const cases[] = {
        {FuncValue(funcValueGobo, false, LibraryServer::Speed, 0x1000), L"Gobo Wheel Speed 6.25 Rate", L"Speed 6.25/s",
         L"x6/s"},
        {FuncValue(funcValueGobo, false, LibraryServer::Slot, 1), L"Gobo Wheel Slot +Open Shutter", L"Slot Open",
         L"Open"},
        // A setting past the unit's.
        {FuncValue(funcValueGobo, false, LibraryServer::Slot, 7), L"Gobo Wheel Slot + Shutter", L"Slot ", L"x"},
        {FuncValue(funcValueGobo, false, LibraryServer::Iris, 0xC000), L"Gobo Wheel Iris 250 Metres", L"250m",
         L"x250m"},
        {FuncValue(funcValueGobo, false, LibraryServer::Prism, 0x8000), L"Gobo Wheel Prism 2 Rotation 0 Degrees",
         L"Prism 2 Rotation 0\u00B0", L"x0\u00B0"},
        // Through a control data entry the unit lacks: no decimal places.
        {FuncValue(funcValueGobo, false, LibraryServer::Far, 0x1000), L"Gobo Wheel Far 6 Hertz", L"Far 6Hz", L"x6.3Hz"},
        {FuncValue(funcValueGobo, true, LibraryServer::Speed, 0xA000), L"100 Percent", L"Speed 100%", L"x100%"},
        {FuncValue(funcValueGobo, false, LibraryServer::Ghost, 1), L"Gobo Wheel Ghost ?", L"", L"x"},
        {FuncValue(funcValueGobo, false, 9, 1), L"Gobo Wheel ??", L"", L"x"},
        {FuncValue(99, false, 0, 1), L"? ??", L"", L"x"},
        {FuncValue(99, true, 0, 0xA000), L"100 Percent", L"", L"x"},
        {Invalid(funcValueGobo, LibraryServer::Speed, 0x1000), L"Gobo Wheel Speed 6.25 Rate", L"", L"x"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.plain));
        EXPECT_EQ(PlainText(c.value), c.plain);
        EXPECT_EQ(Display(c.value), c.display);
        EXPECT_EQ(Edit(c.value), c.edit);
    }

    // The registry's text entries: the plain text, and no reading of it.
    xtti::type_reg const& reg = xtti::TypeReg(FuncValue::TypeCode);
    // This value starts valid, so the refused read is seen to invalidate it. The text is not
    // consumed, and the refusal is logged.
    FuncValue read(funcValueGobo);
    qor::text_base<wchar_t> text(L"Gobo Wheel Speed 6.25 Rate");
    reg.from_text(text, &read, reg);
    EXPECT_TRUE(read.IsInvalid());
    EXPECT_EQ(std::wstring(text.c_str()), L"Gobo Wheel Speed 6.25 Rate");
    EXPECT_EQ(m_log->Count(Os::Log::Error, "A function value is not read from plain text"), 1u);
    qor::text_base<wchar_t> shown(63, 0);
    // The base record gives the same plain text as a FuncValue with these fields.
    FuncBase const bare(funcValueGobo, false, LibraryServer::Slot, 1);
    xtti::TypeReg(FuncBase::TypeCode).to_text(shown, &bare, xtti::TypeReg(FuncBase::TypeCode));
    EXPECT_EQ(std::wstring(shown.c_str()), L"Gobo Wheel Slot +Open Shutter");
}

// A bare record has no text archive: its element holds "?", reads back
// invalid and fails the save.
TEST_F(FuncValueLibraryTest, BareRecordsAreNotArchived)
{
    xtti::type_reg const& reg = xtti::TypeReg(FuncBase::TypeCode);
    // Function and feature both exist in the library, so it is the type that is refused and not
    // the contents.
    FuncBase const bare(funcValueGobo, false, 1, 2);
    bool good = true;
    xtti_test::WriteArchive(
        m_dir, "bare.xml",
        [&](xtti::xtti_file_ostream& out) {
            out.set_exceptions(0);
            reg.save_text(out, &bare, reg);
            good = out.ogood();
        },
        true);
    EXPECT_FALSE(good);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "A bare function record is not archived"), 1u);
    std::string const path = m_dir.WriteFile(
        "bare_read.xml", xtti_test::Utf16File(xtti_test::TextArchive(L"<FuncBase type=\"215\">?</FuncBase>")));
    // Starts valid, so reading the question mark has to invalidate it. The stream stays good: only
    // the save is treated as an error.
    FuncBase back(funcValueGobo, false, 1, 2);
    xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        reg.load_text(in, &back, reg);
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(back.IsInvalid());
}

TEST_F(FuncValueLibraryTest, ListsOfValuesAndReferences)
{
    FuncValueVector const values = {FuncValue(funcValueGobo, false, LibraryServer::Speed, 0x1000), Invalid(1, 2, 3),
                                    FuncValue(level, false, 0, 9)};
    // The second reference keeps its defaults, to see that an entry without a function survives
    // both archive forms.
    Lumadex::FuncRefVector refs(2);
    refs[0].m_funcId = funcValueGobo;
    refs[0].m_featureId.id = LibraryServer::Slot;
    // The registry answers the codes 1352 and 1355 with the entries whose own codes are 1351 and
    // 1354.
    xtti::type_reg const& valueList = xtti::TypeReg(1352);
    xtti::type_reg const& refList = xtti::TypeReg(1355);
    EXPECT_EQ(valueList.code, 1351u);
    EXPECT_EQ(refList.code, 1354u);
    for (bool const text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        xtti_test::WriteArchive(
            m_dir, "lists",
            [&](xtti::xtti_file_ostream& out) {
                out.SetContext(0, &m_library.Database());
                xtti_test::SaveAs(out, &values, valueList, text);
                xtti_test::SaveAs(out, &refs, refList, text);
            },
            text);
        // The lists start empty and create their elements while loading, so no holder can supply a
        // function as RoundTrip's callers do. Values from a text archive are therefore compared in
        // full only for the binary form, whereas references carry their function in both.
        FuncValueVector backValues;
        Lumadex::FuncRefVector backRefs;
        xtti_test::ReadArchive(m_dir / "lists", [&](xtti::xtti_file_istream& in) {
            in.SetContext(0, &m_library.Database());
            xtti_test::LoadAs(in, &backValues, valueList, text);
            xtti_test::LoadAs(in, &backRefs, refList, text);
            EXPECT_TRUE(in.igood());
        });
        // A text archive names no function: the values come back with none.
        ASSERT_EQ(backValues.size(), 3u);
        if (!text) {
            EXPECT_TRUE(backValues == values);
        }
        EXPECT_TRUE(backValues[1].IsInvalid());
        EXPECT_TRUE(backRefs == refs);
        EXPECT_EQ(backRefs[1].m_funcId, noId);
    }

    // Plain: the count, then each value as an object of its own code.
    ByteStream s;
    valueList.save(s, &values, valueList);
    FuncValueVector plain;
    valueList.load(s, &plain, valueList);
    EXPECT_TRUE(s.igood());
    EXPECT_TRUE(plain == values);
    // The count announces 0x7FFFFFFF values and no bytes follow, so the load has to end with a
    // failed stream.
    ByteStream hostile(Bytes().u32(0x7FFFFFFF).vec());
    valueList.load(hostile, &plain, valueList);
    EXPECT_FALSE(hostile.igood());
}

} // namespace
