/*
 * Covers values, ranges and offsets that carry a unit id, a valid flag and 16 bits of data. The
 * first tests look at the fields, their order and the binary forms, with the rescaling of old
 * archives. The rest work against a library of units, because texts name the unit and its settings
 * and the reader has to look them up again. Three text forms are kept apart: archive text, which
 * reads back exactly, the one-line form of ranges and offsets, and display text, which rounds.
 * Failures show in the log, in the stream's state and in what is left in the value.
 */
#include "lightinglayer/lumadex/library/lumadex_unit_value.h"

#include "lightinglayer/lumadex/library/lumadex_unit.h"
#include "lightinglayer/lumadex/misc/lumadex_language.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_file.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/lumadex/LibraryServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Lumadex::UnitBase;
using Lumadex::UnitOffset;
using Lumadex::UnitRange;
using Lumadex::UnitValue;
using testsupport::ByteStream;
using testsupport::LibraryServer;
using xtti_test::Bytes;

// What GetUnitId() gives for a value without a unit. The field itself is one byte and holds 255
// then.
constexpr unsigned int unitValueNone = 0xFFFFFFFF;
// The one unit id whose stored data is rescaled when an archive older than version 10 is read.
constexpr unsigned int quartered = 14;

template <class T>
std::wstring Shown(T const& v)
{
    qor::text_base<wchar_t> text(63, 0);
    text << v;
    return text.c_str();
}

// Text as an archive element holds it.
std::wstring Escaped(std::wstring text)
{
    // Each search starts where the last replacement was made. That ends, since "&quot;" contains
    // no quotation mark itself.
    for (std::size_t at = text.find(L'"'); at != std::wstring::npos; at = text.find(L'"', at))
        text.replace(at, 1, L"&quot;");
    return text;
}

// The characters of a text archive, which is UTF-16 after its byte-order mark.
std::wstring Chars(std::string const& bytes)
{
    std::wstring chars;
    // Starts behind the two bytes of the mark and joins each pair with the low byte first. The
    // casts to unsigned char keep bytes from 0x80 up from spreading their sign into the high byte.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        chars +=
            static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return chars;
}

TEST(UnitValueTest, FieldsAndTheirLimits)
{
    testsupport::ScopedLogRecorder log;
    UnitValue v(3, 10);
    // One more than 16 bits can hold: the value is held at 65535 with a message, while 65535
    // itself passes silently.
    v.SetValue(65536);
    EXPECT_EQ(v.data, 65535);
    EXPECT_EQ(log->Count(Os::Log::Information, "Value 65536 for unit ID 3 exceeds limit, truncating"), 1u);
    log->Clear();
    v.SetValue(65535);
    EXPECT_EQ(v.data, 65535);
    EXPECT_TRUE(log->Records().empty());

    v.SetUnitId(unitValueNone);
    EXPECT_EQ(v.unit, 255);
    EXPECT_EQ(v.GetUnitId(), unitValueNone);
    // Validity is a flag of its own; having no unit does not clear it, and SetInvalid() below does
    // not touch the data.
    EXPECT_TRUE(v.IsValid());
    v.SetInvalid();
    EXPECT_EQ(v.data, 65535);

    // The multiple sits in the top two bits; bits above the setting combine with it.
    UnitValue discrete(8, 5, 0);
    // The constructor that takes a setting and a multiple leaves the value invalid, which is why
    // later tests set the flag by hand.
    EXPECT_TRUE(discrete.IsInvalid());
    discrete.SetMultiple(2);
    // 2 << 14 = 0x8000, together with setting 5 gives 0x8005.
    EXPECT_EQ(discrete.data, 0x8005);
    unsigned int unit = 0, setting = 0, multiple = 0;
    discrete.GetDiscrete(unit, setting, multiple);
    EXPECT_EQ(unit, 8u);
    EXPECT_EQ(setting, 5u);
    EXPECT_EQ(multiple, 2u);
    UnitValue carried(8, 0, 0);
    // Bit 14 of 0x4001 falls into the multiple, so this reads back as multiple 1 and setting 1.
    carried.SetValNoM(0x4001);
    EXPECT_EQ(carried.GetMultiple(), 1u);
    EXPECT_EQ(carried.GetValNoM(), 1u);
    log->Clear();
    UnitValue five(8, 5, 0);
    // 4 does not fit into two bits: 4 << 14 is 65536, plus 5 makes 65541, which goes through the
    // same limit as any other value.
    five.SetMultiple(4);
    EXPECT_EQ(five.data, 65535);
    EXPECT_EQ(log->Count(Os::Log::Information, "Value 65541 for unit ID 8 exceeds limit, truncating"), 1u);

    // The offset is (data - 32768) * 2, so 0 gives -65536 and 65535 gives 65534. The largest
    // positive offset is thus one step short of 65536.
    struct Case {
        unsigned short data;
        int offset;
    } const offsets[] = {{32768, 0}, {0, -65536}, {65535, 65534}, {32769, 2}};
    for (Case const& c : offsets)
        EXPECT_EQ(UnitOffset(3, c.data).GetOffset(), c.offset) << c.data;
}

