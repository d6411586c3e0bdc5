/*
 * Drives the client's table of servers and watches it through signals, log lines and getServers.
 * SetList hands over the complete list: a new server is added and checked at once, one no longer
 * named is removed. The end of a check moves its server up or down, and Tick starts the next round
 * for servers with no check still out. A test therefore sets the fake's answer before SetList or
 * Tick, and waits for a check to end before it ticks again or counts requests. Key parsing, error
 * names and the shared client's thread are checked at the end.
 */
#include "KestrineFixture.h"

#include <QThread>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

using namespace kestrinetest;
using KESTRINE::Msg_Enumeration_Request;
using KESTRINE::Msg_ServerList;
using KESTRINE::Msg_Thumbnail_Request;

namespace {

constexpr char const* AlivePath = "/checkAlive";

using KestrineStackTest = KestrineStackFixture;

// Gives the events in the form in which Signals() records them, so that whole lists compare in
// order, with nothing extra and nothing missing.
std::vector<std::string> Expect(std::initializer_list<QString> events)
{
    std::vector<std::string> out;
    for (QString const& e : events)
        out.push_back(e.toStdString());
    return out;
}

// How a fake answers the alive check.
enum class Answer {
    Ok,
    // Needs no set-up: a fake answers 404 for a path it was given no answer for.
    NotFound,
    ServerError,
    Redirect,
    // The key names a port that refuses connections. A fake is started for this case as well, but
    // is not listed.
    Refused,
    // The request is taken and never answered, so only the client's own time-out ends the check.
    Silent,
    Closes
};

// The error is the text the client logs for the response, and does not decide reachability by
// itself: 404 and 500 are logged as errors and yet count as up, because a server that sends a
// status is there.
struct ReachCase {
    char const* name;
    Answer answer;
    bool up;
    char const* error;
};

TEST_F(KestrineStackTest, AnyHttpStatusMeansUpAndEveryOtherEndMeansDown)
{
    // clang-format off
    ReachCase const cases[] = {
        {"200",              Answer::Ok,          true,  "none"},
        {"404",              Answer::NotFound,    true,  "ContentNotFoundError"},
        {"500",              Answer::ServerError, true,  "QNetworkReply code=401"},
        {"302 elsewhere",    Answer::Redirect,    true,  "none"},
        {"refused",          Answer::Refused,     false, "ConnectionRefusedError"},
        {"silent",           Answer::Silent,      false, "QNetworkReply code=5"},
        {"closed unanswered", Answer::Closes,     false, "RemoteHostClosedError"},
    };
    // clang-format on
    // The silent server is given up after this long without a byte.
    int const transferMs = 1500;
    kestrine_stack& stack = MakeStack(HandTiming(transferMs));
    stack.setEnabled(true);
    // Where the redirect points: it must never be asked.
    QTcpServer elsewhere;
    // Port 0 lets the system choose a free one. It must be listening before the cases are set up,
    // since the redirect's Location carries its port.
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));

    // Kept until the end of the test: a fake destroyed inside the loop would stop serving before
    // its check came, and its case would fail as refused.
    std::vector<std::unique_ptr<FakeKestrine>> fakes;
    std::vector<QString> keys;
    for (ReachCase const& c : cases) {
        auto fake = std::make_unique<FakeKestrine>();
        ASSERT_TRUE(fake->Started());
        switch (c.answer) {
        case Answer::Ok:
            ASSERT_TRUE(fake->AnswerStatus(AlivePath, 200, "alive"));
            break;
        case Answer::NotFound:
            break;
        case Answer::ServerError:
            ASSERT_TRUE(fake->AnswerStatus(AlivePath, 500));
            break;
        case Answer::Redirect:
            ASSERT_TRUE(fake->AnswerStatus(
                AlivePath, 302, {},
                {{"Location", QStringLiteral("http://127.0.0.1:%1/checkAlive").arg(elsewhere.serverPort())}}));
            break;
        case Answer::Refused:
            break;
        case Answer::Silent:
            ASSERT_TRUE(fake->AnswerWith(AlivePath, "silent"));
            break;
        case Answer::Closes:
            ASSERT_TRUE(fake->AnswerWith(AlivePath, "close"));
            break;
        }
        // One key and one fake are added for every case, even where the fake goes unused, so that
        // keys[i] belongs to cases[i] in the loops below.
        keys.push_back(c.answer == Answer::Refused ? QStringLiteral("127.0.0.1:%1").arg(RefusingPort()) : fake->Key());
        fakes.push_back(std::move(fake));
    }
    SetList(keys);

    std::vector<QString> up;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        QString const url = QStringLiteral("http://") + keys[i] + AlivePath;
        EXPECT_TRUE(AwaitLine(Os::Log::Debug, Response(url, cases[i].error)));
        if (cases[i].up)
            up.push_back(keys[i]);
    }
    // getServers gives its keys sorted as text, not by number: port 10000 comes before port 9000.
    std::sort(up.begin(), up.end());
    EXPECT_EQ(Stack().getServers(), QList<QString>(up.begin(), up.end()));
    // The checks run side by side and end in no fixed order, so the events are sorted before they
    // are compared.
    std::vector<std::string> events = Signals().Events();
    std::sort(events.begin(), events.end());
    std::vector<std::string> expected;
    for (QString const& key : up)
        expected.push_back("up " + key.toStdString());
    EXPECT_EQ(events, expected);
    // The redirect's check has ended by now, so a followed redirect would already have connected
    // or would do so within these 200 ms.
    EXPECT_FALSE(elsewhere.waitForNewConnection(200));

    // The next tick checks every server again, the one that hung included.
    Tick();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // One request came from the list and one from the tick. They are counted by URL and not by
        // asking the fakes, as no fake sees the requests to the refused port.
        EXPECT_EQ(CountRequests(QStringLiteral("http://") + keys[i] + AlivePath), 2u);
    }
}

