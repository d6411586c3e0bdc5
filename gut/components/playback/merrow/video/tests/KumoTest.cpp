// The Kumo driver: crosspoints and labels as form posts, the status reads
// at the first tick after a patch and every 81 ticks, the status answers
// read back, and against a fake HTTP router, which tshark's HTTP dissector
// reads too, the same exchange with its replies let go.

#include "playback/merrow/video/kumo_engine.h"

#include "playback/merrow/video/kumo_thread.h"
#include "playback/merrow/video/tests/DriverTest.h"
#include "playback/merrow/video/tests/FakeRouter.h"
#include "playback/merrow/video/tests/VideoTestSupport.h"
#include "playback/merrow/video/video_manager.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ChildProgram.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/PeerProgram.h"
#include "testsupport/system/TempDir.h"

#include <QNetworkRequest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

using pb::Video::Kumo;
using pb::Video::KumoThread;
using videotest::FakeRouter;

constexpr std::uint16_t KumoInput = Kumo::InputFunc;

QString KumoId(char const* address, Lumadex::VideoId::Properties const& properties = {})
{
    return videotest::Identifier(Lumadex::VideoId::KumoEthernetStr, address, properties);
}

// A request a driver handed its thread: the method, the URL, the body.
struct Request {
    std::string method;
    std::string url;
    std::string body;
    std::string connection;
    // Equality takes in all four fields, so every comparison of requests also checks the
    // Connection header.
    bool operator==(Request const&) const = default;
};

// Lets a failed comparison print the requests in readable form.
std::ostream& operator<<(std::ostream& out, Request const& r)
{
    return out << r.method << " " << r.url << " [" << r.body << "] " << r.connection;
}

class KumoTest : public videotest::DriverTest {
protected:
    void TearDown() override
    {
        // Drivers before their thread, as they disconnect from it when destroyed. Port 80 is put
        // back on the shared thread for the tests that follow.
        m_drivers.clear();
        KumoThread::Instance().Finish();
        KumoThread::Instance().SetPort(80);
    }

    Kumo& Make(char const* address, Lumadex::VideoId::Properties const& properties = {})
    {
        m_drivers.push_back(std::make_unique<Kumo>(KumoId(address, properties)));
        Kumo& kumo = *m_drivers.back();
        // The slots below hold copies of this function, because it is local and the connections
        // live on with the driver. The lock lets a signal be recorded on one thread while the test
        // takes the record on another.
        auto record = [this](char const* method, QNetworkRequest const& request, QString const& body) {
            qor::checked_lock hold(m_mutex);
            m_requests.push_back(Request{method, request.url().toString().toStdString(), body.toStdString(),
                                         request.rawHeader("Connection").toStdString()});
        };
        // A direct connection records the request before the emitting call returns, so a test may
        // call Take() right after AddFixture or KeepTimeout.
        QObject::connect(
            &kumo, &Kumo::Post, &kumo,
            [record](QString const&, QNetworkRequest const& request, QString const& body) {
                record("POST", request, body);
            },
            Qt::DirectConnection);
        QObject::connect(
            &kumo, &Kumo::Get, &kumo,
            [record](QString const&, QNetworkRequest const& request) { record("GET", request, {}); },
            Qt::DirectConnection);
        return kumo;
    }
    Kumo& Stopped(Lumadex::VideoId::Properties const& properties = {}, char const* address = "127.0.0.1")
    {
        // The discarding function empties the record as well, so that the test starts with no
        // requests of a driver that is gone.
        return videotest::StoppedDriver(
            KumoThread::Instance(), [&]() -> Kumo& { return Make(address, properties); },
            [&] {
                m_drivers.pop_back();
                Take();
            });
    }
    // Swapping leaves the record empty: each call returns just what came since the one before.
    std::vector<Request> Take()
    {
        qor::checked_lock hold(m_mutex);
        std::vector<Request> taken;
        taken.swap(m_requests);
        return taken;
    }
    // `number` counts from 1 as the router does, while the "Offset" property counts from 0: Offset
    // 2 is asked for as Destination3.
    static Request Status(char const* address, unsigned int number)
    {
        return Request{"GET",
                       std::string("http://") + address +
                           "/options?action=get&configid=0&paramid=eParamID_XPT_Destination" + std::to_string(number) +
                           "_Status",
                       "", "keep-alive"};
    }
    static Request Set(char const* address, std::string const& body)
    {
        return Request{"POST", std::string("http://") + address + "/options", body, "keep-alive"};
    }
    // Calls the timer's slot directly, so 81 ticks pass without any waiting and at an exact count.
    void Tick(Kumo& kumo, int count)
    {
        for (int i = 0; i < count; ++i)
            kumo.KeepTimeout();
    }