TEST(UnitValueTest, EqualityAndOrder)
{
    UnitValue invalidA(3, 5);
    invalidA.SetInvalid();
    UnitValue invalidB(3, 6);
    invalidB.SetInvalid();
    // Two invalid values are not simply equal; they still differ by their data, 5 against 6.
    EXPECT_FALSE(invalidA == invalidB);
    UnitValue invalidC(3, 5);
    invalidC.SetInvalid();
    EXPECT_TRUE(invalidA == invalidC);
    EXPECT_TRUE(UnitValue() == UnitValue());

    // Invalid first, then by unit, then by data, through the registry.
    UnitValue const ordered[] = {invalidA,        invalidB,        UnitValue(0, 9),
                                 UnitValue(3, 1), UnitValue(3, 2), UnitValue(255, 0)};
    xtti::type_reg const& reg = xtti::TypeReg(UnitValue::TypeCode);
    // Neighbours are compared in both directions, and each value with itself, which must give
    // exactly 0. The invalid values of unit 3 come before the valid one of unit 0, so the flag
    // outweighs the unit.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(reg.compare(&ordered[i], &ordered[i + 1], reg), 0) << i;
        EXPECT_GT(reg.compare(&ordered[i + 1], &ordered[i], reg), 0) << i;
        EXPECT_EQ(reg.compare(&ordered[i], &ordered[i], reg), 0) << i;
    }
}

