#include "system/xtti/archive.h"

#include "system/os/oslogwriter.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "system/xtti/tests/XttiTestTypes.h"
#include "system/xtti/x_classes.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace xtti_test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

void ExpectStoredEqual(Record const& a, Record const& b)
{
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.on, b.on);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.where.x, b.where.x);
    EXPECT_EQ(a.where.y, b.where.y);
    EXPECT_EQ(a.where.z, b.where.z);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (unsigned i = 0; i < a.values.size(); ++i)
        EXPECT_EQ(a.values[i], b.values[i]);
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.newer, b.newer);
}

Bytes TaggedPoint(int x, int y, int z)
{
    return Bytes().member(21, 1, Bytes().u32(x)).member(21, 2, Bytes().u32(y)).member(21, 3, Bytes().u32(z)).delimit();
}

// The tagged class value of Sample(), with or without the member of version 18.
Bytes TaggedSample(bool with_newer)
{
    Bytes b;
    b.member(21, 10, Bytes().u32(0xFFFFFFFB))
        .member(20, 11, Bytes().u16(6600))
        .member(18, 12, Bytes().u8(1))
        .member(42, 13, Bytes().wide(L"AB"))
        .member(1650, 14, Bytes().u32(0x3FF00000).u32(0))
        .member(ColourCode, 15, Bytes().u32(2))
        .member(PointCode, 16, TaggedPoint(1, 2, 3))
        .member(491, 17, Bytes().u32(2).u32(7).u32(0xFFFFFFFE).delimit())
        .member(1313, 18, Bytes().u32(1).u16(0xD731).u16(22).u32(8).u32(9).delimit());
    if (with_newer)
        b.member(22, 21, Bytes().u32(5));
    return b.delimit();
}

Bytes Header(unsigned version = 18)
{
    return Bytes().u16(0).u16(0xD730).u16(version);
}

Bytes Object(xtti::type_code code, Bytes const& value)
{
    return Bytes().u16(0xD731).u16(code).u32(4 + static_cast<std::uint32_t>(value.size())).add(value);
}

class BinaryArchiveTest : public testing::Test {
protected:
    std::string File(std::string const& name, Bytes const& bytes) { return dir.WriteFile(name, bytes.str()); }

    std::vector<std::string> Lines() const { return log->Texts(); }

    testsupport::TempDir dir;
    Os::Log::Writer::Guard quiet{qor::string<char>("SysLog")};
    testsupport::ScopedLogRecorder log;
};

} // namespace

TEST_F(BinaryArchiveTest, PlainStreamCarriesValuesBackToBack)
{
    Record r = Sample();
    MemoryStream out;
    xtti::save_object(out.stream, &r, RecordCode, RecordCode);
    Bytes expected = Bytes()
                         .u16(0xD731)
                         .u16(RecordCode)
                         .u32(0xFFFFFFFB)
                         .u16(6600)
                         .u8(1)
                         .wide(L"AB")
                         .u32(0x3FF00000)
                         .u32(0)
                         .u32(2)
                         .u32(1)
                         .u32(2)
                         .u32(3)
                         .u32(2)
                         .u32(7)
                         .u32(0xFFFFFFFE)
                         .u32(1)
                         .u16(0xD731)
                         .u16(22)
                         .u32(9)
                         .u32(0x11223344)
                         .u32(5);
    EXPECT_EQ(out.Bytes(), expected.vec());

    MemoryStream in(out.Bytes());
    xtti::type_reg const* stored = nullptr;
    auto* back = static_cast<Record*>(xtti::load_object(in.stream, RecordCode, &stored));
    ASSERT_NE(back, nullptr);
    ExpectStoredEqual(*back, r);
    EXPECT_EQ(back->plain_only, 0x11223344u);
    EXPECT_EQ(back->cache, 0);
    EXPECT_EQ(in.stream.isize(), 0);
    xtti::destroy_object(back, RecordCode, *stored);
}