enum class Reply {
    Ok,
    // The connection is closed without an answer, which ends the check at once.
    Gone,
    // The request is held, and the check stays out until the client's time-out.
    Hung
};

// One row of the table: how two checks in turn end, and what must come of it. A signal is due only
// on a change, so a server that answers twice gives a single "up", and one that was never up gives
// no "down".
struct StateCase {
    char const* name;
    Reply first;
    // After the first check has ended (or, when it hangs, while it is out).
    Reply second;
    std::vector<char const*> emitted;
    // Checks sent in all: 2 where the tick starts a second one, 1 where the first is still out at
    // the tick.
    std::size_t requests;
};

TEST_F(KestrineStackTest, AliveChecksMoveServersAsTheStateTableSays)
{
    // clang-format off
    StateCase const cases[] = {
        {"up, tick, answered",           Reply::Ok,   Reply::Ok,   {"up"},         2},
        {"up, tick, closed",             Reply::Ok,   Reply::Gone, {"up", "down"}, 2},
        {"up, tick, hung",               Reply::Ok,   Reply::Hung, {"up", "down"}, 2},
        {"down, tick, answered",         Reply::Gone, Reply::Ok,   {"up"},         2},
        {"down, tick, closed",           Reply::Gone, Reply::Gone, {},             2},
        {"down checking, tick",          Reply::Hung, Reply::Ok,   {},             1},
    };
    // clang-format on
    // A check that hangs from the start must outlast the set-up of the tick
    // on a loaded machine; the others end as soon as they can.
    int const transferMs = 1500;
    int const hungFirstMs = 6000;
    for (StateCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each row, so that each starts with its server unknown. Only the row
        // whose first check hangs gets the longer time-out.
        MakeStack(HandTiming(c.first == Reply::Hung ? hungFirstMs : transferMs)).setEnabled(true);
        FakeKestrine fake;
        ASSERT_TRUE(fake.Started());
        // Sets the answer for requests still to come. A request the fake already holds stays held,
        // which is why the last row gives no "up" although its second reply is Ok.
        auto const set = [&](Reply reply) {
            return reply == Reply::Ok     ? fake.AnswerStatus(AlivePath, 200)
                   : reply == Reply::Gone ? fake.AnswerWith(AlivePath, "close")
                                          : fake.AnswerWith(AlivePath, "silent");
        };
        auto const error = [](Reply reply) {
            return reply == Reply::Ok     ? "none"
                   : reply == Reply::Gone ? "RemoteHostClosedError"
                                          : "QNetworkReply code=5";
        };
        ASSERT_TRUE(set(c.first));
        SetList({fake.Key()});
        ASSERT_TRUE(fake.AwaitEvents("request", AlivePath, 1));
        if (c.first != Reply::Hung) {
            // The first check must have ended before the tick. Otherwise the tick would find it
            // still out and send nothing, and the row would count 1 request in place of 2.
            ASSERT_TRUE(AwaitResponses(fake, AlivePath, error(c.first)));
        }
        ASSERT_TRUE(set(c.second));
        Tick();
        if (c.first == Reply::Hung) {
            // A check still out: the tick sends nothing, and the hung check
            // ends by its time-out.
            ASSERT_TRUE(AwaitResponses(fake, AlivePath, error(c.first)));
        } else {
            // When both checks end alike, the first has already logged the same line, so a wait
            // for one would return at once. For "up, tick, answered" the wait is for the second
            // "none".
            ASSERT_TRUE(AwaitResponses(fake, AlivePath, error(c.second), c.first == c.second ? 2 : 1));
        }
        EXPECT_EQ(CountRequests(fake.Url(AlivePath)), c.requests);
        std::vector<std::string> expected;
        for (char const* s : c.emitted)
            expected.push_back(std::string(s) + " " + fake.Key().toStdString());
        EXPECT_EQ(Signals().Events(), expected);
        // Each change of reachability is logged with its signal.
        std::string const key = fake.Key().toStdString();
        EXPECT_EQ(CountLines(Os::Log::Information, key + " is UP") + CountLines(Os::Log::Information, key + " is DOWN"),
                  c.emitted.size());
        // The sum above would not notice an UP logged in place of a DOWN, so the downs are counted
        // alone. The std::string makes std::count compare text; a plain literal would compare
        // pointers.
        EXPECT_EQ(CountLines(Os::Log::Information, key + " is DOWN"),
                  static_cast<std::size_t>(std::count(c.emitted.begin(), c.emitted.end(), std::string("down"))));
    }
}