TEST(UnitValueTest, PlainFormIsUnitFlagAndData)
{
    // Four bytes: the unit, the valid flag, then the data with its high byte first, so 40000 =
    // 0x9C40 is written as 0x9C, 0x40.
    struct Case {
        xtti::type_code code;
        // Values, ranges and offsets are all held as the base, and the type code alone picks the
        // registration that handles them. This relies on the derived types adding no data of their
        // own.
        UnitBase value;
        Bytes bytes;
    } const cases[] = {
        {UnitValue::TypeCode, UnitValue(3, 0x1234), {3, 1, 0x12, 0x34}},
        {UnitValue::TypeCode, UnitValue(), {255, 0, 0, 0}},
        {UnitRange::TypeCode, UnitRange(quartered, 40000), {14, 1, 0x9C, 0x40}},
        {UnitOffset::TypeCode, UnitOffset(unitValueNone, 0x8000), {255, 1, 0x80, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        ByteStream s;
        reg.save(s, &c.value, reg);
        EXPECT_EQ(s.Bytes(), c.bytes.vec());
        // Plain streams carry no archive version: unit 14 is never converted.
        UnitBase back;
        reg.load(s, &back, reg);
        EXPECT_TRUE(s.igood());
        EXPECT_TRUE(back == c.value);
    }
    // Short input leaves the value as it was.
    ByteStream shortInput({3, 1, 0x12});
    // The input ends one byte early. Its first byte would be unit 3, so a reader that stored
    // fields as they came would have changed the unit.
    UnitValue kept(5, 7);
    xtti::TypeReg(UnitValue::TypeCode).load(shortInput, &kept, xtti::TypeReg(UnitValue::TypeCode));
    EXPECT_FALSE(shortInput.igood());
    EXPECT_EQ(kept.GetUnitId(), 5u);
}

// Archives before version 10 held unit 14 at four times its scale.
TEST(UnitValueTest, ArchivesBeforeVersionTenQuarterUnitFourteen)
{
    testsupport::TempDir dir;
    // Values and ranges are divided by 4: 40000 gives 10000. Offsets shrink towards their zero at
    // 32768: 0 gives 32768 - 32768 / 4 = 24576, and 65535 gives 32768 + 32767 / 4 = 40959. Other
    // units, versions from 10 on and the base type stay as stored.
    struct Case {
        xtti::type_code code;
        unsigned int unit;
        unsigned short stored;
        int version;
        unsigned short loaded;
    } const cases[] = {
        {UnitValue::TypeCode, quartered, 40000, 9, 10000},
        {UnitValue::TypeCode, quartered, 40000, 10, 40000},
        {UnitValue::TypeCode, 3, 40000, 9, 40000},
        {UnitRange::TypeCode, quartered, 40000, 9, 10000},
        {UnitOffset::TypeCode, quartered, 0, 9, 24576},
        {UnitOffset::TypeCode, quartered, 65535, 9, 40959},
        {UnitOffset::TypeCode, quartered, 32768, 9, 32768},
        {UnitOffset::TypeCode, quartered, 0, 18, 0},
        {Lumadex::UnitBase::TypeCode, quartered, 40000, 9, 40000},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " v" << c.version << " " << c.stored);
        xtti::type_reg const& reg = xtti::TypeReg(c.code);
        UnitBase const stored(c.unit, c.stored);
        xtti_test::WriteArchive(
            dir, "value", [&](xtti::xtti_file_ostream& out) { reg.save(out, &stored, reg); }, false, c.version);
        UnitBase back;
        xtti_test::ReadArchive(dir / "value", [&](xtti::xtti_file_istream& in) {
            reg.load(in, &back, reg);
            EXPECT_TRUE(in.igood());
        });
        EXPECT_EQ(back.data, c.loaded);
        EXPECT_EQ(back.GetUnitId(), c.unit);
        EXPECT_TRUE(back.IsValid());
    }
}

TEST(UnitValueTest, RetiredUnitNumberConverts)
{
    // The conversion looks at the code of the registration it is handed
    // alone; no registration of the retired code may be made, so a copy of
    // another's stands in for one.
    xtti::type_reg const& other = xtti::TypeReg(20);
    // Plain bytes, so that neither a constructor nor a destructor of type_reg runs for the copy.
    alignas(xtti::type_reg) unsigned char storage[sizeof(xtti::type_reg)];
    auto& retired = *reinterpret_cast<xtti::type_reg*>(storage);
    std::memcpy(storage, &other, sizeof storage);
    retired.code = UnitBase::RetiredUnitNumberCode;

    // Only the low byte of the number becomes the unit, so 0x0203 gives unit 3. 0xFFFF means no
    // unit and makes the value invalid. The conversion leaves the data alone, as the check for
    // 1234 shows.
    struct Case {
        std::uint16_t number;
        unsigned int unit;
        bool valid;
    } const cases[] = {{7, 7, true}, {0x0203, 3, true}, {0xFFFF, unitValueNone, false}};
    for (Case const& c : cases) {
        UnitBase value(9, 1234);
        EXPECT_TRUE(value.ConvertFrom(&c.number, retired, 0)) << c.number;
        EXPECT_EQ(value.GetUnitId(), c.unit) << c.number;
        EXPECT_EQ(value.IsValid(), c.valid) << c.number;
        EXPECT_EQ(value.data, 1234) << c.number;
        std::uint16_t back = 0;
        EXPECT_TRUE(value.ConvertTo(&back, retired, 0));
        // 0x0203 does not return as it was: the way back knows only the unit, 3.
        EXPECT_EQ(back, c.valid ? c.unit : 0xFFFF);
    }
    std::uint16_t number = 3;
    UnitBase value;
    // With any other code, here that of type 20, both directions refuse and write nothing.
    EXPECT_FALSE(value.ConvertFrom(&number, other, 0));
    EXPECT_FALSE(value.ConvertTo(&number, other, 0));
    EXPECT_EQ(number, 3);
}

// The library of the archives and display texts: the built-in units, the
// discrete "Shutter", and units whose names end in blanks.
class UnitValueTextTest : public ::testing::Test {
protected:
    // The two names differ only in their trailing blanks. The ranges differ as well, 100 and 200,
    // so "50" gives 0x8000 in one unit and 0x4000 in the other, and a mix-up shows in the data
    // too.
    static constexpr unsigned int padded = 9;
    static constexpr unsigned int plain = 10;

    UnitValueTextTest()
    {
        m_library.Add(Lumadex::Unit::ArrayId, padded, new Lumadex::Unit(L"Wide  ", L"w", 0, 1638400));
        m_library.Add(Lumadex::Unit::ArrayId, plain, new Lumadex::Unit(L"Wide", L"W", 0, 3276800));
        // Display texts are given no database, so the library has to be the current show for them
        // to find its units.
        m_library.UseAsShow();
    }

    // The archive text of the values, written for `database`; the stream's
    // failure, if any, in `failed`.
    template <class T>
    std::wstring Write(std::initializer_list<T> values, Comm::Database const* database, bool* failed = nullptr)
    {
        xtti::type_reg const& reg = xtti::TypeReg(T::TypeCode);
        std::string const file = xtti_test::WriteArchive(
            m_dir, "values.xml",
            [&](xtti::xtti_file_ostream& out) {
                // Without exceptions a failed save only marks the stream, so the writer can finish
                // the archive and `failed` can be read from the state.
                out.set_exceptions(0);
                if (database)
                    out.SetContext(0, database);
                for (T const& v : values)
                    reg.save_text(out, &v, reg);
                if (failed)
                    *failed = !out.ogood();
            },
            true);
        return Chars(file);
    }
    // Each value read from the archive of the text into a copy of `start`.
    template <class T>
    std::vector<T> Read(std::wstring const& body, std::size_t count, T const& start, Comm::Database const* database)
    {
        std::string const path = m_dir.WriteFile("read.xml", xtti_test::Utf16File(xtti_test::TextArchive(body)));
        return ReadFile(path, count, start, database);
    }
    template <class T>
    std::vector<T> ReadFile(std::string const& path, std::size_t count, T const& start, Comm::Database const* database)
    {
        xtti::type_reg const& reg = xtti::TypeReg(T::TypeCode);
        // Every element starts from `start`, so a value the reader left alone can be recognised.
        // The elements are read one after another from the same stream.
        std::vector<T> back(count, start);
        xtti_test::ReadArchive(path, [&](xtti::xtti_file_istream& in) {
            if (database)
                in.SetContext(0, database);
            for (T& v : back)
                reg.load_text(in, &v, reg);
            // Holds for unreadable values as well: unlike a failed save, a text that cannot be
            // understood is logged and does not fail the stream.
            EXPECT_TRUE(in.igood());
        });
        return back;
    }

    Comm::Database const* Library() const { return &m_library.Database(); }

    testsupport::ScopedLogRecorder m_log;
    testsupport::ScopedNoFloodControl m_noFlood;
    LibraryServer m_library;
    testsupport::TempDir m_dir;
};

TEST_F(UnitValueTextTest, ArchivedValuesNameTheirUnits)
{
    UnitValue withMultiple(LibraryServer::Shutter, 1, 2);
    // Set by hand, as the constructor with a multiple leaves the value invalid and it would be
    // written as "?".
    withMultiple.valid = 1;
    UnitValue inPadded(padded, 0x8000);
    // Metres run from -500 to +500, so 0xC000, three quarters of the way, is 250. One step is 1000
    // / 65536, about 0.01526, hence -499.98474 for 1; the text needs that many digits to find the
    // same step again. In discrete values setting 1 is the first name, "Open", and a multiple
    // other than 0 follows between slashes.
    struct Case {
        UnitValue value;
        std::wstring text;
    } const cases[] = {
        {UnitValue(LibraryServer::Metres, 0xC000), L"250 Metres"},
        {UnitValue(LibraryServer::Metres, 1), L"-499.9847412109 Metres"},
        {UnitValue(LibraryServer::Metres, 0xFFFF), L"500 Metres"},
        {UnitValue(LibraryServer::Shutter, 2), L"\"Strobe\" Shutter"},
        {withMultiple, L"\"Open\"/2/ Shutter"},
        {inPadded, L"50 Wide  "},
        {UnitValue(), L"?"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.GetUnitId() << ":" << c.value.data);
        std::wstring const element = L"<UnitValue type=\"202\">" + c.text + L"</UnitValue>";
        // Starts as true, so the check below also proves that Write() reported a result.
        bool failed = true;
        EXPECT_NE(
            Write({c.value}, Library(), &failed).find(L"<UnitValue type=\"202\">" + Escaped(c.text) + L"</UnitValue>"),
            std::wstring::npos);
        EXPECT_FALSE(failed);
        UnitValue const back = Read(element, 1, UnitValue(5, 5), Library())[0];
        EXPECT_TRUE(back.IsValid() == c.value.IsValid());
        // "?" carries neither unit nor data, so only the flag can be compared for the invalid
        // value.
        if (c.value.IsValid()) {
            EXPECT_TRUE(back == c.value);
        }
    }
    for (testsupport::LogRecord const& r : m_log->Records())
        EXPECT_LT(r.severity, Os::Log::Error) << r.text;

    // Setting names regardless of case; unit names with their trailing
    // blanks, up to a tab.
    struct Reading {
        std::wstring text;
        UnitValue value;
    } const readings[] = {
        {L"\"sTROBE\" shutter", UnitValue(LibraryServer::Shutter, 2)},
        {L"\"Open\"/1/ Shutter", UnitValue(LibraryServer::Shutter, 0x4001)},
        {L"\"Open\"/x/ Shutter", UnitValue(LibraryServer::Shutter, 1)},
        {L"50 Wide  ", UnitValue(padded, 0x8000)},
        {L"50 Wide", UnitValue(plain, 0x4000)},
        {L"50 Wide\tmore", UnitValue(plain, 0x4000)},
        {L"\"50\" Wide", UnitValue(plain, 0x4000)},
    };
    for (Reading const& r : readings) {
        UnitValue const back =
            Read(L"<UnitValue type=\"202\">" + r.text + L"</UnitValue>", 1, UnitValue(), Library())[0];
        EXPECT_TRUE(back == r.value) << testing::PrintToString(r.text) << " " << back.GetUnitId() << ":" << back.data;
    }
}

// A writer that cannot write the value still closes its element, so that
// the archive stays well formed; the save fails.
TEST_F(UnitValueTextTest, WritersCompleteTheirElementAndFailTheSave)
{
    // A database that exists but has no units array, as opposed to the null pointer, which leaves
    // the stream without any database.
    qor::counted_ref<testsupport::MemoryDatabase> const noUnits(new testsupport::MemoryDatabase(0, false));
    struct Case {
        char const* failure;
        // Unit 20 is not in the library, and the Shutter has no third setting.
        UnitValue value;
        Comm::Database const* database;
    } const cases[] = {
        {"Database context not found", UnitValue(3, 1), nullptr},
        {"Unit array not found", UnitValue(3, 1), noUnits.get()},
        {"Unit object not found", UnitValue(20, 1), Library()},
        {"Unit setting not found", UnitValue(LibraryServer::Shutter, 3), Library()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.failure);
        m_log->Clear();
        bool failed = false;
        std::wstring const file = Write({c.value}, c.database, &failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.failure), 1u);
        EXPECT_NE(file.find(L"<UnitValue type=\"202\">?</UnitValue>"), std::wstring::npos);
    }
    // The ranges and offsets alike.
    bool failed = false;
    Write({UnitRange(20, 1)}, Library(), &failed);
    EXPECT_TRUE(failed);
    failed = false;
    Write({UnitOffset(3, 1)}, nullptr, &failed);
    EXPECT_TRUE(failed);
}

