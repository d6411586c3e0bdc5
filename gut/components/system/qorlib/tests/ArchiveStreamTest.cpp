#include "system/qorlib/archive_stream.h"

#include "system/os/osfilesystem.h"
#include "testsupport/system/FatalErrorCapture.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ArchiveStreamTest : public ::testing::Test {
protected:
    qor::string<wchar_t> Path(std::string const& name = "a.bin") const
    {
        return qor::string<wchar_t>((m_dir / name).c_str());
    }
    void Open(qor::archive_stream& s, std::string const& content) const
    {
        m_dir.WriteFile("a.bin", content);
        ASSERT_TRUE(s.open(Path().c_str(), Os::mode_read));
    }

    testsupport::TempDir m_dir;
};

TEST_F(ArchiveStreamTest, IsBadUntilOpenedAndAfterClosing)
{
    qor::archive_stream s;
    EXPECT_TRUE(s.ibad());
    EXPECT_TRUE(s.istream::m_tagged);
    EXPECT_FALSE(s.open(Path("missing").c_str(), Os::mode_read));
    EXPECT_EQ(s.filename(), Path("missing"));
    EXPECT_TRUE(s.ibad());
    char c;
    EXPECT_THROW(s.read(&c, 1), qor::archive_stream::failure);

    ASSERT_TRUE(s.open(Path("w.bin").c_str(), Os::mode_write));
    EXPECT_TRUE(s.ogood());
    s << 0x01020304u;
    EXPECT_EQ(s.osize(), 4);
    EXPECT_TRUE(s.close());
    EXPECT_TRUE(s.obad());
    EXPECT_TRUE(s.filename().empty());
    EXPECT_EQ(testsupport::TempDir::ReadFile(m_dir / "w.bin"), std::string("\1\2\3\4"));
}

TEST_F(ArchiveStreamTest, PeekedBytesAreReadAgain)
{
    qor::archive_stream s;
    Open(s, "abcdefgh");
    char peek[4] = {}, got[6] = {};
    s.ipeek(0, peek, 4);
    EXPECT_EQ(std::string(peek, 4), "abcd");
    s.read(got, 6);
    EXPECT_EQ(std::string(got, 6), "abcdef");
    EXPECT_EQ(s.isize(), 2);
    EXPECT_TRUE(s.igood());
}

TEST_F(ArchiveStreamTest, EndOfFileDoesNotThrowButAShortValueDoes)
{
    {
        qor::archive_stream s;
        Open(s, "");
        unsigned v = 7;
        s >> v;
        EXPECT_TRUE(s.ieof());
        EXPECT_FALSE(s.ifail());
    }
    {
        qor::archive_stream s;
        Open(s, "ab");
        unsigned v = 7;
        EXPECT_THROW(s >> v, qor::archive_stream::failure);
        EXPECT_TRUE(s.ieof());
        EXPECT_TRUE(s.ifail());
    }
}

TEST_F(ArchiveStreamTest, ExtractsTextUpToTheDelimiter)
{
    struct Case {
        char const* content;
        unsigned len;
        char const* text;
        unsigned count;
        bool eof;
        char const* rest;
    } const cases[] = {
        {"abc\nxyz", 5, "abc", 3, false, "x"},
        {"abcdefg", 5, "abcd", 4, false, "e"},
        {"ab", 5, "ab", 2, true, nullptr},
        {"\n", 5, "", 0, false, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.content);
        qor::archive_stream s;
        Open(s, c.content);
        char text[8];
        EXPECT_EQ(s.extract(text, c.len, '\n'), c.count);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(s.ieof(), c.eof);
        if (c.rest) {
            char next = 0;
            s.read(&next, 1);
            EXPECT_EQ(next, c.rest[0]);
        }
    }
}

TEST_F(ArchiveStreamTest, ExtractDeliversPeekedBytesFirst)
{
    qor::archive_stream s;
    Open(s, "a\nbc\n");
    char peek[2];
    s.ipeek(0, peek, 2);
    char text[8];
    // Peeked bytes are stored without being compared with the delimiter.
    EXPECT_EQ(s.extract(text, 8, '\n'), 4u);
    EXPECT_STREQ(text, "a\nbc");
}

TEST_F(ArchiveStreamTest, RoundTripsTaggedValues)
{
    {
        qor::archive_stream s;
        ASSERT_TRUE(s.open(Path().c_str(), Os::mode_write));
        s.save_tag(qor::tag_version, 18);
        s << qor::string<wchar_t>(L"show");
        EXPECT_EQ(s.save_skip(), 0); // no skip blocks on this stream
        s.iflush();
        EXPECT_TRUE(s.close());
    }
    qor::archive_stream s;
    ASSERT_TRUE(s.open(Path().c_str(), Os::mode_read));
    s.check_tag(qor::tag_version, 18);
    qor::string<wchar_t> name;
    s >> name;
    EXPECT_EQ(name, L"show");
    EXPECT_TRUE(s.igood());
}

TEST_F(ArchiveStreamTest, CountsBeyondTheFileFail)
{
    qor::archive_stream s;
    Open(s, std::string("\0\0\1\0abc", 7));
    qor::string<char> text;
    EXPECT_THROW(s >> text, qor::archive_stream::failure);
    EXPECT_TRUE(text.empty());
}

TEST_F(ArchiveStreamTest, WriteFailuresThrow)
{
    qor::archive_stream s;
    if (!s.open(L"/dev/full", Os::mode_write))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_THROW(s << 1u, qor::archive_stream::failure);
    EXPECT_TRUE(s.obad());
}

TEST(ArchiveStreamDeathTest, PeekMisuseTraps)
{
    testsupport::TempDir dir;
    std::string const path = dir.WriteFile("p.bin", "0123456789");
    qor::string<wchar_t> const wide(path.c_str());
    char out[17];
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::archive_stream s;
            s.open(wide.c_str(), Os::mode_read);
            s.ipeek(1, out, 2);
        },
        "Trap: 'at > 0' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::archive_stream s;
            s.open(wide.c_str(), Os::mode_read);
            s.ipeek(0, out, 17);
        },
        "Trap: 'len > PEEK_SIZE' is TRUE");
    EXPECT_DEATH(
        {
            testsupport::CaptureFatalErrors();
            qor::archive_stream s;
            s.open(wide.c_str(), Os::mode_read);
            s.ipeek(0, out, 2);
            s.ipeek(0, out, 2);
        },
        "Trap: 'peeklen' is TRUE");
}

} // namespace