TEST_F(BinaryArchiveTest, TaggedFileIsExactAndReadsBack)
{
    Record r = Sample();
    std::string bytes = WriteArchive(dir, "record.z3", [&](xtti::xtti_file_ostream& out) {
        xtti::save_object(out, &r, RecordCode, RecordCode);
        xtti::save_object(out, nullptr, RecordCode, RecordCode);
    });
    Bytes expected = Header().add(Object(RecordCode, TaggedSample(true))).u16(0xD731).u16(0);
    EXPECT_EQ(ToBytes(bytes), expected.vec());

    ReadArchive(dir / "record.z3", [&](xtti::xtti_file_istream& in) {
        EXPECT_EQ(in.m_version, 18);
        xtti::type_reg const* stored = nullptr;
        auto* back = static_cast<Record*>(xtti::load_object(in, RecordCode, &stored));
        ASSERT_NE(back, nullptr);
        ExpectStoredEqual(*back, r);
        EXPECT_EQ(back->plain_only, 0u); // left out of archives
        EXPECT_EQ(back->cache, 0);
        xtti::destroy_object(back, RecordCode, *stored);
        EXPECT_EQ(xtti::load_object(in, RecordCode), nullptr); // the null object
        EXPECT_TRUE(in.igood());
    });
}

TEST_F(BinaryArchiveTest, LoadingKeepsMembersTheStreamLacks)
{
    std::string path = File("partial.z3", Header().member(21, 2, Bytes().u32(20)).delimit().u32(0xCAFE));
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        Point p{1, 1, 1};
        xtti::load_class(in, &p, xtti::TypeReg(PointCode));
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(p.y, 20);
        EXPECT_EQ(p.z, 1);
        unsigned int after = 0;
        in >> after;
        EXPECT_EQ(after, 0xCAFEu);
    });
}

TEST_F(BinaryArchiveTest, MembersInAnotherOrderAllLoad)
{
    Bytes value =
        Bytes().member(21, 3, Bytes().u32(30)).member(21, 1, Bytes().u32(10)).member(21, 2, Bytes().u32(20)).delimit();
    std::string path = File("reordered.z3", Header().add(Object(PointCode, value)));
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        auto* p = static_cast<Point*>(xtti::load_object(in, PointCode));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, 10);
        EXPECT_EQ(p->y, 20);
        EXPECT_EQ(p->z, 30);
        delete p;
    });
}

TEST_F(BinaryArchiveTest, UnknownMembersAreReportedAndLaterMembersLoad)
{
    Bytes value = Bytes()
                      .member(21, 99, Bytes().u32(5))
                      .member(21, 1, Bytes().u32(10))
                      .member(1000, 7, Bytes().u32(6).u16(1))
                      .member(21, 2, Bytes().u32(20))
                      .member(21, 3, Bytes().u32(30))
                      .delimit();
    std::string path =
        File("unknown.z3", Header().add(Object(PointCode, value)).add(Object(PointCode, TaggedPoint(4, 5, 6))));
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        auto* p = static_cast<Point*>(xtti::load_object(in, PointCode));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, 10);
        EXPECT_EQ(p->y, 20);
        EXPECT_EQ(p->z, 30);
        delete p;
        auto* next = static_cast<Point*>(xtti::load_object(in, PointCode));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->z, 6);
        delete next;
    });
    EXPECT_THAT(Lines(), ElementsAre("Missing ConvertFrom conversion function for type int in class xtti_test::Point",
                                     "Unrecognised type code 1000 in class xtti_test::Point"));
}

TEST_F(BinaryArchiveTest, MembersNewerThanTheStreamAreLeftOut)
{
    Record r = Sample();
    for (int version : {17, 18, -1}) {
        std::string path = dir / "v.z3";
        {
            qor::file_ostream out;
            out.open(Wide(path).c_str(), false, true);
            out.m_version = version;
            xtti::save_class(out, &r, xtti::TypeReg(RecordCode));
        }
        Bytes expected = Bytes().u16(0).add(TaggedSample(version != 17));
        EXPECT_EQ(ToBytes(testsupport::TempDir::ReadFile(path)), expected.vec()) << version;
    }
}