    qor::checked_mutex m_mutex;
    std::vector<Request> m_requests GUT_GUARDED_BY(m_mutex);
    std::vector<std::unique_ptr<Kumo>> m_drivers;
};

TEST_F(KumoTest, AChangedSourceIsPostedOnceAndEveryDestinationIsReadEvery81Ticks)
{
    Kumo& kumo = Stopped();
    kumo.AddFixture(1, KumoId("127.0.0.1", {{"Offset", "2"}}));
    kumo.AddFixture(2, KumoId("127.0.0.1", {{"Offset", "0"}}));
    // Neither fixture has a label property, and a patch alone posts nothing; its status read waits
    // for a tick.
    EXPECT_TRUE(Take().empty()) << "no labels";
    Tick(kumo, 1);
    // Fixture 1 has Offset 2 and fixture 2 has Offset 0, so Destination3 before Destination1 shows
    // the order to be by fixture and not by output.
    EXPECT_EQ(Take(), (std::vector<Request>{Status("127.0.0.1", 3), Status("127.0.0.1", 1)}))
        << "the first tick after the patches";

    std::vector<PlayParam> third = videotest::ParamSet(1, {{KumoInput, 0}});
    kumo.Refresh(third);
    kumo.Refresh();
    EXPECT_TRUE(Take().empty());
    // This driver sends the current value, not the playback value that GVNative sends. The second
    // Refresh below finds 5 already posted and stays silent.
    third[0].m_totalVal = 5;
    kumo.Refresh();
    kumo.Refresh();
    EXPECT_EQ(Take(), std::vector<Request>{Set("127.0.0.1", "paramName=eParamID_XPT_Destination3_Status&newValue=5")});

    // 2,025 ms in 81 ticks is 25 ms a tick. The second round shows that the count starts over
    // after a read.
    for (int round = 0; round < 2; ++round) {
        Tick(kumo, 80);
        EXPECT_TRUE(Take().empty()) << round;
        Tick(kumo, 1);
        EXPECT_EQ(Take(), (std::vector<Request>{Status("127.0.0.1", 3), Status("127.0.0.1", 1)}))
            << "2,025 ms, in ascending fixture id, round " << round;
    }
}

TEST_F(KumoTest, LabelsArePostedAsFormFieldsWithoutControlCharacters)
{
    Kumo& kumo = Stopped();
    kumo.AddFixture(1, KumoId("127.0.0.1", {{"Offset", "0"}, {"OutputLabel", "a&b=c+d"}}));
    // The characters that have a meaning in a form are escaped: a bare "&" would begin another
    // field, and a bare "+" would be read as a blank. The second line is posted empty and not left
    // out.
    EXPECT_EQ(Take(), (std::vector<Request>{
                          Set("127.0.0.1", "paramName=eParamID_XPT_Destination1_Line_1&newValue=a%26b%3Dc%2Bd"),
                          Set("127.0.0.1", "paramName=eParamID_XPT_Destination1_Line_2&newValue="),
                      }));
    // The line end is dropped, the blank kept as %20 and the percent sign written as %25. Offset 4
    // is Source5 here, since "IntputLabel" names the source and not the destination.
    kumo.AddFixture(2, KumoId("127.0.0.1", {{"Offset", "4"}, {"IntputLabel", "Cam\r\n 2%"}}));
    EXPECT_EQ(Take(), (std::vector<Request>{
                          Set("127.0.0.1", "paramName=eParamID_XPT_Source5_Line_1&newValue=Cam%202%25"),
                          Set("127.0.0.1", "paramName=eParamID_XPT_Source5_Line_2&newValue="),
                      }));
}

