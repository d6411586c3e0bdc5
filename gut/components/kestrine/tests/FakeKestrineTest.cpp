// The fake media server the client's tests use, checked against curl, so
// that what the client's tests see is what any HTTP client would.

#include "KestrineFixture.h"

#include "testsupport/system/TempDir.h"

#include <sys/wait.h>

using namespace kestrinetest;

namespace {

constexpr char const* CurlPath = "/usr/bin/curl";

struct Fetched {
    int exitCode = -1;
    std::string written; // status code and redirect URL
    std::string body;
};

Fetched Curl(QString const& url, testsupport::TempDir const& dir)
{
    // The cases share one body file. A request that brings no body may leave it untouched, so the
    // last case's file goes first.
    std::string const bodyFile = dir / "body";
    ::unlink(bodyFile.c_str());
    // curl's own limit of 2 s is what ends "/silent"; the 20 s wait below only has to be longer.
    // curl itself turns the escaped \n into the line end.
    testsupport::ChildProgram curl(CurlPath, {{"-s", "--max-time", "2", "-o", bodyFile, "-w",
                                               "%{http_code} %{redirect_url}\\n", url.toStdString()},
                                              {},
                                              ""});
    Fetched fetched;
    int const status = curl.AwaitExit(20s);
    // A curl that did not end in time, or that a signal ended, keeps the -1, which no case
    // expects.
    if (status >= 0 && WIFEXITED(status))
        fetched.exitCode = WEXITSTATUS(status);
    for (auto const& line : curl.Lines())
        fetched.written += line.text;
    if (::access(bodyFile.c_str(), F_OK) == 0)
        fetched.body = testsupport::TempDir::ReadFile(bodyFile);
    return fetched;
}

TEST(FakeKestrineTest, AnswersCurlAsItIsTold)
{
    testsupport::EnsureQtCore();
    InOwnNamespace();
    if (::access(CurlPath, X_OK) != 0)
        GTEST_SKIP() << "needs curl (scripts/install-deps installs it)";
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    ASSERT_TRUE(fake.AnswerStatus("/ok", 200, "hello"));
    // curl is not told to follow redirects, so it reports this address without connecting to it.
    ASSERT_TRUE(fake.AnswerStatus("/moved", 302, {}, {{"Location", "http://127.0.0.1:9/elsewhere"}}));
    ASSERT_TRUE(fake.AnswerStatus("/broken", 500, "oops"));
    ASSERT_TRUE(fake.AnswerWith("/silent", "silent"));
    ASSERT_TRUE(fake.AnswerWith("/close", "close"));

    // With no redirect the written text keeps the space of the format, as in "200 ". "/unknown" is
    // given no answer above and shows what the fake does by itself.
    struct CurlCase {
        char const* path;
        int exitCode;
        char const* written;
        char const* body;
    };
    // curl's exit codes: 28 a time-out, 52 an empty reply.
    CurlCase const cases[] = {
        {"/ok", 0, "200 ", "hello"},    {"/moved", 0, "302 http://127.0.0.1:9/elsewhere", ""},
        {"/broken", 0, "500 ", "oops"}, {"/unknown", 0, "404 ", ""},
        {"/silent", 28, "000 ", ""},    {"/close", 52, "000 ", ""},
    };
    testsupport::TempDir dir;
    for (CurlCase const& c : cases) {
        SCOPED_TRACE(c.path);
        Fetched const fetched = Curl(fake.Url(c.path), dir);
        EXPECT_EQ(fetched.exitCode, c.exitCode);
        EXPECT_EQ(fetched.written, c.written);
        EXPECT_EQ(fetched.body, c.body);
        // The fake's report can arrive after curl has exited, so the test waits for one request
        // before it checks that there was exactly one.
        EXPECT_TRUE(fake.AwaitEvents("request", c.path, 1));
        EXPECT_EQ(fake.Requests(c.path), 1u);
    }
}

} // namespace
