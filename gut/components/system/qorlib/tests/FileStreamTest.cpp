/*
 * Checks file_ostream and file_istream against the exact bytes on disk, with input files either
 * written by the output stream or laid out by hand. A binary file starts with 00 00 and stores
 * numbers high byte first; a skip block is a four-byte length that counts itself, followed by its
 * contents. Written bytes may wait in a buffer, so the tests flush, close or destroy a writer
 * before they expect its file to be complete. Failures throw, and ArchiveFailureOf turns them into
 * text, empty if there was none; after set_exceptions(0) the tests read the state flags instead.
 */
#include "system/qorlib/file_stream.h"

#include "system/qorlib/exception.h"
#include "system/qorlib/hooks.h"
#include "testsupport/system/ArchiveFailure.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using testsupport::ArchiveFailureOf;

// Takes numbers because a string literal converted to std::string would end at its first zero
// byte, and most of the expected data contains zeros.
std::string ByteText(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Hex(std::string const& s)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte such as 0xD7 gives the indexes 13 and 7; a signed char would shift
    // to a negative index.
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

qor::string<wchar_t> Wide(std::string const& s)
{
    return qor::string<wchar_t>(s.c_str());
}

class FileStreamTest : public ::testing::Test {
protected:
    std::string Path(std::string const& name = "f.bin") const { return m_dir / name; }
    qor::string<wchar_t> WPath(std::string const& name = "f.bin") const { return Wide(Path(name)); }
    std::wstring ErrorLine(std::string const& name, int line, wchar_t const* message) const
    {
        return L"Error file '" + WPath(name) + L"', line " + std::to_wstring(line) + L": " + message;
    }

    testsupport::TempDir m_dir;
};

struct Form {
    char const* name;
    std::function<void(qor::ostream&)> write;
    std::string bytes; // after the binary start of file 00 00
};

// Strings are a four-byte count of characters, then one byte per narrow or two per wide character,
// and a null pointer is written like an empty string. A wide character above U+FFFF counts as one
// and keeps its low 16 bits, so U+1F600 becomes F6 00. A type tag is written before its code,
// while tag_data writes the code alone.
std::vector<Form> const forms = {
    {"narrow string", [](qor::ostream& s) { s << qor::string<char>("AB"); }, ByteText({0, 0, 0, 2, 0x41, 0x42})},
    {"wide string", [](qor::ostream& s) { s << qor::string<wchar_t>(L"AB"); },
     ByteText({0, 0, 0, 2, 0, 0x41, 0, 0x42})},
    {"empty string", [](qor::ostream& s) { s << qor::string<char>(); }, ByteText({0, 0, 0, 0})},
    {"null narrow pointer", [](qor::ostream& s) { s << static_cast<char const*>(nullptr); }, ByteText({0, 0, 0, 0})},
    {"null wide pointer", [](qor::ostream& s) { s << static_cast<wchar_t const*>(nullptr); }, ByteText({0, 0, 0, 0})},
    {"wide character above U+FFFF", [](qor::ostream& s) { s << L"\U0001F600"; }, ByteText({0, 0, 0, 1, 0xF6, 0x00})},
    {"type tag", [](qor::ostream& s) { s.save_tag(qor::tag_type, 0x0102); }, ByteText({0xD7, 0x31, 0x01, 0x02})},
    {"data code without tag", [](qor::ostream& s) { s.save_tag(qor::tag_data, 7); }, ByteText({0x00, 0x07})},
    {"delimiter", [](qor::ostream& s) { s.save_tag(qor::tag_delimit); }, ByteText({0xD7, 0x33})},
    {"numbers big-endian", [](qor::ostream& s) { s << 0x01020304u << static_cast<unsigned short>(0x0506); },
     ByteText({1, 2, 3, 4, 5, 6})},
    {"skip block",
     [](qor::ostream& s) {
         s << static_cast<unsigned short>(0xAAAA) << 0xBBBBBBBBu; // to file position 8
         long pos = s.save_skip();
         // The two bytes at the start of the file, the two of the short and the four of the number
         // come first.
         EXPECT_EQ(pos, 8);
         s << 0x11223344u << static_cast<unsigned short>(0x5566);
         // Stores the length at pos once the contents are known: 4 for the length itself, 4 for
         // the number and 2 for the short make 10.
         s.write_skip(pos);
     },
     ByteText({0xAA, 0xAA, 0xBB, 0xBB, 0xBB, 0xBB, 0, 0, 0, 10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66})},
    {"empty skip block", [](qor::ostream& s) { s.write_skip(s.save_skip()); }, ByteText({0, 0, 0, 4})},
};

TEST_F(FileStreamTest, WritesEachFormByteExact)
{
    for (Form const& form : forms) {
        SCOPED_TRACE(form.name);
        {
            qor::file_ostream out;
            out.open(WPath().c_str(), false, true);
            form.write(out);
            EXPECT_TRUE(out.close());
        }
        EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path())), Hex(ByteText({0, 0}) + form.bytes));
    }
}