TEST_F(KumoTest, PortsAndOffsetsComeFromTheIdentifier)
{
    struct Case {
        char const* outports;
        unsigned int ports;
    };
    // As with GVNative, a number other than 16 or 32, here 12, and an empty text both give 8.
    for (Case const c : {Case{"16", 16}, Case{"32", 32}, Case{"12", 8}, Case{"", 8}})
        EXPECT_EQ(Stopped({{"Outports", c.outports}}).Ports(), c.ports) << c.outports;
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Kumo creation at level 1, ports 32"), 1u);
    Kumo& kumo = Stopped();
    // The range check comes before the labels: Offset 8 is beyond the outputs 0 to 7, and the
    // label "x" is not posted either.
    EXPECT_EQ(kumo.AddFixture(1, KumoId("127.0.0.1", {{"Offset", "8"}, {"OutputLabel", "x"}})), 0);
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Kumo offset out of range for device max 8, 8"), 1u);
    Tick(kumo, 1);
    EXPECT_TRUE(Take().empty()) << "neither labels nor a status read";
    // Compared as a difference, so that a line logged earlier in the test does not count.
    std::size_t const finished = m_log->Count(Os::Log::Information, "Finish Kumo  engine");
    kumo.Finish();
    EXPECT_EQ(m_log->Count(Os::Log::Information, "Finish Kumo  engine"), finished + 1) << "two blanks before engine";
}

TEST_F(KumoTest, StatusAnswersReportTheirDestinationsSources)
{
    struct Case {
        char const* answer;
        std::vector<std::pair<unsigned int, unsigned int>> reports;
    };
    // The destination is reported counted from 0 and must lie in 1 to 32 in the text: 3 gives 2,
    // 32 gives 31, and 0 and 40 give nothing. A value that is no number still reports, as source
    // 0, and two values after one name give two reports. In the last case the string ends at its
    // zero byte, which leaves the name without a value.
    Case const cases[] = {
        {R"({"name":"eParamID_XPT_Destination3_Status","value":"7"})", {{2, 7}}},
        {R"({"name":"eParamID_XPT_Destination3_Status","paramid":"x","value":"7"})", {}},
        {R"({"name":"eParamID_XPT_Destination40_Status","value":"7"})", {}},
        {R"({"name":"eParamID_XPT_Destination0_Status","value":"7"})", {}},
        {R"({"name":"eParamID_XPT_Destinationx_Status","value":"7"})", {}},
        {R"({"value":"7"})", {}},
        {R"({"name":"eParamID_XPT_Destination1_Status","value":"abc"})", {{0, 0}}},
        {R"({"name":"eParamID_XPT_Destination32_Status","value":"12","value":"13"})", {{31, 12}, {31, 13}}},
        {"{\"name\":\"eParamID_XPT_Destination2_Status\"\0,\"value\":\"1\"}", {}},
    };
    for (Case const& c : cases) {
        std::vector<std::pair<unsigned int, unsigned int>> reports;
        // The parser is called without a driver or a thread; its findings come back through the
        // callback, in the order of the text.
        Kumo::ParseStatus(c.answer, "10.9.9.1", [&](unsigned int d, unsigned int s) { reports.emplace_back(d, s); });
        EXPECT_EQ(reports, c.reports) << c.answer;
    }
    // 39 is Destination40 counted from 0.
    EXPECT_EQ(m_log->Count(Os::Log::Error, "Kumo ReadReply() from 10.9.9.1, offset invalid39"), 1u);
}

