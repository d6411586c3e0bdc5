// The remote's files through curl: the content types, entity tags and
// revalidation, and every way out of the directory refused; the resolver on
// its own over targets that climb, link out or hide a NUL.

#include "testsupport/system/TempDir.h"
#include "web/webZub/files/static_path.h"
#include "web/webZub/files/webrequest_wildcard.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

namespace {

using webzubtest::HeaderOf;
using webzubtest::StatusOf;

// The served directory is "public", with a file holding "outside" next to it. One link in "public"
// leads to that file and another to index.html, so a refusal can be told apart from a ban on links
// as such.
class StaticFilesTest : public webzubtest::RemoteRig {
protected:
    StaticFilesTest()
    {
        ::mkdir(Root().c_str(), 0755);
        ::mkdir((Root() + "/sub").c_str(), 0755);
        // The size and the time set below are the two halves of the entity tag the tests expect:
        // 1234 bytes at 1700000000 give "1234-1700000000".
        m_files.WriteFile("public/index.html", std::string(1234, 'i'));
        m_files.WriteFile("public/A.PNG", "png");
        m_files.WriteFile("public/data.json", "{}");
        m_files.WriteFile("secret.txt", "outside");
        ::symlink((m_files / "secret.txt").c_str(), (Root() + "/out.html").c_str());
        ::symlink("index.html", (Root() + "/in.html").c_str());
        // Has to follow the write, which would otherwise leave the current time on the file.
        SetModified("public/index.html", 1700000000);
        std::string const root = Root();
        m_app.SetZubRemoteDirectory(std::wstring(root.begin(), root.end()).c_str());
    }
    std::string Root() const { return m_files / "public"; }
    void SetModified(std::string const& name, long seconds)
    {
        // The first entry is the access time and the second the modification time, both in whole
        // seconds.
        timeval const times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes((m_files / name).c_str(), times), 0);
    }
    testsupport::TempDir const m_files;
};

TEST_F(StaticFilesTest, AFileComesWithItsTypeAndTagAndTheTagRevalidates)
{
    std::string const first = Curl("/index.html");
    ASSERT_EQ(StatusOf(first), 200) << first;
    EXPECT_EQ(BodyOf(first), std::string(1234, 'i'));
    EXPECT_EQ(HeaderOf(first, "Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(HeaderOf(first, "ETag"), "\"1234-1700000000\"");
    EXPECT_EQ(HeaderOf(first, "Cache-Control"), "public, max-age=0");

    // Only the exact tag, quotes included, gives 304. Without quotes, with a weak prefix, with
    // another time or with a trailing space the whole file is sent again.
    struct Case {
        char const* ifNoneMatch;
        int status;
    } const cases[] = {
        {"\"1234-1700000000\"", 304}, {"1234-1700000000", 200},      {"W/\"1234-1700000000\"", 200},
        {"\"1234-1700000001\"", 200}, {"\"1234-1700000000\" ", 200},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.ifNoneMatch);
        // The header sits in single quotes because the command goes through a shell and the tags
        // contain double quotes.
        std::string const answer = Curl("/index.html", std::string("-H 'If-None-Match: ") + c.ifNoneMatch + "'");
        EXPECT_EQ(StatusOf(answer), c.status);
        // A 304 has to carry the tag and the caching rule just as a 200 does.
        EXPECT_EQ(HeaderOf(answer, "ETag"), "\"1234-1700000000\"");
        EXPECT_EQ(HeaderOf(answer, "Cache-Control"), "public, max-age=0");
        // Only the start of the value is compared; what follows the prefix is left open.
        EXPECT_EQ(HeaderOf(answer, "X-Powered-By").rfind("Zub4 ", 0), 0u);
        if (c.status == 304) {
            EXPECT_EQ(BodyOf(answer), "");
        }
    }

    // A new modification time or size is a new tag: the file comes again.
    SetModified("public/index.html", 1700000100);
    std::string const touched = Curl("/index.html", "-H 'If-None-Match: \"1234-1700000000\"'");
    EXPECT_EQ(StatusOf(touched), 200);
    EXPECT_EQ(HeaderOf(touched, "ETag"), "\"1234-1700000100\"");
    // One byte more, with the time put back to the same second, so that only the size can change
    // the tag.
    m_files.WriteFile("public/index.html", std::string(1235, 'i'));
    SetModified("public/index.html", 1700000100);
    EXPECT_EQ(HeaderOf(Curl("/index.html"), "ETag"), "\"1235-1700000100\"");
}

