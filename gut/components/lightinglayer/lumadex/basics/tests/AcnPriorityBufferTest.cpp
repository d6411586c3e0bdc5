/*
 * Pins down how a buffer of 512 channel priorities behaves when it is filled, copied, compared,
 * written and read. Reading from a stream or from text keeps each byte as it stands, and the limit
 * of 200 is applied later, when the buffer is copied or sent out through CopyTo. The tests
 * therefore load out-of-range bytes first and then look at what the copies hold. Other tests go
 * through the type registry under code 1279, as archives do.
 */
#include "lightinglayer/lumadex/basics/lumadex_acnprioritybuffer.h"

#include "system/qorlib/text.h"
#include "system/xtti/tests/ArchiveTestSupport.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lumadex::AcnPriorityBuffer;
using namespace xtti_test;

namespace {

std::wstring Text(AcnPriorityBuffer const& buffer)
{
    qor::text_base<wchar_t> text(1100, 0);
    text << buffer;
    return text.c_str();
}

AcnPriorityBuffer Loaded(std::vector<std::uint8_t> const& bytes)
{
    MemoryStream in(bytes);
    AcnPriorityBuffer buffer;
    in.stream >> buffer;
    return buffer;
}

} // namespace

TEST(AcnPriorityBufferTest, NewBufferForms)
{
    AcnPriorityBuffer const buffer;
    std::wstring sixtyFours;
    // The default priority is 100, which is 0x64, and the text form has two hex digits per
    // channel.
    for (int i = 0; i < 512; ++i)
        sixtyFours += L"64";
    EXPECT_EQ(Text(buffer), sixtyFours);
    MemoryStream out;
    out.stream << buffer;
    // The binary form is the bare 512 bytes, with no length or header around them.
    EXPECT_EQ(out.Bytes(), std::vector<std::uint8_t>(512, 0x64));
}

TEST(AcnPriorityBufferTest, CopiesKeepTheSacnRange)
{
    std::vector<std::uint8_t> stored(512, 7);
    // The values sit on both sides of the limit: 200 must survive a copy, while 201 and 255 must
    // not.
    stored[0] = 201;
    stored[1] = 200;
    stored[2] = 255;
    stored[511] = 0;
    AcnPriorityBuffer const read = Loaded(stored);
    EXPECT_EQ(read[0], 201) << "reading stores the values as read";
    EXPECT_EQ(read[2], 255);

    AcnPriorityBuffer const copy(read);
    AcnPriorityBuffer assigned;
    assigned = read;
    // One buffer went through the copy constructor and the other through assignment. A value above
    // 200 falls back to 100 and is not cut down to 200, and 0 is kept.
    for (AcnPriorityBuffer const* b : {&copy, static_cast<AcnPriorityBuffer const*>(&assigned)}) {
        EXPECT_EQ((*b)[0], 100);
        EXPECT_EQ((*b)[1], 200);
        EXPECT_EQ((*b)[2], 100);
        EXPECT_EQ((*b)[3], 7);
        EXPECT_EQ((*b)[511], 0);
    }

    unsigned char frame[600];
    // The fill value marks bytes that CopyTo leaves alone, such as the 88 beyond the buffer's own
    // length.
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    read.CopyTo(frame, 600);
    EXPECT_EQ(frame[0], 100) << "an outgoing frame never carries a priority above 200";
    EXPECT_EQ(frame[1], 200);
    EXPECT_EQ(frame[3], 7);
    EXPECT_EQ(frame[511], 0);
    EXPECT_EQ(frame[512], 0xEE) << "never more than 512";

    // Without a fresh fill, frame[10] would still hold the 7 from the first copy.
    std::fill(std::begin(frame), std::end(frame), 0xEE);
    read.CopyTo(frame, 10);
    EXPECT_EQ(frame[9], 7);
    EXPECT_EQ(frame[10], 0xEE);
}