TEST_F(KestrineStackTest, AnUpServerIsCheckedAgainOnEachTickAndStaysListed)
{
    // The silent check must still be out at the last tick however slow the
    // machine is: it is given up only after the fake's own limit.
    kestrine_stack& stack = MakeStack(HandTiming(60'000));
    stack.setEnabled(true);
    FakeKestrine fake;
    ASSERT_TRUE(fake.Started());
    ASSERT_TRUE(fake.AnswerStatus(AlivePath, 200));
    SetList({fake.Key()});
    // The answer is changed only once the first check is over, so that this check surely gets the
    // 200 and the next tick is free to send another.
    ASSERT_TRUE(AwaitResponses(fake, AlivePath, "none"));
    ASSERT_TRUE(fake.AnswerWith(AlivePath, "silent"));
    Tick();
    // Seen by the fake, so the second check is certainly out when the list is read and the next
    // ticks come.
    ASSERT_TRUE(fake.AwaitEvents("request", AlivePath, 2));
    // Up while its check is out; a second tick leaves it alone.
    EXPECT_EQ(stack.getServers(), QList<QString>{fake.Key()});
    Tick();
    Tick();
    // Three ticks, but two requests: one from the list and one from the first tick.
    EXPECT_EQ(CountRequests(fake.Url(AlivePath)), 2u);
    EXPECT_EQ(Signals().Events(), Expect({"up " + fake.Key()}));
}

TEST_F(KestrineStackTest, ListsAddAndRemoveServersAndLogEachChange)
{
    kestrine_stack& stack = MakeStack();
    stack.setEnabled(true);
    FakeKestrine a;
    ASSERT_TRUE(a.Started());
    ASSERT_TRUE(a.AnswerStatus(AlivePath, 200));
    QString const b = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
    std::string const keyA = a.Key().toStdString();
    std::string const keyB = b.toStdString();

    // The first key is given twice, yet it must be added and checked once: the totals run 1, 2 and
    // the fake sees a single request.
    SetList({a.Key(), b, a.Key()});
    ASSERT_TRUE(AwaitLine(Os::Log::Information, keyA + " is UP"));
    ASSERT_TRUE(AwaitLine(Os::Log::Debug, Response("http://" + b + AlivePath, "ConnectionRefusedError")));
    EXPECT_EQ(CountLines(Os::Log::Information, "Added server at " + keyA + " (total=1)"), 1u);
    EXPECT_EQ(CountLines(Os::Log::Information, "Added server at " + keyB + " (total=2)"), 1u);
    ASSERT_TRUE(a.AwaitEvents("request", AlivePath, 1));
    EXPECT_EQ(a.Requests(AlivePath), 1u);

    // The same servers in another order change nothing and ask nothing.
    SetList({b, a.Key()});
    // A list replaces the one before it, so leaving a key out is what removes its server.
    SetList({b});
    ASSERT_TRUE(AwaitLine(Os::Log::Information, "Removed server at " + keyA + " (total=1)"));
    EXPECT_EQ(a.Requests(AlivePath), 1u);
    EXPECT_EQ(CountRequests("http://" + b + AlivePath), 1u);
    // Still the two lines from the first list: neither the repeated key nor the changed order
    // added anything.
    EXPECT_EQ(CountLinesStarting(Os::Log::Information, "Added server at "), 2u);

    // The server that was down leaves without a signal.
    SetList({});
    ASSERT_TRUE(AwaitLine(Os::Log::Information, "Removed server at " + keyB + " (total=0)"));
    // A "down" from leaving the list is recorded with "(listed)", unlike one that comes from a
    // failed check. The refusing server was never up and so appears nowhere.
    EXPECT_EQ(Signals().Events(), Expect({"up " + a.Key(), "down " + a.Key() + " (listed)"}));
    EXPECT_TRUE(stack.getServers().isEmpty());
}

TEST_F(KestrineStackTest, DisablingTakesEveryUpServerDown)
{
    kestrine_stack& stack = MakeStack();
    // Built disabled, which it says.
    EXPECT_FALSE(stack.m_enabled);
    EXPECT_EQ(CountLines(Os::Log::Information, "Kestrine processing now disabled"), 1u);
    stack.setEnabled(true);
    stack.setEnabled(true);
    // The second call with the same value logs nothing, as only a change is announced.
    EXPECT_EQ(CountLines(Os::Log::Information, "Kestrine processing now enabled"), 1u);

    FakeKestrine a;
    FakeKestrine b;
    ASSERT_TRUE(a.Started() && b.Started());
    ASSERT_TRUE(a.AnswerStatus(AlivePath, 200));
    ASSERT_TRUE(b.AnswerStatus(AlivePath, 404));
    QString const refused = QStringLiteral("127.0.0.1:%1").arg(RefusingPort());
    SetList({a.Key(), b.Key(), refused});
    ASSERT_TRUE(AwaitLine(Os::Log::Information, a.Key().toStdString() + " is UP"));
    ASSERT_TRUE(AwaitLine(Os::Log::Information, b.Key().toStdString() + " is UP"));
    ASSERT_TRUE(AwaitLine(Os::Log::Debug, Response("http://" + refused + AlivePath, "ConnectionRefusedError")));

    stack.setEnabled(false);
    // Three removals for two servers that were up: disabling empties the whole table, the refusing
    // server included.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return CountLinesStarting(Os::Log::Information, "Removed server at ") == 3; }, 20000, 10));
    // One from the building of the client and one from the call above.
    EXPECT_EQ(CountLines(Os::Log::Information, "Kestrine processing now disabled"), 2u);
    std::vector<std::string> downs;
    for (std::string const& e : Signals().Events())
        if (e.rfind("down ", 0) == 0)
            downs.push_back(e);
    // The order in which the servers go down is left open, so both lists are sorted before they
    // are compared.
    std::sort(downs.begin(), downs.end());
    std::vector<std::string> expected{"down " + a.Key().toStdString() + " (listed)",
                                      "down " + b.Key().toStdString() + " (listed)"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(downs, expected);
    EXPECT_TRUE(stack.getServers().isEmpty());

    // While disabled, a check that ends changes nothing.
    SetList({a.Key()});
    // The second response shows that a disabled client still takes a list and checks its servers.
    // The server was removed by the disabling, so this list adds it anew. Waiting for the check to
    // end gives it the chance to change the table, which it must not.
    ASSERT_TRUE(AwaitResponses(a, AlivePath, "none", 2));
    EXPECT_TRUE(stack.getServers().isEmpty());
}

TEST_F(KestrineStackTest, RefusesKeysThatAreNotIPv4WithAPort)
{
    kestrine_stack& stack = MakeStack();
    stack.setEnabled(true);
    // clang-format off
    char const* const badKeys[] = {
        "", "127.0.0.1", "127.0.0.1:", "::1:80", "[::1]:80", "localhost:80", "127.0.0.1:0",
        "127.0.0.1:65536", "127.0.0.1:80/x", "user@127.0.0.1:80", "127.0.0.1:80@10.0.0.1",
        "127.000.0.1:80", "127.1:80", " 127.0.0.1:80", "127.0.0.1:+80", "127.0.0.1:080",
        "127.0.0.1:80#", "256.0.0.1:80",
    };
    // clang-format on
    Msg_Thumbnail_Request thumbnail;
    for (char const* key : badKeys) {
        SCOPED_TRACE(key);
        std::size_t const before = CountLines(Os::Log::Error, std::string("refused server key ") + key);
        EXPECT_FALSE(stack.sendMsg(key, Msg_Enumeration_Request()));
        EXPECT_FALSE(stack.sendMsg(key, thumbnail));
        // One line for each of the two calls above; a refused key is reported every time it is
        // used.
        EXPECT_EQ(CountLines(Os::Log::Error, std::string("refused server key ") + key), before + 2);
    }
    Msg_ServerList list;
    // Put into the field directly, because addServer builds its keys from an address and a port
    // and could not produce most of these.
    for (char const* key : badKeys)
        list.m_servers.append(key);
    stack.controlServers(list);
    // The third line for the last key: two came from sendMsg, one from the list. Once it is there
    // the client has gone through the list to its end, provided it takes the keys in order, and
    // the search for "Added server" below means something.
    ASSERT_TRUE(AwaitLine(Os::Log::Error, std::string("refused server key ") + badKeys[std::size(badKeys) - 1], 3));
    for (std::string const& text : m_log->Texts())
        EXPECT_EQ(text.find("Added server"), std::string::npos) << text;

    // A request of no kind the client knows.
    EXPECT_FALSE(stack.sendMsg("127.0.0.1:80", KESTRINE::Msg_Enumeration_Response()));
    // The key is a good one here, so the refusal is for the kind of message: a response is not
    // something to send.
    EXPECT_EQ(CountLines(Os::Log::Error, "bogus message passed"), 1u);
}

TEST_F(KestrineStackTest, KeysAreDottedAddressesWithTheirPort)
{
    EXPECT_EQ(kestrine_stack::makeServer(QHostAddress("10.1.2.3"), 80), "10.1.2.3:80");
    // An IPv4 address mapped into IPv6 gives the same key as the plain one, so both forms name one
    // server.
    EXPECT_EQ(kestrine_stack::makeServer(QHostAddress("::ffff:10.1.2.3"), 8080), "10.1.2.3:8080");
    EXPECT_EQ(kestrine_stack::makeServer(QHostAddress::LocalHost, 65535), "127.0.0.1:65535");
    EXPECT_EQ(kestrine_stack::getHostAddressFromSERV_ID("10.1.2.3:80"), QHostAddress("10.1.2.3"));
    // Text that is no key gives a null address, which a caller can test for with isNull().
    EXPECT_TRUE(kestrine_stack::getHostAddressFromSERV_ID("not a key").isNull());

    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::NoError), "none");
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::TimeoutError), "TimeoutError");
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::ContentAccessDenied), "ContentAccessDenied");
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::ContentOperationNotPermittedError),
              "ContentOperationNotPermittedError");
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::UnknownNetworkError), "UnknownNetworkError");
    // Errors the client has no name for are given by number. A time-out of the client's own ends
    // as a cancelled operation, so the tests above wait for code 5 there and not for TimeoutError;
    // likewise a status of 500 shows as code 401.
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::OperationCanceledError), "QNetworkReply code=5");
    EXPECT_EQ(kestrine_stack::translateError(QNetworkReply::InternalServerError), "QNetworkReply code=401");
}

