// The console keys through the remote's engine: what reaches system object
// 1 through the real local message queue, the answers, the master numbers,
// and a page of another site refused.

#include "web/webZub/keys/webrequest_key.h"
#include "web/webZub/tests/RemoteRig.h"

#include <gtest/gtest.h>

namespace {

using webzubtest::Posted;
using webzubtest::StatusOf;

// Short names keep the tables below readable. The static_assert ties them to the console's message
// ids, so a renumbering there stops the build instead of making each comparison fail at run time.
constexpr std::uint32_t On = 93;
constexpr std::uint32_t Off = 94;
static_assert(Gut::MID_PROCESS_OSC_HARDWARE_ON == On && Gut::MID_PROCESS_OSC_HARDWARE_OFF == Off);

class KeyRequestTest : public webzubtest::RemoteRig {};

// The cases share one engine and one queue. Received() takes out what it returns, so each case
// sees only its own messages and a refused request must leave the queue empty.
TEST_F(KeyRequestTest, EachRequestPostsItsKeyAndMasterAndAnswers)
{
    struct Case {
        char const* target;
        int status;
        char const* body;
        // Each message is the on or off id, the key's id and the master's id. Without a key
        // parameter a request presses and releases, hence On then Off; key=dn gives On alone and
        // key=up gives Off alone. 0xFFFF stands where the key carries no master: mainchoose posts
        // the same key 70 as choose, told apart only by that value. The value 4294967299 is 2^32 +
        // 3, so a reader that wrapped at 32 bits would take it for master 3.
        std::vector<Posted> posted;
    } const cases[] = {
        {"/zub/hardware/go?master=3", 204, "", {{On, 71, 0x1004}, {Off, 71, 0x1004}}},
        {"/zub/hardware/enter?key=dn", 204, "", {{On, 18, 0xFFFF}}},
        {"/zub/hardware/enter?key=up", 204, "", {{Off, 18, 0xFFFF}}},
        {"/zub/hardware/enter?key=DN", 400, "up/dn not sent on request\n", {}},
        {"/zub/hardware/enter?key=down", 400, "up/dn not sent on request\n", {}},
        {"/zub/hardware/go", 400, "master not on request\n", {}},
        {"/zub/hardware/go?key=dn", 400, "master not on request\n", {}},
        {"/zub/hardware/choose?master=1", 204, "", {{On, 70, 0x1002}, {Off, 70, 0x1002}}},
        {"/zub/hardware/mainchoose", 204, "", {{On, 70, 0xFFFF}, {Off, 70, 0xFFFF}}},
        // A single key takes no master, whatever the request says.
        {"/zub/hardware/h12?master=5&key=dn", 204, "", {{On, 154, 0xFFFF}}},
        {"/zub/hardware/flash?master=150&key=up", 204, "", {{Off, 74, 0xF00B}}},
        {"/zub/hardware/pause?master=151", 400, "master must be 1-150\n", {}},
        {"/zub/hardware/goback?master=x", 400, "master must be a number\n", {}},
        {"/zub/hardware/goback?master=-1", 400, "master must be a number\n", {}},
        {"/zub/hardware/goback?master=4294967299", 400, "master must be 1-150\n", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.target);
        std::string const answer = Get(c.target);
        EXPECT_EQ(StatusOf(answer), c.status);
        EXPECT_EQ(skarntest::BodyOf(answer), c.body);
        // rfind with position 0 matches only at the start, so this is a prefix test. It holds for
        // refusals as well as for 204 answers.
        EXPECT_EQ(webzubtest::HeaderOf(answer, "X-Powered-By").rfind("Zub4 ", 0), 0u) << answer;
        EXPECT_EQ(Received(), c.posted);
    }
}

// The engine has to read the form body as it reads a query. Master 12 is the second slot of the
// second surface, 0x2003, and key=dn leaves out the release.
TEST_F(KeyRequestTest, AFormPostPressesTheKeyAsAQueryDoes)
{
    std::string const answer =
        Ask("POST", "/zub/hardware/go", "Content-Type: application/x-www-form-urlencoded\r\n", "master=12&key=dn");
    EXPECT_EQ(StatusOf(answer), 204);
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 71, 0x2003}}));
}