TEST_F(BinaryArchiveTest, OlderVersionsWriteAndReadConversions)
{
    Converted c;
    c.start = 100;
    c.length = 7;
    std::string v3 = WriteArchive(
        dir, "v3.z3", [&](xtti::xtti_file_ostream& out) { xtti::save_class(out, &c, xtti::TypeReg(ConvertedCode)); },
        false, 3);
    EXPECT_EQ(ToBytes(v3), Header(3).member(22, 3, Bytes().u32(7)).member(22, 213, Bytes().u32(100)).delimit().vec());

    std::string v5 = WriteArchive(
        dir, "v5.z3", [&](xtti::xtti_file_ostream& out) { xtti::save_class(out, &c, xtti::TypeReg(ConvertedCode)); },
        false, 5);
    EXPECT_EQ(ToBytes(v5), Header(5).member(22, 2, Bytes().u32(100)).member(22, 3, Bytes().u32(7)).delimit().vec());

    ReadArchive(dir / "v3.z3", [&](xtti::xtti_file_istream& in) {
        Converted back;
        xtti::load_class(in, &back, xtti::TypeReg(ConvertedCode));
        EXPECT_EQ(back.start, 100u);
        EXPECT_EQ(back.length, 7u);
    });
}

TEST_F(BinaryArchiveTest, ObjectsReadAsTheirBase)
{
    Circle circle;
    circle.radius = 5;
    circle.sides = 1;
    circle.tag = 8;
    Shape const* shape = &circle;
    std::string path = dir / "circle.z3";
    WriteArchive(dir, "circle.z3", [&](xtti::xtti_file_ostream& out) {
        xtti::save_object(out, shape, get_type_code(shape), ShapeCode);
        xtti::save_object(out, shape, get_type_code(shape), ShapeCode);
        xtti::save_object(out, &circle.sides, 21, 21);
        NoCtor none;
        xtti::save_object(out, &none, NoCtorCode, NoCtorCode);
        unsigned int end = 0xE0D;
        xtti::save_object(out, &end, 22, 22);
    });
    ReadArchive(path, [&](xtti::xtti_file_istream& in) {
        xtti::type_reg const* stored = nullptr;
        auto* s = static_cast<Shape*>(xtti::load_object(in, ShapeCode, &stored));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stored, &xtti::TypeReg(CircleCode));
        EXPECT_EQ(s->GetTypeCode_private(), CircleCode);
        auto* c = static_cast<Circle*>(s);
        EXPECT_EQ(c->radius, 5);
        EXPECT_EQ(c->sides, 1);
        EXPECT_EQ(c->tag, 8);
        xtti::destroy_object(s, ShapeCode, *stored);

        EXPECT_EQ(xtti::load_object(in, UnrelatedCode), nullptr);
        EXPECT_EQ(xtti::load_object(in, UnrelatedCode), nullptr); // an int is no Unrelated either
        EXPECT_EQ(xtti::load_object(in, NoCtorCode), nullptr);
        auto* end = static_cast<unsigned int*>(xtti::load_object(in, 22, &stored));
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(*end, 0xE0Du);
        xtti::destroy_object(end, 22, *stored);
    });
    EXPECT_THAT(Lines(), ElementsAre("Can't convert object of type xtti_test::Circle to type xtti_test::Unrelated",
                                     "Can't convert object of type int to type xtti_test::Unrelated",
                                     "No constructor registered for type xtti_test::NoCtor"));
}

TEST_F(BinaryArchiveTest, OutOfRangeEnumerationTakesTheDefault)
{
    MemoryStream in(Bytes().u32(0xFFFFFFFF).u32(1).vec());
    Colour c = Blue;
    xtti::type_reg const& colour = xtti::TypeReg(ColourCode);
    xtti::load_enum(in.stream, &c, colour);
    EXPECT_EQ(c, Red);
    xtti::load_enum(in.stream, &c, colour);
    EXPECT_EQ(c, Green);
    EXPECT_THAT(Lines(), ElementsAre("Out of range value 4294967295 for xtti_test::Colour, using default value"));
}

TEST_F(BinaryArchiveTest, UnregisteredMemberTypesFailTheWriter)
{
    Broken b;
    MemoryStream plain;
    plain.stream.exceptions(0);
    xtti::save_class(plain.stream, &b, xtti::TypeReg(BrokenCode));
    EXPECT_TRUE(plain.stream.ofail());
    EXPECT_THAT(Lines(), ElementsAre("Unrecognised type code 1000 in class xtti_test::Broken"));

    std::string path = dir / "broken.z3";
    xtti::xtti_file_ostream out;
    out.open(Wide(path).c_str(), false);
    out.m_version = 18;
    out.WriteHeader();
    try {
        xtti::save_class(out, &b, xtti::TypeReg(BrokenCode));
        FAIL();
    } catch (qor::archive_failure const& e) {
        EXPECT_THAT(qor::text_base<char>(e.gwhat().c_str()).c_str(),
                    HasSubstr("unrecognised type code 1000 in class xtti_test::Broken"));
    }
}

