/*
 * Checks FuncRange and FuncOffset, which share one record layout of function, percent flag,
 * feature and value but read the value differently: a range counts up from 0, while an offset has
 * its zero at 0x8000. Their text form is a line that names feature, number and unit, and turning
 * it into a record or back takes the library's units and functions. The line does not name the
 * function, so a record must hold its function id before it is read. The registry entries find the
 * library through the show, or through the context of an archive.
 */
#include "lightinglayer/lumadex/library/lumadex_func_range.h"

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

namespace {

using Lumadex::FuncOffset;
using Lumadex::FuncRange;
using testsupport::ByteStream;
using testsupport::LibraryServer;
using xtti_test::Bytes;

constexpr unsigned int goboFunc = LibraryServer::Gobo;

TEST(FuncRangeTest, ConstructionAndStoredForm)
{
    // A range built from the function id alone is valid with feature and value 0, while the
    // default constructor gives an invalid record.
    FuncOffset const offset(12, false, 1, 0x8000);
    EXPECT_TRUE(offset.IsValid());
    EXPECT_EQ(offset.GetFuncId(), 12u);
    EXPECT_FALSE(offset.GetIsPercent());
    EXPECT_EQ(offset.GetFeatureId(), 1u);
    EXPECT_EQ(offset.GetValue(), 0x8000u);
    FuncRange const range(12);
    EXPECT_TRUE(range.IsValid());
    EXPECT_EQ(range.GetFeatureId(), 0u);
    EXPECT_EQ(range.GetValue(), 0u);
    EXPECT_TRUE(FuncRange().IsInvalid());
    EXPECT_TRUE(FuncOffset().IsInvalid());
    EXPECT_EQ(get_type_code(&range), 217u);
    EXPECT_EQ(get_type_code(&offset), 218u);

    // The record's own form, through the registry's class form.
    for (xtti::type_code code : {FuncRange::TypeCode, FuncOffset::TypeCode}) {
        // The same FuncOffset is passed through both registry entries, which works because the two
        // types are stored alike. The bytes are validity, function, percent flag, feature and
        // value, with the two flags one byte each and the rest four.
        xtti::type_reg const& reg = xtti::TypeReg(code);
        ByteStream s;
        reg.save(s, &offset, reg);
        EXPECT_EQ(s.Bytes(), Bytes{1}.u32(12).u8(0).u32(1).u32(0x8000).vec()) << code;
        FuncOffset back;
        reg.load(s, &back, reg);
        EXPECT_TRUE(back == offset) << code;
        EXPECT_EQ(reg.compare(&back, &offset, reg), 0) << code;
    }
}

class FuncRangeLibraryTest : public ::testing::Test {
protected:
    // The registry's text entries and the stream operators get no arrays passed in, so the library
    // has to be the current show for them to find names.
    FuncRangeLibraryTest() { m_library.UseAsShow(); }

    Comm::Array* Units() const { return m_library.Array(Lumadex::Unit::ArrayId).get(); }
    Comm::Array* Functions() const { return m_library.Array(Lumadex::Function::ArrayId).get(); }

    // Calls save_text with the arrays given explicitly, unlike the stream operator tested further
    // down.
    template <class T>
    std::wstring Line(T const& value) const
    {
        qor::text_base<wchar_t> text(63, 0);
        value.save_text(text, Units(), Functions());
        return text.c_str();
    }
    // The line read into a record of the function, which the holder sets.
    template <class T>
    T Read(std::wstring const& line, unsigned int function = goboFunc, unsigned int feature = 0) const
    {
        // The function must be in place before the read, since the line lacks it. The feature is
        // passed in as well, because a percent line without a feature name leaves it as it was.
        T value(function, false, feature, 0x1234);
        qor::text_base<wchar_t> text(line.c_str());
        value.load_text(text, Units(), Functions());
        return value;
    }