// Calls the parser and the id mapping directly, without HTTP. For 1 to 150 the top hex digit is (n
// - 1) / 10 + 1 and the lowest is (n - 1) % 10 + 2: for 150 that is 15 and 11, so 0xF00B. Master 0
// falls outside this rule and takes 0x100C, just after master 10.
TEST_F(KeyRequestTest, MasterNumbersNameTheirSurfaceAndSlot)
{
    struct Case {
        char const* text;
        char const* refused;
        // Not compared for a refused text, so those rows carry 0. "0011" has to be read as decimal
        // 11, giving 0x2002; read as octal it would be 9. "3x" and " 3" show that the whole text
        // must be digits, with no space skipped.
        unsigned int id;
    } const cases[] = {
        {"0", nullptr, 0x100C},
        {"1", nullptr, 0x1002},
        {"10", nullptr, 0x100B},
        {"11", nullptr, 0x2002},
        {"0011", nullptr, 0x2002},
        {"150", nullptr, 0xF00B},
        {"151", "master must be 1-150", 0},
        {"1000", "master must be 1-150", 0},
        {"x", "master must be a number", 0},
        {"3x", "master must be a number", 0},
        {"", "master must be a number", 0},
        {" 3", "master must be a number", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int master = 0;
        // Returns null when the text is accepted and writes the number to master, else returns the
        // reason. MasterId is therefore asked only after a null.
        char const* const refused = webRequest_Key_Base::ReadMaster(c.text, master);
        EXPECT_STREQ(refused, c.refused);
        if (!refused) {
            EXPECT_EQ(webRequest_Key_Base::MasterId(master), c.id);
        }
    }
}

// Looks the handlers up by path without sending a request. Id 0 belongs to a real key, ZERO, so an
// id of 0 cannot be used to mean that no key was found.
TEST_F(KeyRequestTest, TheKeysAreRegisteredOnTheRemotesEngineWithTheirIds)
{
    struct Case {
        char const* word;
        int id;
        char const* name;
    } const cases[] = {{"choose", 70, "CHOOSE"}, {"goback", 73, "GO BACK"},
                       {"live", 43, "LIVE"},     {"zero", 0, "ZERO"},
                       {"h1", 143, "H1"},        {"dbo", 77, "DEAD BLACK OUT TOGGLE"},
                       {"wex", 23, "WEX"},       {"iwheeldown", 60, "INTENSITY DN"},
                       {"maingo", 62, "MAIN GO"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.word);
        void* context = nullptr;
        std::string const path = std::string("/zub/hardware/") + c.word;
        webRequest_Base* const handler = webRequest_Base::getHandler(path.c_str(), &context, webZub::EngineName);
        // This has to be fatal: the context is cast below without a check, and it points to a key
        // entry only when the handler is the key handler.
        ASSERT_NE(dynamic_cast<webRequest_Key_Base*>(handler), nullptr);
        auto const* key = static_cast<webKeyEntry const*>(context);
        EXPECT_EQ(key->first, c.id);
        EXPECT_EQ(key->second, c.name);
    }
    void* context = nullptr;
    // Paths are case-sensitive. The cast gives null both when no handler is found and when a
    // handler of another class answers, so either outcome passes.
    EXPECT_EQ(dynamic_cast<webRequest_Key_Base*>(
                  webRequest_Base::getHandler("/zub/hardware/GO", &context, webZub::EngineName)),
              nullptr);
}

TEST_F(KeyRequestTest, KeysReadTogetherReachTheConsoleInTheirOrderByTheTimeOfTheirAnswers)
{
    // Pipelined on one connection, so that the engine reads them in one go.
    skarntest::RawPeer peer(m_engine.Port());
    ASSERT_TRUE(peer.Connected());
    std::string requests;
    for (char const* target : {"/zub/hardware/go?master=1", "/zub/hardware/enter?key=dn", "/zub/hardware/enter?key=DN",
                               "/zub/hardware/enter?key=up", "/zub/hardware/go?master=2"})
        requests += std::string("GET ") + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
    ASSERT_TRUE(peer.Send(requests));
    // The moment an answer is read, its key and those before it wait in the
    // console's queue: read without waiting.
    std::string const first = peer.Read(5000, "\r\n\r\n");
    // A 204 has no body, so the blank line after its headers ends the whole answer.
    ASSERT_EQ(StatusOf(first), 204) << first;
    std::vector<Posted> received = Received(0);
    // At least two, not exactly two, since keys of the later requests may already be queued. It is
    // fatal because the next lines index the first two.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0], (Posted{On, 71, 0x1002}));
    EXPECT_EQ(received[1], (Posted{Off, 71, 0x1002}));
    std::string answers = first;
    // Waits up to 100 times 50 ms for all five answers. The assignment relies on Read returning
    // everything received on the connection so far, the first answer included; otherwise the count
    // of four 204s below could not be reached.
    for (int i = 0; i < 100 && skarntest::Count(answers, "HTTP/1.1 ") < 5; ++i)
        answers = peer.Read(50);
    EXPECT_EQ(skarntest::Count(answers, "HTTP/1.1 204 "), 4u) << answers;
    EXPECT_EQ(skarntest::Count(answers, "up/dn not sent on request\n"), 1u) << answers;
    for (Posted const& more : Received(0))
        received.push_back(more);
    // Joins both drains of the queue. The five requests give 2 + 1 + 0 + 1 + 2 messages: the
    // refused DN in the middle posts nothing and does not hold up those behind it.
    EXPECT_EQ(received, (std::vector<Posted>{{On, 71, 0x1002},
                                             {Off, 71, 0x1002},
                                             {On, 18, 0xFFFF},
                                             {Off, 18, 0xFFFF},
                                             {On, 71, 0x1003},
                                             {Off, 71, 0x1003}}));
}

TEST_F(KeyRequestTest, AKeyWhoseConnectionWentBeforeItsAnswerStillReachesTheConsole)
{
    {
        skarntest::RawPeer peer(m_engine.Port());
        ASSERT_TRUE(peer.Connected());
        ASSERT_TRUE(peer.Send("GET /zub/hardware/go?master=7 HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n"));
    }
    // The peer's scope has closed the connection with the answer unread, yet both messages have to
    // arrive.
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 71, 0x1008}, {Off, 71, 0x1008}}));
    // A request the engine cannot read shuts the connection, its earlier requests unanswered.
    skarntest::RawPeer peer(m_engine.Port());
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Send("GET /zub/hardware/go?master=8 HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n\x01\r\n\r\n"));
    std::string const answer = peer.Read(5000);
    EXPECT_EQ(StatusOf(answer), 400) << answer;
    // The single answer is the 400 for the unreadable bytes. The request for master 8 gets no 204,
    // although its key is posted, as the next check shows.
    EXPECT_EQ(skarntest::Count(answer, "HTTP/1.1 "), 1u) << answer;
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 71, 0x1009}, {Off, 71, 0x1009}}));
    // The engine goes on answering.
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live")), 204);
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 43, 0xFFFF}, {Off, 43, 0xFFFF}}));
}