// A file stream that reports failures without throwing stays failed and
// writes nothing more, rather than ending the process; one whose version
// was never set fails as the current version does.
TEST_F(BinaryArchiveTest, FailedFileStreamsWriteNothingMore)
{
    Point point;
    std::string const path = dir / "failed.z3";
    xtti::xtti_file_ostream out;
    out.open(Wide(path).c_str(), false);
    out.m_version = 18;
    out.WriteHeader();
    out.set_exceptions(0);
    out.setofail(L"an earlier failure");
    xtti::save_object(out, &point, PointCode, PointCode);
    xtti::save_class(out, &point, xtti::TypeReg(PointCode));
    EXPECT_TRUE(out.ofail());

    Broken b;
    xtti::xtti_file_ostream unset;
    unset.open(Wide(dir / "unset.z3").c_str(), false);
    ASSERT_EQ(unset.m_version, -1);
    try {
        xtti::save_class(unset, &b, xtti::TypeReg(BrokenCode));
        FAIL();
    } catch (qor::archive_failure const& e) {
        EXPECT_THAT(qor::text_base<char>(e.gwhat().c_str()).c_str(),
                    HasSubstr("unrecognised type code 1000 in class xtti_test::Broken"));
    }
    EXPECT_TRUE(Lines().empty());
}

namespace {

// What loading an object from the file does: the text of the failure, or
// "loaded" and the object freed.
std::string LoadText(std::string const& path, xtti::type_code expected)
{
    try {
        xtti::xtti_file_istream in;
        in.open(Wide(path).c_str());
        in.ReadHeader();
        xtti::type_reg const* stored = nullptr;
        void* p = xtti::load_object(in, expected, &stored);
        if (p)
            xtti::destroy_object(p, expected, *stored);
        return p ? "loaded" : "null";
    } catch (qor::exception const& e) {
        return qor::text_base<char>(e.gwhat().c_str()).c_str();
    }
}

} // namespace

TEST_F(BinaryArchiveTest, TruncatedFilesFailAtEveryCut)
{
    Record r = Sample();
    std::string whole = WriteArchive(
        dir, "whole.z3", [&](xtti::xtti_file_ostream& out) { xtti::save_object(out, &r, RecordCode, RecordCode); });
    EXPECT_EQ(LoadText(dir / "whole.z3", RecordCode), "loaded");
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        std::string path = dir.WriteFile("cut.z3", whole.substr(0, cut));
        std::string result = LoadText(path, RecordCode);
        // A cut inside counted data is found by the count check, any other by the end of the file.
        EXPECT_THAT(result,
                    testing::AnyOf(HasSubstr("end of file"), HasSubstr("count read from the stream exceeds the data")))
            << "cut at " << cut;
    }
}

TEST_F(BinaryArchiveTest, MalformedFilesFailWithTheStreamTexts)
{
    struct Case {
        char const* what;
        Bytes bytes;
        xtti::type_code expected;
        char const* text;
    } const cases[] = {
        {"bad tag where a member is due", Header().add(Object(PointCode, Bytes().u16(0x0102).u16(0).u32(4))), PointCode,
         "expected tag 55089 or DELIMIT, got 258"},
        {"bad object tag", Header().u16(0x0102).u16(PointCode).u32(4), PointCode, "expected tag 55089, got 258"},
        {"bad header", Bytes().u16(0).u16(0xD731).u16(18), PointCode, "expected tag 55088, got 55089"},
        {"version outside 2 to 18", Header(19).add(Object(PointCode, TaggedPoint(1, 2, 3))), PointCode,
         "Invalid XTTI version"},
        {"vector count beyond every limit", Header().add(Object(491, Bytes().u32(0x7FFFFFFF).u32(1).delimit())), 491,
         "Error file"},
        {"vector count beyond the data", Header().add(Object(491, Bytes().u32(1000).u32(1).delimit())), 491,
         "Error file"},
        {"object list count beyond the data", Header().add(Object(1313, Bytes().u32(0xFFFFFFFF).delimit())), 1313,
         "Error file"},
        {"byte count beyond the data", Header().add(Object(1350, Bytes().u32(0x40000000).u8(1).delimit())), 1350,
         "Error file"},
        {"string count beyond the data", Header().add(Object(42, Bytes().u32(0x7FFFFFFF).u16(0x41))), 42, "Error file"},
        {"skip length beyond the file",
         Header().add(Object(PointCode, Bytes().u16(0xD731).u16(1000).u16(1).u32(0x7FFFFFFF).u32(0))), PointCode,
         "Error file"},
        {"element of a list that is not an object", Header().add(Object(1313, Bytes().u32(1).u16(0xD733).delimit())),
         1313, "expected tag 55089, got 55091"},
    };
    for (Case const& c : cases) {
        std::string path = dir.WriteFile("bad.z3", c.bytes.str());
        EXPECT_THAT(LoadText(path, c.expected), HasSubstr(c.text)) << c.what;
    }
}