TEST_F(FileStreamTest, ReadsBackWhatItWrote)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), false, true);
        out << qor::string<char>("narrow") << qor::string<wchar_t>(L"wide \u00e9") << 0xCAFEF00Du;
        out.save_tag(qor::tag_type, 31);
        long pos = out.save_skip();
        out << qor::string<char>("inside");
        out.write_skip(pos);
        out.save_tag(qor::tag_delimit);
        ASSERT_TRUE(out.close());
    }
    qor::file_istream in;
    // The result says whether the file is text, not whether it opened, so the state is checked
    // separately.
    EXPECT_FALSE(in.open(WPath().c_str())); // binary
    ASSERT_TRUE(in.igood());
    qor::string<char> narrow, inside;
    qor::string<wchar_t> wide;
    unsigned number = 0, code = 0;
    in >> narrow >> wide >> number;
    in.load_tag(qor::tag_type, code);
    int32_t length = in.load_skip();
    in >> inside;
    unsigned delimit = 0;
    // False tells that a delimiter stood where a type tag could have been, which is how a reader
    // finds the end of a sequence.
    EXPECT_FALSE(in.load_tag_delimit(qor::tag_type, delimit));
    EXPECT_EQ(narrow, "narrow");
    EXPECT_EQ(wide, L"wide \u00e9");
    EXPECT_EQ(number, 0xCAFEF00Du);
    EXPECT_EQ(code, 31u);
    // The length field, the count of the string and its six characters.
    EXPECT_EQ(length, 4 + 4 + 6);
    EXPECT_EQ(inside, "inside");
    EXPECT_TRUE(in.igood());
    EXPECT_FALSE(in.hasbadskip());
}

TEST_F(FileStreamTest, PatchesALongSkipBlockOnDiskAndKeepsWriting)
{
    // Longer than the write buffer, so the length's placeholder is on disk.
    std::string const filler(qor::filebuf::write_buffer_size + 1000, 'x');
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), false, true);
        out << 0x01020304u << static_cast<unsigned short>(0x0506) << static_cast<unsigned short>(0x0708);
        long pos = out.save_skip();
        // The start of the file takes 2 bytes, the number 4 and the two shorts 2 each.
        EXPECT_EQ(pos, 10);
        out.write(filler.data(), static_cast<unsigned>(filler.size()));
        out.write_skip(pos);
        out << 0xABCDEF01u; // lands after the block, not over the patched length
        ASSERT_TRUE(out.close());
    }
    std::string const file = testsupport::TempDir::ReadFile(Path());
    ASSERT_EQ(file.size(), 10u + 4 + filler.size() + 4);
    // The expected bytes below give the top byte as 0 and the next as length >> 16, which holds as
    // long as the length stays under 2^24.
    unsigned const length = 4 + static_cast<unsigned>(filler.size());
    EXPECT_EQ(Hex(file.substr(10, 4)),
              Hex(ByteText({0, int(length >> 16), int(length >> 8 & 0xFF), int(length & 0xFF)})));
    EXPECT_EQ(file.substr(14, filler.size()), filler);
    EXPECT_EQ(Hex(file.substr(file.size() - 4)), Hex(ByteText({0xAB, 0xCD, 0xEF, 0x01})));
}