TEST_F(KumoTest, TwoRoutersKeepTheirOwnRecordsAndTimers)
{
    Kumo& one = Stopped();
    // The second driver is added beside the first, whose reference stays valid because the vector
    // holds pointers.
    Kumo& other = Stopped({}, "127.0.0.2");
    one.AddFixture(1, KumoId("127.0.0.1"));
    // The first tick does the read due after the patch, so 39 ticks of the next period have passed
    // at the end.
    Tick(one, 40);
    other.AddFixture(2, KumoId("127.0.0.2"));
    Tick(other, 1);
    // Drops the reads of both first ticks, so that the next Take() holds just the posts.
    Take();
    // Both routers get source 2 on the same output. If they shared a record, the second post would
    // be held back as already sent.
    std::vector<PlayParam> a = videotest::ParamSet(1, {{KumoInput, 2}});
    std::vector<PlayParam> b = videotest::ParamSet(2, {{KumoInput, 2}});
    one.Refresh(a);
    other.Refresh(b);
    one.Refresh();
    other.Refresh();
    EXPECT_EQ(Take(), (std::vector<Request>{
                          Set("127.0.0.1", "paramName=eParamID_XPT_Destination1_Status&newValue=2"),
                          Set("127.0.0.2", "paramName=eParamID_XPT_Destination1_Status&newValue=2"),
                      }));
    // 40 + 42 = 82 ticks: the read at tick 1 and the next one 81 later. The other router's ticks
    // in between have not moved this count.
    Tick(one, 42);
    EXPECT_EQ(Take(), std::vector<Request>{Status("127.0.0.1", 1)});
    // The other router's first read was at its single tick, so its next is due after 81 of its
    // own.
    Tick(other, 81);
    EXPECT_EQ(Take(), std::vector<Request>{Status("127.0.0.2", 1)});
}

class KumoRouterTest : public KumoTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first so that Qt's core is there before anything else runs. These
        // tests use the fixed port 80 and a fixed address, hence the separate network namespace;
        // where it cannot be entered they are skipped, not failed.
        KumoTest::SetUp();
        if (std::string const error = videotest::EnterRouterNamespace(); !error.empty())
            GTEST_SKIP() << "needs a network namespace of its own: " << error;
    }
    void TearDown() override
    {
        // Clean comes first, while the thread that the manager's engines are connected to has not
        // yet been finished by the base class.
        pb::Video::Manager::Get().Clean();
        KumoTest::TearDown();
    }
};

