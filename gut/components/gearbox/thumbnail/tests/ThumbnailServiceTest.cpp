/*
 * Sends real HTTP requests to the running service and checks how it refuses them: status 400,
 * plain text, and the text of the fault with a newline. No media server is set up, so even
 * well-formed requests end in a failed send or an unknown server. Service and curl must share one
 * network namespace, which the fixture enters before it starts the service.
 */
#include "gearbox/thumbnail/tests/ThumbnailRig.h"

#include "testsupport/system/NetNamespace.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace thumbnailtest;

class ThumbnailServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace with port 9000 free";
        std::string const error = testsupport::EnterNetNamespace();
        ASSERT_TRUE(error.empty()) << error;
        // Comes after the namespace is entered, because a socket belongs to the namespace it was
        // made in. Started earlier, the service would listen where the test's curl can't reach it.
        ASSERT_TRUE(StartService());
    }
};

TEST_F(ThumbnailServiceTest, RefusedRequestsGetTheFirstFaultsTextAndLeaveNothingParked)
{
    // The rows cover both handlers, and the path alone chooses between them. With a slash at its
    // end, /zub/thumbnail/ belongs to neither and is refused as a URL.
    struct Case {
        char const* request;
        char const* text;
    } const cases[] = {
        {"/zub/thumbnail", "required argument server is missing"},
        {"/zub/thumbnail?server=10.0.0.20:4811", "required argument msex is missing"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2", "required argument libid is missing"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1", "required argument libtype is missing"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1&libtype=1&format=gif", "bogus format argument"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1&libtype=0", "libtype must be 1-9"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=1.3&libid=1&libtype=1", "unknown MSEX version; I speak 0, 1, or 2"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1,2,3,4&libtype=1&element=256", "element must be 0-255"},
        // No CITP connection with that server: the parked request is taken back and answered at once.
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1,2,3,4&libtype=1&element=7", "CITP send failed"},
        {"/zub/thumbnail?server=10.0.0.20:4811&msex=2&libid=1,2,0,0&libtype=1", "CITP send failed"},
        {"/zub/thumbnail/", "I don't understand that URL"},
        {"/zub/thumbnail/kestrine", "required argument server is missing"},
        {"/zub/thumbnail/kestrine?server=127.0.0.1:1", "required argument folder is missing"},
        {"/zub/thumbnail/kestrine?server=127.0.0.1:1&folder=1", "required argument file is missing"},
        // Only servers the HTTP client watches are asked.
        {"/zub/thumbnail/kestrine?server=127.0.0.1:1&folder=1&file=2", "unknown server"},
        {"/zub/thumbnail/kestrine?server=localhost:80&folder=1&file=2", "unknown server"},
    };
    for (Case const& c : cases) {
        // Curl sets the URL in single quotes for the shell, so each & stays part of the query and
        // does not end the command.
        Answer const answer = Curl(c.request);
        EXPECT_EQ(answer.status, 400) << c.request;
        EXPECT_EQ(answer.Header("Content-Type"), "text/plain") << c.request;
        EXPECT_EQ(answer.body, std::string(c.text) + "\n") << c.request;
    }
    // The rows that failed in sending had parked a request. Its slot comes free when the
    // transaction is destroyed, perhaps after curl has the answer, so the count is polled.
    EXPECT_TRUE(testsupport::Eventually(
        [] { return ThumbnailService::WebThumbnailEngine::Get().pending().Parked() == 0; }, 5000, 10));
}

TEST_F(ThumbnailServiceTest, AFormPostIsReadLikeAQuery)
{
    // With -d curl sends a POST with a form body, and without -i it prints the body of the answer
    // alone.
    std::string const command =
        std::string("curl -s --max-time 20 -d 'server=a&msex=2&libid=1&libtype=10' ") + Base + "/zub/thumbnail";
    FILE* const pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256] = {};
    std::size_t const count = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    // Only libtype is wrong, and it is checked after the other three are found. This text thus
    // shows that all four arguments were read from the body; a lost one would be told as missing.
    EXPECT_EQ(std::string(buffer, count), "libtype must be 1-9\n");
}

} // namespace