TEST_F(UnitValueTextTest, ReadersKeepTheValueOnWhatTheyCannotRead)
{
    struct Case {
        char const* failure;
        std::wstring text;
        Comm::Database const* database;
    } const cases[] = {
        {"Database context not found", L"250 Metres", nullptr},
        {"Unit name not found", L"250 Yards", Library()},
        {"Unit name not found", L"250", Library()},
        {"Unit setting not found", L"\"Half\" Shutter", Library()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.failure);
        m_log->Clear();
        // The second element is always well formed. It reads correctly only if the reader moved
        // past the first one to the end of its element, despite the failure.
        std::wstring const body =
            L"<UnitValue type=\"202\">" + c.text + L"</UnitValue><UnitValue type=\"202\">0 Metres</UnitValue>";
        std::vector<UnitValue> const back = Read(body, 2, UnitValue(5, 7), c.database);
        EXPECT_TRUE(back[0] == UnitValue(5, 7));
        // Without a database the second element fails too, hence two messages.
        EXPECT_EQ(m_log->Count(Os::Log::Error, c.failure), c.database ? 1u : 2u);
        if (c.database) {
            // 0 is the middle of the scale from -500 to +500, thus 0x8000.
            EXPECT_TRUE(back[1] == UnitValue(LibraryServer::Metres, 0x8000));
        }
    }
}