TEST_F(StaticFilesTest, EachTargetGetsItsTypeOrItsRefusal)
{
    // A type of "(none)" is what HeaderOf returns for an absent header, and a null body skips the
    // comparison. A query counts as part of the file name, so "/index.html?x=1" is not found. "/"
    // and "/sub" do resolve, but to directories, and fail at opening instead.
    // "/sub/../../public/A.PNG" leaves the directory and returns: where the path ends decides.
    struct Case {
        char const* target;
        int status;
        char const* type;
        char const* body;
    } const cases[] = {
        {"/A.PNG", 200, "image/png", "png"},
        {"/data.json", 200, "(none)", "{}"},
        {"/in.html", 200, "text/html; charset=UTF-8", nullptr},
        {"/index.html?x=1", 400, "text/plain", "error loading file from URL /index.html?x=1 ...not found\n"},
        {"/", 400, "text/plain", "error loading file from URL / ...file open error\n"},
        {"/sub", 400, "text/plain", "error loading file from URL /sub ...file open error\n"},
        {"/missing.html", 400, "text/plain", "error loading file from URL /missing.html ...not found\n"},
        {"/../secret.txt", 400, "text/plain", "error loading file from URL /../secret.txt ...not found\n"},
        {"/../../../../etc/passwd", 400, "text/plain",
         "error loading file from URL /../../../../etc/passwd ...not found\n"},
        {"/out.html", 400, "text/plain", "error loading file from URL /out.html ...not found\n"},
        {"/sub/../../public/A.PNG", 200, "image/png", "png"},
        {"/index.html?pin=1234", 400, "text/plain", "error loading file from URL /index.html?pin=**** ...not found\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        std::string const answer = Curl(c.target);
        EXPECT_EQ(StatusOf(answer), c.status);
        EXPECT_EQ(HeaderOf(answer, "Content-Type"), c.type);
        if (c.body) {
            EXPECT_EQ(BodyOf(answer), c.body);
        }
        // Checked for every target, including those whose body is not compared, so the outside
        // file can't slip through unnoticed.
        EXPECT_EQ(BodyOf(answer).find("outside"), std::string::npos);
    }
    // A NUL in the request line, refused by the engine or the handler: never the file before it.
    std::string const nul = Get(std::string("/index.html\0.png", 16));
    // The length of 16 is 11 for "/index.html", one for the NUL and four for ".png"; without it
    // the string would end at the NUL. It is sent over the socket because a command line can't
    // hold a NUL.
    EXPECT_EQ(StatusOf(nul), 400);
    EXPECT_EQ(nul.find("iiii"), std::string::npos);
}

TEST_F(StaticFilesTest, AFileAboveSixteenMebibytesAndAPipeAreRefused)
{
    std::string const large = Root() + "/large.html";
    m_files.WriteFile("public/large.html", "");
    // Growing the file by truncate sets its size without writing sixteen mebibytes of data.
    ASSERT_EQ(::truncate(large.c_str(), webRequest_WildCard::MaxFileBytes + 1), 0);
    EXPECT_EQ(BodyOf(Curl("/large.html")), "error loading file from URL /large.html ...file too large\n");
    // A file of exactly the limit is still served; the refusal starts one byte above it.
    ASSERT_EQ(::truncate(large.c_str(), webRequest_WildCard::MaxFileBytes), 0);
    EXPECT_EQ(StatusOf(Curl("/large.html")), 200);
    // A pipe would hold the engine's thread in its read.
    ASSERT_EQ(::mkfifo((Root() + "/pipe.html").c_str(), 0644), 0);
    // Curl gives up after 20 seconds, so a handler stuck on the pipe would fail this comparison
    // with an empty body.
    EXPECT_EQ(BodyOf(Curl("/pipe.html")), "error loading file from URL /pipe.html ...file open error\n");
}

TEST(StaticPathTest, ATargetResolvesOnlyInsideTheDirectory)
{
    testsupport::TempDir const files;
    ::mkdir((files / "root").c_str(), 0755);
    files.WriteFile("root/a.js", "a");
    files.WriteFile("rootless.js", "b");
    ::symlink((files / "rootless.js").c_str(), (files / "root/link.js").c_str());
    // The temporary directory may itself be reached through a link, so the expected paths are
    // built on the resolved root.
    std::string const root = webZub::RealDirectory(files / "root");
    // A null failure means the target resolved, and a failure comes with an empty path. The 5000
    // letters exceed the longest path Linux accepts, and that too must end as "not found".
    struct Case {
        QByteArray target;
        char const* failure;
        std::string path;
    } const cases[] = {
        {"/a.js", nullptr, root + "/a.js"},
        {"//a.js", nullptr, root + "/a.js"},
        {"/./a.js", nullptr, root + "/a.js"},
        {"/", nullptr, root},
        {"/../rootless.js", "not found", ""},
        // The directory's name as a prefix of a sibling's is not inside it.
        {"/../rootless.js/..", "not found", ""},
        {"/link.js", "not found", ""},
        {QByteArray("/a.js\0.png", 10), "not found", ""},
        {"/a.js%00", "not found", ""},
        {"/" + QByteArray(5000, 'x'), "not found", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        webZub::StaticPath const resolved = webZub::ResolveStaticPath(root, c.target);
        EXPECT_STREQ(resolved.failure, c.failure);
        EXPECT_EQ(resolved.path, c.path);
    }
    // With an empty root the target alone would read as a path from the top of the file system.
    EXPECT_EQ(webZub::ResolveStaticPath(std::string(), "/a.js").failure, std::string("not found"));
}

TEST(StaticPathTest, TypesGoBySuffixAndTagsBy32BitDecimals)
{
    // Letter case is ignored but the suffix must match whole: ".htm" is not ".html", and "/png"
    // has no dot. Null stands for no known type, for which the answer carries no Content-Type, as
    // with data.json above.
    struct Case {
        char const* path;
        char const* type;
    } const cases[] = {
        {"/x.png", "image/png"},
        {"/X.PnG", "image/png"},
        {"/x.gif", "image/gif"},
        {"/x.css", "text/css; charset=UTF-8"},
        {"/x.HTML", "text/html; charset=UTF-8"},
        {"/x.js", "application/javascript"},
        {"/x.xml", "text/xml"},
        {"/x.htm", nullptr},
        {"/x.json", nullptr},
        {"/x.ico", nullptr},
        {"/png", nullptr},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(webZub::ContentTypeOf(c.path), c.type) << c.path;
    EXPECT_EQ(webZub::EntityTag(1234, 1700000000), "\"1234-1700000000\"");
    // Size and time each keep their low 32 bits: 0x100000005 becomes 5 and 0x100000007 becomes 7.
    EXPECT_EQ(webZub::EntityTag(0x100000005ull, 0x100000007ll), "\"5-7\"");
}

} // namespace