TEST_F(KestrineStackTest, GetBuildsOneDisabledClientOnALowPriorityThread)
{
    kestrine_stack* const stack = kestrine_stack::Get();
    EXPECT_EQ(kestrine_stack::Get(), stack);
    // Holds only while nothing else in this process has enabled the shared client. The other tests
    // here build their own with MakeStack.
    EXPECT_FALSE(stack->m_enabled);
    EXPECT_NE(stack->thread(), QThread::currentThread());
    // Named, and below the thread that started it under Linux's default policy.
    int const own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    int nice = 0;
    // Linux thread names take at most 16 bytes with the closing zero, so the 12 letters of "media
    // client" fit whole.
    char name[16] = {};
    // Both calls report on the thread that makes them, so they must run on the client's. The
    // blocking connection holds the test until the lambda is done, which keeps the locals it
    // writes to alive and makes them ready to read; on the client's own thread it would deadlock.
    QMetaObject::invokeMethod(
        stack,
        [&] {
            nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            ::prctl(PR_GET_NAME, name);
        },
        Qt::BlockingQueuedConnection);
    EXPECT_STREQ(name, "media client");
    // Linux allows no nice value above 19, so a test run that is itself started at 19 expects 19
    // and not the sum.
    EXPECT_EQ(nice, std::min(19, own + Os::QtThread::BackgroundNice));
    EXPECT_TRUE(stack->getServers().isEmpty());
}

} // namespace