TEST_F(UnitValueTextTest, RangesAndOffsetsAsText)
{
    Comm::Array* const units = m_library.Array(Lumadex::Unit::ArrayId).get();
    // Hertz runs from 0 to 100. 0x1000 is 6.25 and rounds to 6.3. An offset counts from 0x8000, so
    // 0xC000 is plus half the range, 50, and 0 is -100. An invalid value and a unit the library
    // lacks both give "?".
    struct Case {
        UnitBase value;
        bool offset;
        std::wstring line;
    } const cases[] = {
        {UnitRange(LibraryServer::Hertz, 0x8000), false, L"50 Hertz"},
        // As users see it: one decimal place for Hertz.
        {UnitRange(LibraryServer::Hertz, 0x1000), false, L"6.3 Hertz"},
        {UnitOffset(LibraryServer::Hertz, 0xC000), true, L"50 Hertz"},
        {UnitOffset(LibraryServer::Hertz, 0), true, L"-100 Hertz"},
        {UnitRange(), false, L"?"},
        {UnitOffset(20, 5), true, L"?"},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(63, 0);
        if (c.offset)
            static_cast<UnitOffset const&>(c.value).save_text(text, units);
        else
            static_cast<UnitRange const&>(c.value).save_text(text, units);
        EXPECT_EQ(std::wstring(text.c_str()), c.line);
    }

    struct Reading {
        wchar_t const* line;
        bool valid;
        unsigned int unit;
        unsigned short data;
        char const* failure;
    } const readings[] = {
        {L"50 hertz", true, LibraryServer::Hertz, 0x8000, nullptr},
        {L" ?", false, 0, 0, nullptr},
        {L"2.5 Yards", false, 0, 0, "Unit name not found"},
        {L"2.5", false, 0, 0, "Unit name not found"},
    };
    for (Reading const& r : readings) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.line)));
        m_log->Clear();
        UnitRange range(3, 3);
        qor::text_base<wchar_t> text(r.line);
        range.load_text(text, units);
        EXPECT_EQ(range.IsValid(), r.valid);
        if (r.valid) {
            EXPECT_EQ(range.GetUnitId(), r.unit);
            EXPECT_EQ(range.data, r.data);
        }
        EXPECT_EQ(m_log->Count(Os::Log::Error, r.failure ? r.failure : ""), r.failure ? 1u : 0u);
    }
    UnitOffset offset;
    qor::text_base<wchar_t> text(L"-50 Hertz");
    offset.load_text(text, units);
    // -50 is half the range below zero: 0x8000 - 0x4000 = 0x4000.
    EXPECT_TRUE(offset == UnitOffset(LibraryServer::Hertz, 0x4000));

    // Archives keep every digit, where the display rounds.
    UnitRange const fine(LibraryServer::Hertz, 0x1000);
    std::wstring const element = L"<UnitRange type=\"204\">6.25 Hertz</UnitRange>";
    EXPECT_NE(Write({fine}, Library()).find(element), std::wstring::npos);
    EXPECT_TRUE(Read(element, 1, UnitRange(), Library())[0] == fine);
    // One step above -50 Hertz. Its text is a long fraction, so the test reads back the element it
    // has just written and does not spell the digits out.
    UnitOffset const shift(LibraryServer::Hertz, 0x4001);
    std::wstring const offsetFile = Write({shift}, Library());
    std::size_t const start = offsetFile.find(L"<UnitOffset");
    ASSERT_NE(start, std::wstring::npos);
    std::size_t const end = offsetFile.find(L"</UnitOffset>", start);
    // 13 is the length of "</UnitOffset>", which has to be part of the text handed to the reader.
    EXPECT_TRUE(Read(offsetFile.substr(start, end + 13 - start), 1, UnitOffset(), Library())[0] == shift);
}