TEST_F(BinaryArchiveTest, PlainStreamsFailOnObjectsTheyCannotPassOver)
{
    MemoryStream in(Bytes().u16(0xD731).u16(1000).u32(5).u32(6).vec());
    in.stream.exceptions(0);
    EXPECT_EQ(xtti::load_object(in.stream, PointCode), nullptr);
    EXPECT_TRUE(in.stream.ifail());
    EXPECT_THAT(Lines(), ElementsAre("Unrecognised derived type code 1000 in class xtti_test::Point"));
}

// A plain stream has no skip blocks; one whose reader still takes a length
// (a file read as plain) is out of step from there when it holds any.
TEST_F(BinaryArchiveTest, PlainStreamsFailOnASkipLength)
{
    struct LengthReadingStream : testsupport::ByteStream {
        using ByteStream::ByteStream;
        std::int32_t load_skip() override
        {
            std::uint32_t length = 0;
            *this >> length;
            return static_cast<std::int32_t>(length);
        }
    };
    Bytes const point = Bytes().u32(1).u32(2).u32(3);
    for (std::uint32_t skip : {0u, 16u, 0x80000000u}) {
        SCOPED_TRACE(skip);
        LengthReadingStream in(Bytes().u16(0xD731).u16(PointCode).u32(skip).add(point).vec());
        xtti::type_reg const* stored = nullptr;
        auto* p = static_cast<Point*>(xtti::load_object(in, PointCode, &stored));
        if (skip == 0) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->z, 3);
            xtti::destroy_object(p, PointCode, *stored);
            continue;
        }
        EXPECT_EQ(p, nullptr);
        EXPECT_TRUE(in.ifail());
        std::string const text = "Skip value " + std::to_string(static_cast<std::int32_t>(skip)) +
                                 " in a plain stream for type code " + std::to_string(PointCode);
        EXPECT_EQ(in.LastMessage(), Wide(text));
        EXPECT_THAT(Lines(), testing::Contains(text));
    }
}

TEST_F(BinaryArchiveTest, SavingAndLoadingScalarsAllocatesNothing)
{
    ASSERT_TRUE(testsupport::AllocationCounter::IsInstalled());
    xtti::type_reg const& reg = xtti::TypeReg(PointCode);
    Point p{1, 2, 3};
    MemoryStream plain;
    xtti::save_class(plain.stream, &p, reg); // grows the buffer once
    {
        testsupport::AllocationCounter count;
        for (int n = 0; n < 100; ++n) {
            plain.Rewind();
            xtti::save_class(plain.stream, &p, reg);
            plain.Rewind();
            xtti::load_class(plain.stream, &p, reg);
        }
        EXPECT_EQ(count.Count(), 0u);
    }

    std::string path = dir / "many.z3";
    {
        qor::file_ostream out;
        out.open(Wide(path).c_str(), false, true);
        testsupport::AllocationCounter count;
        for (int n = 0; n < 100; ++n)
            xtti::save_class(out, &p, reg);
        EXPECT_EQ(count.Count(), 0u);
    }
    qor::file_istream in;
    in.open(Wide(path).c_str());
    Point back;
    testsupport::AllocationCounter count;
    for (int n = 0; n < 100; ++n)
        xtti::load_class(in, &back, reg);
    EXPECT_EQ(count.Count(), 0u);
    EXPECT_EQ(back.z, 3);
}