// Values and skip blocks laid so that, from each starting offset, some end
// exactly at the end of the write buffer or the read buffer and others
// straddle it.
TEST_F(FileStreamTest, ValuesCrossTheEndsOfTheBuffers)
{
    constexpr unsigned count = 3000;
    // The values are four bytes wide, so these four offsets cover each alignment of a value to the
    // end of a buffer.
    for (unsigned offset : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(offset);
        std::string expected = ByteText({0, 0}) + std::string(offset, 'p');
        {
            qor::file_ostream out;
            out.open(WPath().c_str(), false, true);
            // Starts at the third byte of expected, because open has already written the 00 00.
            out.write(expected.data() + 2, offset);
            for (unsigned i = 0; i < count; ++i) {
                // Every seventh value sits in a block of its own. That puts 429 lengths among the
                // 3000 values, 13716 bytes after the padding.
                bool const block = i % 7 == 0;
                long const pos = block ? out.save_skip() : 0;
                out << i;
                if (block) {
                    out.write_skip(pos);
                    // Four bytes of length and four of value. The block's length goes in ahead of
                    // the value, although the stream only learned it afterwards.
                    expected += ByteText({0, 0, 0, 8});
                }
                expected += ByteText({int(i >> 24), int(i >> 16 & 0xFF), int(i >> 8 & 0xFF), int(i & 0xFF)});
            }
            ASSERT_TRUE(out.close());
        }
        ASSERT_EQ(testsupport::TempDir::ReadFile(Path()), expected);

        qor::file_istream in;
        in.open(WPath().c_str());
        std::string start(offset, 0);
        in.read(start.data(), offset);
        // The loop stops at the first difference, so one shifted byte gives one failure and not
        // thousands.
        bool same = true;
        for (unsigned i = 0; i < count && same; ++i) {
            if (i % 7 == 0)
                same = in.load_skip() == 8;
            unsigned v = 0;
            in >> v;
            same = same && v == i;
        }
        EXPECT_TRUE(same);
        EXPECT_TRUE(in.igood());
        EXPECT_EQ(in.isize(), 0);
    }
}

TEST_F(FileStreamTest, SkipPassesOverBlocksInAndBeyondTheBuffer)
{
    // The first length, 10, covers itself and the six digits, so the 77 77 lies just behind the
    // block.
    std::string content = ByteText({0, 0, 0, 0, 0, 10}) + "123456" + ByteText({0x77, 0x77});
    std::string big(10000, 'y');
    content += ByteText({0, 0, 0x27, 0x14}) + big + ByteText({0x12, 0x34}); // 10004
    m_dir.WriteFile("f.bin", content);
    qor::file_istream in;
    in.open(WPath().c_str());
    // load_skip has already consumed the four bytes of the length, so skip moves on by the length
    // less 4, here by six bytes.
    in.skip(in.load_skip());
    unsigned short v = 0;
    in >> v;
    EXPECT_EQ(v, 0x7777);
    in.skip(in.load_skip());
    in >> v;
    EXPECT_EQ(v, 0x1234);
    EXPECT_TRUE(in.igood());
}

TEST_F(FileStreamTest, MarksZeroAndNegativeSkipLengths)
{
    struct Case {
        std::string length;
        bool bad;
    } const cases[] = {
        {ByteText({0, 0, 0, 0}), true},
        {ByteText({0x80, 0, 0, 0}), true},
        {ByteText({0, 0, 0, 4}), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Hex(c.length));
        m_dir.WriteFile("f.bin", ByteText({0, 0}) + c.length + ByteText({1, 2, 3, 4}));
        qor::file_istream in;
        in.open(WPath().c_str());
        in.load_skip();
        EXPECT_EQ(in.hasbadskip(), c.bad);
        unsigned v = 0;
        in >> v;
        EXPECT_EQ(in.hasbadskip(), c.bad); // never cleared
    }
}