TEST_F(UnitValueTextTest, DisplayTexts)
{
    UnitValue withMultiple(LibraryServer::Shutter, 1, 1);
    withMultiple.valid = 1;
    UnitValue beyond(LibraryServer::Shutter, 7, 0);
    beyond.valid = 1;
    // A continuous value shows its symbol without a blank, rounded to the unit's decimal places,
    // two for Metres. A discrete one shows setting and unit name. The multiple appears one higher
    // than stored, so 1 reads "(2)", whereas archives write the stored number. A value whose unit
    // is missing shows nothing.
    struct Case {
        UnitValue value;
        std::wstring text;
    } const cases[] = {
        {UnitValue(LibraryServer::Metres, 0xC000), L"250m"},
        {UnitValue(LibraryServer::Metres, 1), L"-499.98m"},
        {UnitValue(LibraryServer::Shutter, 1), L"Open Shutter"},
        {withMultiple, L"Open(2) Shutter"},
        // A setting the unit lacks shows no name.
        {beyond, L" Shutter"},
        {UnitValue(20, 1), L""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Shown(c.value), c.text) << c.value.GetUnitId() << ":" << c.value.data;
    // The language text may be null, in which case an empty text is expected.
    wchar_t const* const noValue = Lumadex::LanguageText(23);
    EXPECT_EQ(Shown(UnitValue()), noValue ? noValue : L"");

    EXPECT_EQ(Shown(UnitRange(LibraryServer::Hertz, 0x1000)), L"6.3Hz");
    // A range makes sense only on a scale, so one with a discrete unit shows "?".
    EXPECT_EQ(Shown(UnitRange(LibraryServer::Shutter, 1)), L"?");
    EXPECT_EQ(Shown(UnitRange()), L"?");
    // Offsets are shown with the unit's name after a blank, ranges with its symbol.
    EXPECT_EQ(Shown(UnitOffset(LibraryServer::Hertz, 0)), L"-100 Hertz");

    // Nothing reads a value from its display text.
    UnitValue read(3, 9);
    qor::text_base<wchar_t> text(L"250m");
    // The target becomes invalid and does not keep its 9, the text is not consumed, and an error
    // is logged.
    text >> read;
    EXPECT_TRUE(read.IsInvalid());
    EXPECT_EQ(std::wstring(text.c_str()), L"250m");
    EXPECT_EQ(m_log->Count(Os::Log::Error, "A unit value is not read from display text"), 1u);

    // The registry's text entries are these forms.
    xtti::type_reg const& ranges = xtti::TypeReg(UnitRange::TypeCode);
    qor::text_base<wchar_t> line(L"25 Hertz");
    UnitRange range;
    // No units array is passed on this way, so the unit is found through the current show. 25 of
    // 100 Hertz is 0x4000.
    ranges.from_text(line, &range, ranges);
    EXPECT_TRUE(range == UnitRange(LibraryServer::Hertz, 0x4000));
}

TEST_F(UnitValueTextTest, UnitNamesEndAtATabOrLineFeed)
{
    Comm::Array* const units = m_library.Array(Lumadex::Unit::ArrayId).get();
    // Blanks before the name are skipped, those behind it count, so "  Wide  " finds the padded
    // unit. The tab or line feed that ends a found name stays in the text for the next reader. If
    // no unit is found, the text is used up all the same.
    struct Case {
        wchar_t const* text;
        unsigned int id;
        std::wstring rest;
    } const cases[] = {
        {L"  Wide  ", padded, L""},    {L"wide\tnext", plain, L"\tnext"}, {L"Hertz\n", LibraryServer::Hertz, L"\n"},
        {L" \t ", unitValueNone, L""}, {L"", unitValueNone, L""},         {L"Furlongs", unitValueNone, L""},
    };
    for (Case const& c : cases) {
        qor::text_base<wchar_t> text(c.text);
        EXPECT_EQ(Lumadex::extract_name<Lumadex::Unit>(text, nullptr, units), c.id)
            << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(std::wstring(text.c_str()), c.rest) << testing::PrintToString(std::wstring(c.text));
    }
}

} // namespace