TEST(AcnPriorityBufferTest, Ordering)
{
    AcnPriorityBuffer a, b;
    EXPECT_EQ(a.compare(b), 0);
    EXPECT_TRUE(a == b);
    // A difference in the very last channel shows that the comparison runs to the end.
    b[511] = 101;
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(b.compare(a), 1);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b);
    // Channel 0 now favours a, although b is still larger in channel 511.
    a[0] = 150;
    EXPECT_EQ(a.compare(b), 1) << "the first differing channel decides";
    a[0] = 100;
    // 200 must rank above 0, which it would not if the bytes were compared as signed.
    a[5] = 200;
    b[5] = 0;
    EXPECT_GT(a.compare(b), 0);

    xtti::type_reg const& reg = xtti::TypeReg(1279);
    EXPECT_EQ(reg.compare(&a, &b, reg), 1);
    EXPECT_EQ(reg.compare(&a, &a, reg), 0);
}

TEST(AcnPriorityBufferTest, TextForm)
{
    std::vector<std::uint8_t> stored(512, 0x64);
    stored[0] = 0xFF;
    // A value below 16 shows that the leading zero is written.
    stored[1] = 0x0A;
    AcnPriorityBuffer const buffer = Loaded(stored);
    std::wstring const text = Text(buffer);
    ASSERT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(0, 6), L"ff0a64");

    qor::text_base<wchar_t> in(text.c_str());
    AcnPriorityBuffer back;
    in >> back;
    EXPECT_EQ(back[0], 0xFF) << "the text is read as it stands";
    EXPECT_EQ(back.compare(buffer), 0);
    // A successful read consumes the text it used.
    EXPECT_EQ(in.length(), 0u);

    // 1000 characters cover 500 channels, 24 characters short of a whole buffer.
    qor::text_base<wchar_t> shortText(text.substr(0, 1000).c_str());
    AcnPriorityBuffer untouched;
    shortText >> untouched;
    EXPECT_EQ(untouched.compare(AcnPriorityBuffer()), 0) << "a short text changes nothing";
}

TEST(AcnPriorityBufferTest, ShortStreamFailsAndChangesNothing)
{
    MemoryStream in(std::vector<std::uint8_t>(511, 1));
    // With exceptions off, the short read shows in the stream's state and does not throw out of
    // load.
    in.stream.exceptions(0);
    AcnPriorityBuffer buffer;
    buffer.load(in.stream);
    EXPECT_FALSE(in.stream.igood());
    EXPECT_EQ(buffer[0], 100);
}

TEST(AcnPriorityBufferTest, TextArchiveElement)
{
    testsupport::TempDir dir;
    AcnPriorityBuffer buffer;
    buffer[3] = 0xC8;
    xtti::type_reg const& reg = xtti::TypeReg(1279);
    std::string const file = WriteArchive(
        dir, "acn.xml", [&](xtti::xtti_file_ostream& out) { reg.save_text(out, &buffer, reg); }, true);
    // The search strings lose the two bytes at their front, so that they can match in the middle
    // of the file.
    EXPECT_NE(file.find(Utf16File(L"<Basics_AcnPriorityBuffer").substr(2)), std::string::npos);
    EXPECT_NE(file.find(Utf16File(L"buffer=\"646464c864").substr(2)), std::string::npos);

    AcnPriorityBuffer back;
    ReadArchive(dir / "acn.xml", [&](xtti::xtti_file_istream& in) { reg.load_text(in, &back, reg); });
    EXPECT_EQ(back[3], 0xC8);
    EXPECT_EQ(back.compare(buffer), 0);
}

TEST(AcnPriorityBufferTest, Registered)
{
    xtti::type_reg const& reg = xtti::TypeReg(1279);
    EXPECT_STREQ(reg.name, "Lumadex::AcnPriorityBuffer");
    EXPECT_EQ(get_type_code<AcnPriorityBuffer>(nullptr), 1279u);
    AcnPriorityBuffer const buffer;
    EXPECT_EQ(get_type_code(&buffer), 1279u);
    // The registry hands out an untyped pointer, and the object must go back through dtor of the
    // same registration.
    void* made = reg.ctor(reg);
    EXPECT_EQ((*static_cast<AcnPriorityBuffer*>(made))[100], 100);
    reg.dtor(made, reg);
}

TEST(AcnPriorityBufferDeathTest, IndexPastTheUniverseTraps)
{
    AcnPriorityBuffer buffer;
    // Being volatile, the index is not known at compile time, so the check happens at run time.
    // Length itself is the first index refused.
    unsigned int volatile past = AcnPriorityBuffer::Length;
    // The statement runs in a child process, so the error capture has to be set up inside it.
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            buffer[past] = 1;
        },
        "Trap: 'index >= Length' is TRUE");
}