TEST_F(FileStreamTest, SkipLengthsThatCannotBeBlocksFailTheStream)
{
    // Below the length's own four bytes, or more than the file still holds.
    for (std::string const& length :
         {ByteText({0, 0, 0, 3}), ByteText({0, 0, 0, 0}), ByteText({0xFF, 0xFF, 0xFF, 0xF0}), ByteText({0, 0, 0, 9})}) {
        // Only eight bytes follow the start of the file, so 8 would be the longest block that fits
        // and 9 is one too many. FF FF FF F0 reads as -16.
        SCOPED_TRACE(Hex(length));
        m_dir.WriteFile("f.bin", ByteText({0, 0}) + length + ByteText({1, 2, 3, 4}));
        qor::file_istream in;
        in.open(WPath().c_str());
        // Outside ArchiveFailureOf on purpose of order: load_skip hands back a bad length without
        // throwing, and the failure comes from skip.
        int32_t n = in.load_skip();
        EXPECT_EQ(ArchiveFailureOf([&] { in.skip(n); }), ErrorLine("f.bin", 1, L"bad skip length"));
        EXPECT_TRUE(in.ifail());
    }
}

TEST_F(FileStreamTest, AValueCutShortByTheEndSetsEndOfFileAndFail)
{
    m_dir.WriteFile("f.bin", ByteText({0, 0, 0xAB, 0xCD}));
    {
        qor::file_istream in;
        in.open(WPath().c_str());
        unsigned v = 0;
        // Two of the four bytes are there. A value that has begun but cannot be completed is
        // damage, so fail is set along with end of file.
        EXPECT_EQ(ArchiveFailureOf([&] { in >> v; }), ErrorLine("f.bin", 1, L"end of file"));
        EXPECT_TRUE(in.ieof());
        EXPECT_TRUE(in.ifail());
    }
    {
        qor::file_istream in;
        in.set_exceptions(0);
        in.open(WPath().c_str());
        char buffer[4];
        // The short count tells how many bytes did arrive. Once the stream has failed, the next
        // read returns 0xFFFFFFFF, which differs from the 0 of a read that merely got nothing.
        EXPECT_EQ(in.filebuf::read(buffer, 4), 2u);
        EXPECT_TRUE(in.ieof());
        EXPECT_TRUE(in.ifail());
        EXPECT_EQ(in.filebuf::read(buffer, 1), 0xFFFFFFFFu);
    }
    {
        // Nothing at all left is the plain end of the file.
        qor::file_istream in;
        in.set_exceptions(0);
        in.open(WPath().c_str());
        // The first read takes AB CD and empties the file; the second finds no byte to begin with,
        // so only end of file is set.
        unsigned short v = 0;
        in >> v >> v;
        EXPECT_TRUE(in.ieof());
        EXPECT_FALSE(in.ifail());
    }
}

TEST_F(FileStreamTest, CountsBeyondTheFileFailWithoutAllocating)
{
    // The count claims 2147483647 characters while three bytes follow. It has to be compared with
    // the remaining data before memory is set aside for it.
    m_dir.WriteFile("f.bin", ByteText({0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}));
    qor::file_istream in;
    in.open(WPath().c_str());
    EXPECT_EQ(in.isize(), 7);
    qor::string<char> s;
    EXPECT_EQ(ArchiveFailureOf([&] { in >> s; }),
              ErrorLine("f.bin", 1, L"count read from the stream exceeds the data"));
    EXPECT_TRUE(s.empty());
}