    // Members are built in this order, so the recorder is already listening while the library is
    // set up and stops only after it is gone.
    testsupport::ScopedLogRecorder m_log;
    LibraryServer m_library;
    testsupport::TempDir m_dir;
};

TEST_F(FuncRangeLibraryTest, LinesNameTheFeatureTheValueAndTheUnit)
{
    // All fields name things the library has, so the question mark expected for this record comes
    // from its validity alone.
    FuncRange invalid(goboFunc, false, LibraryServer::Speed, 1);
    invalid.SetInvalid();
    struct Case {
        FuncRange range;
        std::wstring line;
    } const cases[] = {
        // Two decimal places from the feature's control data entry; 2.4994
        // rounds to 2.5, the foundation dropping a digit that carries over.
        {FuncRange(goboFunc, false, LibraryServer::Speed, 1638), L"Speed 2.5 Rate"},
        {FuncRange(goboFunc, false, LibraryServer::Speed, 1700), L"Speed 2.59 Rate"},
        {FuncRange(goboFunc, false, LibraryServer::Prism, 0x4000), L"Prism 2 Rotation 360 Degrees"},
        // The percent unit, and no feature name.
        {FuncRange(goboFunc, true, LibraryServer::Speed, 0x1000), L"50 Percent"},
        {FuncRange(99, true, 0, 0x1000), L"50 Percent"},
        {FuncRange(99, false, 0, 1), L"?"},
        {FuncRange(goboFunc, false, LibraryServer::Ghost, 1), L"?"},
        {invalid, L"?"},
    };
    // Speed spans 100 Rate over 65536 steps, so 1700 is 1700 * 100 / 65536 = 2.594 and shows as
    // 2.59. A question mark stands for any record that cannot be named: an unknown function, a
    // feature whose unit is missing, or an invalid record. A percent record needs no function,
    // which is why 99 still gives 50 Percent.
    for (Case const& c : cases)
        EXPECT_EQ(Line(c.range), c.line);
    // An offset is signed around 0x8000: 0x4000 is half of 0x8000 below zero, hence -50 of the 100
    // Rate, and 0x8000 itself is 0.
    EXPECT_EQ(Line(FuncOffset(goboFunc, false, LibraryServer::Speed, 0x4000)), L"Speed -50 Rate");
    EXPECT_EQ(Line(FuncOffset(goboFunc, false, LibraryServer::Speed, 0x8000)), L"Speed 0 Rate");

    // The registry's text entries are the lines in the show's library.
    qor::text_base<wchar_t> shown(63, 0);
    shown << FuncOffset(goboFunc, false, LibraryServer::Speed, 0xC000);
    EXPECT_EQ(std::wstring(shown.c_str()), L"Speed 50 Rate");
}

// The reverse of the lines above. Names are matched without regard to case or blanks, and a name
// may contain digits, so the number in Prism 2 Rotation 360 Degrees has to be 360 and not 2. For
// the value, 2.50 Rate gives 2.5 * 65536 / 100 = 1638.4, kept as 1638.
TEST_F(FuncRangeLibraryTest, LinesReadBackByName)
{
    struct Case {
        char const* what;
        std::wstring line;
        unsigned int function;
        bool valid;
        unsigned int feature;
        bool percent;
        unsigned int value;
    } const cases[] = {
        {"exact", L"Speed 2.50 Rate", goboFunc, true, LibraryServer::Speed, false, 1638},
        {"case and blanks aside", L"  sp EED 2.50 rATE", goboFunc, true, LibraryServer::Speed, false, 1638},
        {"a name with a digit", L"Prism 2 Rotation 360 Degrees", goboFunc, true, LibraryServer::Prism, false, 0x4000},
        {"the percent unit for any feature", L"Slot 50 Percent", goboFunc, true, LibraryServer::Slot, true, 0x1000},
        {"a percent line keeps the feature", L"50 Percent", goboFunc, true, LibraryServer::Iris, true, 0x1000},
        {"another feature's unit", L"Speed 2.50 Degrees", goboFunc, false, 0, false, 0},
        {"no such unit", L"Speed 2.50 Yards", goboFunc, false, 0, false, 0},
        {"no such feature", L"Spin 2.50 Rate", goboFunc, false, 0, false, 0},
        {"no number", L"Speed Rate", goboFunc, false, 0, false, 0},
        {"a percent line on another unit", L"2.50 Rate", goboFunc, false, 0, false, 0},
        {"no such function", L"Speed 2.50 Rate", 99, false, 0, false, 0},
        {"invalid", L"?", goboFunc, false, 0, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Iris is the holder's feature, and the row for a bare percent line expects it back. A
        // bare line in Rate fails because that is not the unit of Iris.
        FuncRange const back = Read<FuncRange>(c.line, c.function, LibraryServer::Iris);
        EXPECT_EQ(back.IsValid(), c.valid);
        // The function id stays the holder's even when the line is refused; a failed read takes
        // away only the validity checked here.
        EXPECT_EQ(back.GetFuncId(), c.function);
        if (!c.valid)
            continue;
        EXPECT_EQ(back.GetFeatureId(), c.feature);
        EXPECT_EQ(back.GetIsPercent(), c.percent);
        EXPECT_EQ(back.GetValue(), c.value);
    }
    // The offset reads through its own zero point: -50 Rate lands at 0x4000, the value that
    // printed this line.
    FuncOffset const offset = Read<FuncOffset>(L"Speed -50 Rate");
    EXPECT_TRUE(offset == FuncOffset(goboFunc, false, LibraryServer::Speed, 0x4000));

    // A valid read makes the record valid, whatever it was.
    FuncRange holder;
    // The default record is invalid and has no function. Setting the id does not make it valid, so
    // the validity checked below comes from the read.
    holder.SetFuncId(goboFunc);
    qor::text_base<wchar_t> text(L"Speed 2.50 Rate");
    text >> holder;
    EXPECT_TRUE(holder == FuncRange(goboFunc, false, LibraryServer::Speed, 1638));
}

// In an archive the line carries enough digits to restore the value exactly. Two decimals would
// not do: 1700 shows as 2.59, and 2.59 * 65536 / 100 is 1697.
TEST_F(FuncRangeLibraryTest, TextArchives)
{
    FuncRange invalid(goboFunc, false, LibraryServer::Speed, 1);
    invalid.SetInvalid();
    FuncRange const fine(goboFunc, false, LibraryServer::Speed, 1638);
    FuncOffset const shift(goboFunc, true, LibraryServer::Slot, 0x4001);
    std::string const file = xtti_test::WriteArchive(
        m_dir, "ranges.xml",
        [&](xtti::xtti_file_ostream& out) {
            // Context 0 is where the text entries look for the database that holds the units and
            // functions; reading needs it just as writing does.
            out.SetContext(0, &m_library.Database());
            for (FuncRange const* r : {&fine, static_cast<FuncRange const*>(&invalid)})
                xtti::TypeReg(FuncRange::TypeCode).save_text(out, r, xtti::TypeReg(FuncRange::TypeCode));
            xtti::TypeReg(FuncOffset::TypeCode).save_text(out, &shift, xtti::TypeReg(FuncOffset::TypeCode));
        },
        true);
    // Every digit, where the line shows two.
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<FuncRange type=\"217\">Speed 2.4993896484 Rate</FuncRange>").substr(2)),
              std::string::npos);
    // The expected text is built as a file of its own, so its two leading bytes are cut off before
    // it is looked for in the middle of the archive.
    EXPECT_NE(file.find(xtti_test::Utf16File(L"<FuncRange type=\"217\">?</FuncRange>").substr(2)), std::string::npos);
    // The second record starts out valid, so that the question mark in the archive has something
    // to change. The other two start invalid and get their function below, as the archive does not
    // give it.
    FuncRange backFine, backInvalid(goboFunc, false, 0, 0);
    FuncOffset backShift;
    backFine.SetFuncId(goboFunc);
    backShift.SetFuncId(goboFunc);
    xtti_test::ReadArchive(m_dir / "ranges.xml", [&](xtti::xtti_file_istream& in) {
        in.SetContext(0, &m_library.Database());
        xtti::TypeReg(FuncRange::TypeCode).load_text(in, &backFine, xtti::TypeReg(FuncRange::TypeCode));
        xtti::TypeReg(FuncRange::TypeCode).load_text(in, &backInvalid, xtti::TypeReg(FuncRange::TypeCode));
        xtti::TypeReg(FuncOffset::TypeCode).load_text(in, &backShift, xtti::TypeReg(FuncOffset::TypeCode));
        EXPECT_TRUE(in.igood());
    });
    EXPECT_TRUE(backFine == fine);
    EXPECT_TRUE(backInvalid.IsInvalid());
    // A percent offset's feature is not stored: the holder's stays.
    EXPECT_TRUE(backShift.GetIsPercent());
    // The offset is one step above 0x4000, which a rounded percentage would lose.
    EXPECT_EQ(backShift.GetValue(), 0x4001u);
    EXPECT_TRUE(backShift.IsValid());

    // Without its library the element holds "?" and the save fails.
    bool good = true;
    std::string const bare = xtti_test::WriteArchive(
        m_dir, "bare.xml",
        [&](xtti::xtti_file_ostream& out) {
            // With exceptions off, the failure stays in the stream's state, where ogood can report
            // it, and the archive is still written out for the search below.
            out.set_exceptions(0);
            xtti::TypeReg(FuncRange::TypeCode).save_text(out, &fine, xtti::TypeReg(FuncRange::TypeCode));
            good = out.ogood();
        },
        true);
    EXPECT_FALSE(good);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Database context not found"), 1u);
    EXPECT_NE(bare.find(xtti_test::Utf16File(L"<FuncRange type=\"217\">?</FuncRange>").substr(2)), std::string::npos);
}

} // namespace