TEST_F(KumoRouterTest, AFakeRouterTakesThePostsAndItsStatusComesBackWithTheRepliesLetGo)
{
    FakeRouter router("kumo", videotest::RouterAddress, 80);
    ASSERT_TRUE(router.Started());
    // Destination 1 starts on source 4 and destination 3 on source 6, values that the test has not
    // commanded, so a report of them can come from nowhere but the router.
    ASSERT_TRUE(router.Command("ROUTES 1:4 3:6"));
    pb::Video::Manager& manager = pb::Video::Manager::Get();
    // These sets belong to devices of the engine core, which is how the router's reports find
    // them; a set from ParamSet alone would not be reached. `third` is fixture 2, named after its
    // destination 3.
    std::vector<PlayParam>& first = Device(1, {{KumoInput, 0}});
    std::vector<PlayParam>& third = Device(2, {{KumoInput, 0}});

    // The patch that makes the engine waits for no tick of the thread.
    auto const before = videotest::Clock::now();
    ASSERT_TRUE(manager.AddSource(1, KumoId(videotest::RouterAddress, {{"Offset", "0"}})));
    EXPECT_LT(videotest::Clock::now() - before, std::chrono::milliseconds(100));
    pb::Video::Engine* const engine = manager.GetSource(1);
    ASSERT_NE(engine, nullptr);
    engine->Refresh(first);
    std::string const status1 = "GET /options?action=get&configid=0&paramid=eParamID_XPT_Destination1_Status";
    auto seen = [&](std::string const& request) {
        std::vector<std::string> const requests = router.Requests();
        return std::count(requests.begin(), requests.end(), request);
    };
    ASSERT_TRUE(videotest::WaitFor([&] { return seen(status1) >= 1; })) << "at the first tick after the patch";
    // The frame is driven from within the wait, as no other loop calls Refresh in this test.
    ASSERT_TRUE(videotest::WaitFor([&] {
        manager.Refresh();
        return first[0].Config().m_externalVal == 4;
    }));
    EXPECT_TRUE(first[0].Config().m_external) << "the router holds another source than commanded";

    // The engine's router is served now: the labels arrive as written.
    ASSERT_TRUE(manager.AddSource(
        2, KumoId(videotest::RouterAddress, {{"Offset", "2"}, {"OutputLabel", "a&b=c+d"}, {"IntputLabel", "In 3"}})));
    // The set is made known with its value 0 first; the 5 is then a change that the next frame
    // posts.
    engine->Refresh(third);
    third[0].m_totalVal = 5;
    manager.Refresh();
    using Form = std::pair<std::string, std::string>;
    std::vector<Form> const expected{{"eParamID_XPT_Destination3_Line_1", "a&b=c+d"},
                                     {"eParamID_XPT_Destination3_Line_2", ""},
                                     {"eParamID_XPT_Source3_Line_1", "In 3"},
                                     {"eParamID_XPT_Source3_Line_2", ""},
                                     {"eParamID_XPT_Destination3_Status", "5"}};
    // Two labels of two lines each and one crosspoint make the five forms.
    ASSERT_TRUE(videotest::WaitFor([&] { return router.Forms().size() >= expected.size(); }));
    // The manager sends a tick's requests on parallel connections: they
    // arrive in any order.
    std::vector<Form> forms = router.Forms();
    std::sort(forms.begin(), forms.end());
    std::vector<Form> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(forms, sorted);
    EXPECT_EQ(seen("POST /options keep-alive"), 5);
    // The router answered source 6 for destination 3 until the post; 5 shows that the post took
    // effect there and was read back. It equals the commanded value, so the parameter does not
    // count as external.
    ASSERT_TRUE(videotest::WaitFor([&] {
        manager.Refresh();
        return third[0].Config().m_externalVal == 5;
    })) << "the status read after the patch sees the post";
    EXPECT_FALSE(third[0].Config().m_external);

    // Polls by the thousand leave no reply behind.
    auto& thread = KumoThread::Instance();
    std::size_t const polled = router.Requests().size();
    // Each patch brings a status read of its own, so 100 rounds of 10 give 1,000 reads without
    // waiting for the period.
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < 10; ++i)
            engine->AddFixture(3, KumoId(videotest::RouterAddress, {{"Offset", "5"}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The requests must have arrived before the held replies are counted, or the count could be
    // zero merely because nothing had been sent yet.
    ASSERT_TRUE(
        videotest::WaitFor([&] { return router.Requests().size() >= polled + 1000; }, std::chrono::seconds(30)));
    EXPECT_TRUE(videotest::WaitFor([&] { return thread.RepliesHeld() == 0; }))
        << thread.RepliesHeld() << " replies held";

    // A router that refuses is logged once.
    ASSERT_TRUE(router.Command("STATUS 500"));
    engine->AddFixture(3, KumoId(videotest::RouterAddress, {{"Offset", "5"}}));
    engine->AddFixture(3, KumoId(videotest::RouterAddress, {{"Offset", "5"}}));
    std::size_t const refused = router.Requests().size();
    ASSERT_TRUE(videotest::WaitFor([&] { return router.Requests().size() >= refused + 2; }));
    auto warnings = [&] {
        std::size_t count = 0;
        // Adds 1 for a text that starts with the prefix and 0 otherwise; whatever follows the
        // status in the line does not matter.
        for (std::string const& text : m_log->Texts())
            count += text.rfind("Kumo reply from 10.9.9.1: status 500", 0) == 0;
        return count;
    };
    ASSERT_TRUE(videotest::WaitFor([&] { return warnings() == 1; }));
    engine->AddFixture(3, KumoId(videotest::RouterAddress, {{"Offset", "5"}}));
    ASSERT_TRUE(videotest::WaitFor([&] { return router.Requests().size() >= refused + 3; }));
    // The router sees a request before the driver has its reply, so a second warning is given 100
    // ms to appear before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(warnings(), 1u);
}

TEST_F(KumoRouterTest, TheRouterSeesEveryDestinationReadEvery2025Ms)
{
    FakeRouter router("kumo", videotest::RouterAddress, 80);
    ASSERT_TRUE(router.Started());
    ASSERT_TRUE(pb::Video::Manager::Get().AddSource(1, KumoId(videotest::RouterAddress, {{"Offset", "6"}})));
    std::string const status = "GET /options?action=get&configid=0&paramid=eParamID_XPT_Destination7_Status";
    // Three reads give two intervals and need a little over 4 s, well within the bound of 10 s.
    ASSERT_TRUE(videotest::WaitFor([&] { return router.RequestTimes(status).size() >= 3; }, std::chrono::seconds(10)));
    std::vector<long long> const times = router.RequestTimes(status);
    for (std::size_t i = 1; i < 3; ++i) {
        // The lower bound is one tick of 25 ms below the period of 2,025 ms.
        EXPECT_GE(times[i] - times[i - 1], 2000) << i;
        // Ticks a loaded machine delays make the period late, never early:
        // the bound only tells a period of its own from one tick or two.
        EXPECT_LE(times[i] - times[i - 1], 3000) << i;
    }
}

TEST_F(KumoRouterTest, TsharksHttpDissectorReadsThePostAndTheStatusRead)
{
    if (::access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "needs Debian's tshark (scripts/install-deps installs it)";
    testsupport::TempDir dir;
    std::string const capture = dir / "kumo.pcapng";
    FakeRouter router("kumo", videotest::RouterAddress, 80);
    ASSERT_TRUE(router.Started());
    {
        // The dumper lives in a block of its own, so the capture is ended and complete before it
        // is read below. Its error output goes to a file because the test waits for a message in
        // it.
        testsupport::ChildProgram dumper("/usr/bin/tshark",
                                         {{"-i", "lo", "-f", "tcp port 80", "-w", capture}, {}, dir / "tshark.err"});
        ASSERT_EQ(dumper.StartError(), "");
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                return testsupport::TempDir::ReadFile(dir / "tshark.err").find("Capturing on") != std::string::npos;
            },
            20000));
        // The capture may start a moment after it says so: connections to
        // the router probe until one is on file.
        std::size_t const empty = testsupport::TempDir::ReadFile(capture).size();
        // A capture file without packets already has some size, so growth beyond it is the sign
        // that a packet was stored. The connections carry no HTTP request, which leaves the count
        // of requests below at zero.
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(80);
                ::inet_pton(AF_INET, videotest::RouterAddress, &to.sin_addr);
                ::connect(fd, reinterpret_cast<sockaddr const*>(&to), sizeof to);
                ::close(fd);
                return testsupport::TempDir::ReadFile(capture).size() > empty;
            },
            20000, 100));
        pb::Video::Manager& manager = pb::Video::Manager::Get();
        ASSERT_TRUE(manager.AddSource(1, KumoId(videotest::RouterAddress, {{"Offset", "0"}})));
        // The single status read must be in before the second patch, so that the count of 4 below
        // is made up as expected.
        ASSERT_TRUE(videotest::WaitFor([&] { return router.Requests().size() == 1; }));
        ASSERT_TRUE(manager.AddSource(2, KumoId(videotest::RouterAddress, {{"Offset", "1"}, {"OutputLabel", "a&b"}})));
        // The one read so far, two label lines and the second fixture's status read.
        ASSERT_TRUE(videotest::WaitFor([&] { return router.Requests().size() >= 4; }));
        // What reached the capture before the stop is written out.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // On an interrupt tshark ends the capture, completes the file and exits with 0, which a
        // harder signal would not allow.
        dumper.Signal(SIGINT);
        EXPECT_EQ(dumper.AwaitExit(std::chrono::seconds(20)), 0);
    }
    std::string output;
    // The filter keeps requests and drops replies, and the four chosen fields are printed with "|"
    // between them. A field with several values lists them with commas.
    EXPECT_EQ(testsupport::RunPeerProgram("/usr/bin/tshark",
                                          {"-r", capture, "-Y", "http.request", "-T", "fields", "-E", "separator=|",
                                           "-e", "http.request.method", "-e", "http.request.uri", "-e",
                                           "http.connection", "-e", "urlencoded-form.value"},
                                          output),
              0)
        << output;
    EXPECT_NE(output.find("GET|/options?action=get&configid=0&paramid=eParamID_XPT_Destination1_Status|keep-alive"),
              std::string::npos)
        << output;
    // Both form values stand in the last field, the parameter's name and the label. tshark shows
    // the label decoded as "a&b", which proves that the "&" was sent escaped and did not split the
    // field.
    EXPECT_NE(output.find("POST|/options|keep-alive|eParamID_XPT_Destination2_Line_1,a&b"), std::string::npos)
        << output;
}

} // namespace