TEST_F(FileStreamTest, RecognisesTheKindOfFile)
{
    struct Case {
        char const* name;
        std::string content;
        bool text;
        wchar_t const* error; // null: opens good
    };
    // Puts a zero after each character, which is UTF-16 with the low byte first as long as the
    // text is plain ASCII.
    auto utf16 = [](std::string const& s) {
        std::string out;
        for (char c : s)
            out += std::string(1, c) + '\0';
        return out;
    };
    std::string const bom = ByteText({0xFF, 0xFE});
    // A file must begin with 00 00 or with the byte-order mark. After the mark the declaration has
    // to match to the letter, so another version, an encoding or an extra space is refused. A file
    // that ends too early is reported as end of file, not as a wrong kind.
    Case const cases[] = {
        {"binary", ByteText({0, 0, 1}), false, nullptr},
        {"text", bom + utf16("<?xml version=\"1.0\"?>\n<a>"), true, nullptr},
        {"text without byte-order mark", utf16("<?xml version=\"1.0\"?>\n"), false,
         L"expected a unicode or a binary file"},
        {"other version", bom + utf16("<?xml version=\"1.1\"?>\n"), false, L"missing xml header"},
        {"encoding declared", bom + utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"), false,
         L"missing xml header"},
        {"extra spaces", bom + utf16("<?xml  version=\"1.0\" ?>\n"), false, L"missing xml header"},
        {"declaration cut off", bom + utf16("<?xml vers"), false, L"end of file"},
        {"one byte", ByteText({0}), false, L"end of file"},
        {"empty", "", false, L"end of file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_dir.WriteFile("k.bin", c.content);
        qor::file_istream in;
        // Keeps this value when open throws, so it is compared only for the files that open.
        bool text = false;
        std::wstring error = ArchiveFailureOf([&] { text = in.open(WPath("k.bin").c_str()); });
        if (c.error) {
            EXPECT_EQ(error, ErrorLine("k.bin", 1, c.error));
        } else {
            EXPECT_EQ(error, L"");
            EXPECT_EQ(text, c.text);
            EXPECT_TRUE(in.igood());
        }
    }
}

TEST_F(FileStreamTest, StartsTextFilesWithByteOrderMarkAndDeclaration)
{
    {
        qor::file_ostream out;
        out.open(WPath("t.xml").c_str(), true, true);
        ASSERT_TRUE(out.close());
    }
    std::string const file = testsupport::TempDir::ReadFile(Path("t.xml"));
    // After the mark comes "<?" with the low byte first, the opposite of the order used for binary
    // numbers.
    EXPECT_EQ(Hex(file.substr(0, 6)), "FF FE 3C 00 3F 00");
    // The mark takes 2 bytes and the 22 characters of the declaration, line feed included, take
    // 44, which makes 46.
    EXPECT_EQ(file.size(), 2 + 2 * std::string("<?xml version=\"1.0\"?>\n").size());
    qor::file_istream in;
    EXPECT_TRUE(in.open(WPath("t.xml").c_str()));
}

TEST_F(FileStreamTest, RawFilesGetNoStartOfFile)
{
    qor::file_ostream out;
    out.open(WPath().c_str(), false, false);
    out.write("abc", 3);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(testsupport::TempDir::ReadFile(Path()), "abc");
}

TEST_F(FileStreamTest, MissingFilesLeaveTheStreamBad)
{
    qor::file_istream in;
    // A missing input file does not make open throw. The stream turns bad, and the first read
    // reports it, without a line number.
    EXPECT_FALSE(in.open(WPath("missing").c_str()));
    EXPECT_TRUE(in.ibad());
    unsigned v = 0;
    EXPECT_EQ(ArchiveFailureOf([&] { in >> v; }), L"Error file '" + WPath("missing") + L"': bad buffer state detected");

    qor::file_ostream out;
    // An output file that cannot be created is already reported by open, unlike the missing input
    // file above.
    std::wstring const error = ArchiveFailureOf([&] { out.open(WPath("no/such/dir").c_str(), false, true); });
    EXPECT_EQ(error, L"Error file '" + WPath("no/such/dir") + L"': bad buffer state detected");
}

TEST_F(FileStreamTest, FlushAndCloseWriteThePendingBytes)
{
    qor::file_ostream out;
    out.open(WPath().c_str(), false, true);
    out << 0x01020304u;
    EXPECT_EQ(testsupport::TempDir::ReadFile(Path()), ""); // still buffered
    out.oflush();
    EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path())), "00 00 01 02 03 04");
    out << static_cast<unsigned short>(0x0506);
    EXPECT_TRUE(out.close());
    EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path())), "00 00 01 02 03 04 05 06");
    EXPECT_TRUE(out.obad()); // closed
}