TEST_F(KeyRequestTest, APageOfAnotherSitePressesNothing)
{
    std::string const foreign = Get("/zub/hardware/go?master=1", "Origin: http://evil.example\r\n");
    EXPECT_EQ(StatusOf(foreign), 400);
    EXPECT_EQ(skarntest::BodyOf(foreign), "origin not allowed\n");
    // A page the remote served itself names the remote's own origin.
    std::string const own = Get("/zub/hardware/go?master=1", "Origin: http://" + Host() + "\r\n");
    EXPECT_EQ(StatusOf(own), 204);
    // Also proves that the foreign request posted nothing, since its messages would stand in front
    // of these two.
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 71, 0x1002}, {Off, 71, 0x1002}}));
    // A sandboxed or local page tells "null".
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live", "Origin: null\r\n")), 400);
    // An image of another site's page sends no Origin, but its fetch metadata tell.
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live", "Sec-Fetch-Site: cross-site\r\n")), 400);
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live", "Sec-Fetch-Site: same-site\r\n")), 400);
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live", "Sec-Fetch-Site: same-origin\r\n")), 204);
    EXPECT_EQ(StatusOf(Get("/zub/hardware/live", "Sec-Fetch-Site: none\r\n")), 204);
    // Of the five requests since the last check only same-origin and none were accepted, so
    // exactly two presses of LIVE arrive. Even same-site is refused, because another host of the
    // same site is not the remote's own origin.
    EXPECT_EQ(Received(),
              (std::vector<Posted>{{On, 43, 0xFFFF}, {Off, 43, 0xFFFF}, {On, 43, 0xFFFF}, {Off, 43, 0xFFFF}}));
}

TEST_F(KeyRequestTest, WithThePinRequiredAKeyTakesOnlyAPostOfASession)
{
    webZub::RemoteAccess& access = webZub::RemoteAccess::Get();
    access.SetPinRequired(true);
    std::string const session = access.OpenSession().toStdString();
    // Only the part before the first semicolon is sent back, as a browser returns a cookie without
    // its attributes. The unrelated cookie in front makes the engine search the header instead of
    // reading just its first entry.
    std::string const cookie = "Cookie: other=1; " + session.substr(0, session.find(';')) + "\r\n";
    struct Case {
        char const* method;
        // The second case has the right cookie name with a value that no session was opened for.
        // The third has a real session but uses GET, so it is refused for its method and not for
        // the PIN.
        std::string headers;
        int status;
        char const* body;
    } const cases[] = {
        {"POST", "", 400, "PIN required\n"},
        {"POST", "Cookie: ZubSession=0123456789abcdef0123456789abcdef\r\n", 400, "PIN required\n"},
        {"GET", cookie, 400, "POST required\n"},
        {"POST", cookie, 204, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.headers);
        std::string const answer = Ask(c.method, "/zub/hardware/live?key=dn", c.headers);
        EXPECT_EQ(StatusOf(answer), c.status);
        EXPECT_EQ(skarntest::BodyOf(answer), c.body);
    }
    // One message for four requests: only the POST with the session pressed the key.
    EXPECT_EQ(Received(), (std::vector<Posted>{{On, 43, 0xFFFF}}));
}

} // namespace
