// The client's requests on the wire, captured on the loopback of the test's
// own network namespace and read by tshark's HTTP dissector.

#include "KestrineFixture.h"

#include "testsupport/system/TempDir.h"

#include <signal.h>

#include <set>
#include <sstream>

using namespace kestrinetest;
using KESTRINE::Msg_Enumeration_Request;
using KESTRINE::Msg_Thumbnail_Request;

namespace {

constexpr char const* TsharkPath = "/usr/bin/tshark";

using KestrineCaptureTest = KestrineStackFixture;

// An empty part at the end is dropped and an empty text gives no parts: "a,b," split at commas
// gives "a" and "b".
std::vector<std::string> Split(std::string const& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// A header line as tshark prints it, without its line end.
std::string HeaderLine(std::string line)
{
    // The line end can come as the four characters \r\n written out, or as the two control
    // characters themselves; either is cut.
    for (std::string const end : {"\\r\\n", "\r\n"})
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            line.erase(line.size() - end.size());
    return line;
}

// The client sends one request of each kind to the fake while tshark prints a line per request:
// method, URI and header lines. The headers that Qt adds are then set aside, and what remains must
// be the client's own.
TEST_F(KestrineCaptureTest, EachRequestIsAGetWhoseOnlyHeaderOfItsOwnIsConnectionClose)
{
    if (!InOwnNamespace())
        GTEST_SKIP() << "needs root and a network namespace of its own to capture in";
    if (::access(TsharkPath, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    ASSERT_TRUE(fake.AnswerStatus("/checkAlive", 200));
    ASSERT_TRUE(fake.AnswerStatus("/kesws/files.html", 200, "<MovieInfo folder=003 file=012 name=\"Clip\""));
    ASSERT_TRUE(fake.AnswerStatus("/kesws/Images/003_012.jpg", 200, "jpeg bytes"));

    // tshark dissects as it captures and hands each request on at once. The
    // fake's port is no port of HTTP's own: tshark is told to read it so.
    testsupport::TempDir dir;
    // tshark's messages go to a file, which tells when the capture has begun and explains a
    // failure.
    std::string const errors = dir / "tshark.err";
    std::string const port = std::to_string(fake.Port());
    // -l writes each line out at once, -f captures the fake's port alone, and -Y leaves out the
    // answers. The fields come in the order of the -e options, parted by tabs; a request's header
    // lines share the third field, joined by "~", so that one request stays one line.
    testsupport::ChildProgram tshark(TsharkPath, {{"-l",
                                                   "-i",
                                                   "lo",
                                                   "-f",
                                                   "tcp port " + port,
                                                   "-d",
                                                   "tcp.port==" + port + ",http",
                                                   "-Y",
                                                   "http.request",
                                                   "-T",
                                                   "fields",
                                                   "-E",
                                                   "separator=/t",
                                                   "-E",
                                                   "aggregator=~",
                                                   "-e",
                                                   "http.request.method",
                                                   "-e",
                                                   "http.request.uri",
                                                   "-e",
                                                   "http.request.line"},
                                                  {},
                                                  errors});
    // "Capturing on" comes before the capture runs, "Capture started" once it does.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return testsupport::TempDir::ReadFile(errors).find("Capture started") != std::string::npos; }, 20000, 20))
        << testsupport::TempDir::ReadFile(errors);

    // The client starts only now, since a request sent before the capture runs would be missing.
    // Its alive checks are a day apart by default here, so the new server's first check is the
    // only one in the count below.
    kestrine_stack& stack = MakeStack();
    stack.setEnabled(true);
    SetList({fake.Key()});
    ASSERT_TRUE(stack.sendMsg(fake.Key(), Msg_Enumeration_Request()));
    Msg_Thumbnail_Request thumbnail;
    // Folder 3 and file 12 make the name 003_012.jpg, which the fake was told to answer above.
    thumbnail.m_folder = 3;
    thumbnail.m_file = 12;
    ASSERT_TRUE(stack.sendMsg(fake.Key(), thumbnail));
    for (char const* path : {"/checkAlive", "/kesws/files.html", "/kesws/Images/003_012.jpg"})
        ASSERT_TRUE(AwaitResponses(fake, path, "none")) << path;
    // The kernel hands captured packets on in blocks, some time after they passed.
    EXPECT_TRUE(testsupport::Eventually([&] { return tshark.Lines().size() >= 3; }, 30000, 20))
        << testsupport::TempDir::ReadFile(errors);
    // On SIGINT tshark ends its capture and exits in the normal way. The lines are read again
    // after that, so that a fourth request printed late would still be counted.
    ASSERT_TRUE(tshark.Signal(SIGINT));
    EXPECT_EQ(tshark.AwaitExit(20s), 0) << testsupport::TempDir::ReadFile(errors);
    std::vector<testsupport::ChildProgram::Line> const lines = tshark.Lines();

    // What Qt adds to every request of its own accord.
    std::set<std::string> const qtHeaders{"Host", "Accept-Encoding", "Accept-Language", "User-Agent"};
    // A set, because the three requests may reach the wire in any order.
    std::set<std::string> paths;
    std::size_t requests = 0;
    for (auto const& line : lines) {
        SCOPED_TRACE(line.text);
        std::vector<std::string> const fields = Split(line.text, '\t');
        // Stops here if a field is missing, as the indexes below would otherwise run past the end.
        ASSERT_EQ(fields.size(), 3u);
        ++requests;
        EXPECT_EQ(fields[0], "GET");
        paths.insert(fields[1]);
        std::vector<std::string> own;
        for (std::string const& header : Split(fields[2], '~')) {
            std::string const text = HeaderLine(header);
            // Only the name before the colon is compared, since the values vary with the host and
            // the Qt in use. A line without a colon is compared whole and so counts as the
            // client's own.
            if (!qtHeaders.count(text.substr(0, text.find(':'))))
                own.push_back(text);
        }
        EXPECT_EQ(own, std::vector<std::string>{"Connection: Close"});
    }
    // Three requests over three different paths mean that each path was asked for exactly once;
    // neither check shows that alone.
    EXPECT_EQ(requests, 3u);
    EXPECT_EQ(paths, (std::set<std::string>{"/checkAlive", "/kesws/files.html", "/kesws/Images/003_012.jpg"}));
}

} // namespace