// Stands outside the fixture because the hook is a plain function pointer and can carry no state
// of its own.
std::vector<std::pair<qor::file_offset, qor::file_offset>> behind;

bool RecordBehind(qor::file_handle, qor::file_offset from, qor::file_offset to)
{
    // Each pair is a half-open range of file offsets: from is its first byte and to is one past
    // its last.
    behind.emplace_back(from, to);
    return true;
}

bool FailBehind(qor::file_handle, qor::file_offset, qor::file_offset)
{
    return false;
}

// A writer that syncs its file once whole hands every byte it wrote on to
// be written behind, once and in order, the buffered ones and those that
// pass the buffer alike; another hands on nothing.
TEST_F(FileStreamTest, AWriterThatAsksHandsEveryByteOnInOrderToBeWrittenBehind)
{
    auto const saved = qor::hooks::file_write_behind;
    qor::hooks::file_write_behind = &RecordBehind;
    for (bool const on : {true, false}) {
        behind.clear();
        qor::file_ostream out;
        out.open(WPath().c_str(), false, true);
        out.set_write_behind(on);
        // Three times the buffer, so these bytes pass it by, while the four-byte number before
        // them goes through it. Alternating the two shows that buffered bytes are handed on before
        // the larger ones that follow them.
        std::vector<unsigned char> const large(3 * qor::filebuf::write_buffer_size, 7);
        for (int i = 0; i < 50; ++i) {
            out << 0x01020304u;
            out.write(large.data(), static_cast<unsigned>(large.size()));
        }
        EXPECT_TRUE(out.close());
        // The two bytes at the start of the file count too, so the first range has to begin at 0.
        qor::file_offset const size = 2 + 50 * (4 + qor::file_offset(large.size()));
        ASSERT_EQ(testsupport::TempDir::ReadFile(Path()).size(), std::size_t(size));
        if (!on) {
            EXPECT_TRUE(behind.empty());
            continue;
        }
        // Follows the ranges through the file. Each must begin where the one before ended, so a
        // gap, an overlap or a swapped pair shows at once, and the last must end at the file size.
        qor::file_offset at = 0;
        for (auto const& [from, to] : behind) {
            EXPECT_EQ(from, at);
            EXPECT_GT(to, from);
            at = to;
        }
        EXPECT_EQ(at, size) << "the bytes past " << at << " were never handed on";
    }
    qor::hooks::file_write_behind = saved;
}

// Bytes that could not be written behind fail the stream, whether they went
// through its buffer or past it: the writer's own sync may no longer see
// the error that writing them out met.
TEST_F(FileStreamTest, BytesThatCannotBeWrittenBehindFailTheStream)
{
    auto const saved = qor::hooks::file_write_behind;
    qor::hooks::file_write_behind = &FailBehind;
    // The 16 bytes wait in the buffer until close, while the larger write goes straight to the
    // file. With exceptions off, close must return false either way.
    for (std::size_t const size : {std::size_t(16), std::size_t(3 * qor::filebuf::write_buffer_size)}) {
        qor::file_ostream out;
        out.set_exceptions(0);
        out.open(WPath().c_str(), false, true);
        out.set_write_behind(true);
        std::vector<unsigned char> const bytes(size, 7);
        out.write(bytes.data(), static_cast<unsigned>(bytes.size()));
        EXPECT_FALSE(out.close()) << size << " bytes";
    }
    qor::hooks::file_write_behind = saved;
}

TEST_F(FileStreamTest, DestructorWritesThePendingBytes)
{
    {
        qor::file_ostream out;
        out.open(WPath().c_str(), false, true);
        out << 0x01020304u;
    }
    EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path())), "00 00 01 02 03 04");
}

TEST_F(FileStreamTest, FailedWritesAreReported)
{
    // This Linux device can be opened like a file but refuses each write as if the disk were full.
    // Where it is absent or not writable the test is skipped.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    wchar_t const* const full = L"/dev/full";
    {
        // The last write happens in close: its failure is not lost.
        qor::file_ostream out;
        out.open(full, false, true);
        // Good so far, because the two starting bytes are only in the buffer and nothing has
        // reached the device.
        EXPECT_TRUE(out.ogood());
        EXPECT_EQ(ArchiveFailureOf([&] { out.close(); }), L"Error file '/dev/full': write error");
    }
    {
        qor::file_ostream out;
        out.set_exceptions(0);
        out.open(full, false, true);
        EXPECT_FALSE(out.close());
    }
    {
        qor::file_ostream out;
        out.open(full, false, true);
        EXPECT_EQ(ArchiveFailureOf([&] { out.oflush(); }), L"Error file '/dev/full': write error");
    }
    {
        // Writes too big for the buffer go straight to the file.
        qor::file_ostream out;
        // Opened raw, so no starting bytes are pending and the large write is the first to reach
        // the device.
        out.open(full, false, false);
        std::string const big(4096, 'z');
        EXPECT_EQ(ArchiveFailureOf([&] { out.write(big.data(), 4096); }), L"Error file '/dev/full': write error");
        // The earlier failure has left the stream bad, so even a single byte that would fit in the
        // buffer is turned away, with the message for the state and not for a new write error.
        EXPECT_EQ(ArchiveFailureOf([&] { out.write(big.data(), 1); }),
                  L"Error file '/dev/full': bad buffer state detected");
    }
}

// The values lie in the read buffer, yet a failed stream takes none of them
// until it is opened again.
TEST_F(FileStreamTest, AFailedStreamReadsNothingFromItsBufferUntilOpenedAgain)
{
    m_dir.WriteFile("f.bin", ByteText({0, 0, 0, 0, 0, 1, 0, 0, 0, 2}));
    qor::file_istream in;
    in.set_exceptions(0);
    in.open(WPath().c_str());
    unsigned v = 0;
    in >> v;
    EXPECT_EQ(v, 1u);
    in.setifail(L"stop");
    // A value that neither the file nor a failed read would give, so the 0 below proves that the
    // failed read sets its target.
    v = 9;
    in >> v;
    EXPECT_EQ(v, 0u);
    // The second number is still unread: the failed read did not move on past its four bytes.
    EXPECT_EQ(in.isize(), 4);
    // Opening again clears the failure and starts from the top of the file, so the next value is 1
    // once more and not 2.
    in.open(WPath().c_str());
    ASSERT_TRUE(in.igood());
    in >> v;
    EXPECT_EQ(v, 1u);
}

TEST_F(FileStreamTest, ASecondOpenClosesTheFirstFile)
{
    qor::file_ostream out;
    out.open(WPath("a").c_str(), false, true);
    out << 0x0A0A0A0Au;
    // Opened without a close in between: the number still buffered for "a" must be written there
    // and not carried over into "b".
    out.open(WPath("b").c_str(), false, true);
    out << 0x0B0B0B0Bu;
    ASSERT_TRUE(out.close());
    EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path("a"))), "00 00 0A 0A 0A 0A");
    EXPECT_EQ(Hex(testsupport::TempDir::ReadFile(Path("b"))), "00 00 0B 0B 0B 0B");
}

TEST_F(FileStreamTest, TagMismatchesNameTheFileAndLine)
{
    m_dir.WriteFile("f.bin", ByteText({0, 0, 0x01, 0x02, 0, 5}));
    qor::file_istream in;
    in.open(WPath().c_str());
    unsigned v = 0;
    // Tags are shown in decimal: 55089 is 0xD731, the type tag, and 258 is the 01 02 found in its
    // place.
    EXPECT_EQ(ArchiveFailureOf([&] { in.load_tag(qor::tag_type, v); }),
              ErrorLine("f.bin", 1, L"expected tag 55089, got 258"));
}

} // namespace
