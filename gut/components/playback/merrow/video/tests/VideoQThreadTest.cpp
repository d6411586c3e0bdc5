/*
 * Runs the router connection thread against real TCP sockets on loopback addresses. Peer plays the
 * router's side, Seen counts the thread's signals and notes which thread they came on, and the
 * recorded log shows what the connection thread did and in which order. A test queues adds,
 * removes, writes and aborts from its own thread, then waits with a bound for the effect, because
 * the work is done later on the connection thread. Seen is declared before the thread it is bound
 * to, so that it outlives the slots that write to it.
 */
#include "playback/merrow/video/video_qthread.h"

#include "system/os/osthread.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using pb::Video::VideoQThread;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits for a condition, up to a bound.
bool WaitFor(std::function<bool()> const& condition, std::chrono::milliseconds bound = 5000ms)
{
    // The steady clock is not moved by changes of the system time. The condition is tested before
    // the bound, so one that already holds returns at once, without a sleep.
    auto const end = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

sockaddr_in Loopback(char const* address, std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address, &where.sin_addr);
    return where;
}

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    // The source is left at -1, so the descriptor has one owner and is closed once.
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        // The old descriptor moves into the other object and is closed when that one is destroyed.
        // For an assignment from a temporary, that is at the end of the statement.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    void Reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool Readable(int fd, std::chrono::milliseconds bound)
{
    pollfd p{fd, POLLIN, 0};
    // A closed connection counts as readable too, and the recv that follows tells it from data. A
    // timeout gives 0 and an error -1, and both come back as false.
    return ::poll(&p, 1, static_cast<int>(bound.count())) == 1;
}

// A router's side on a loopback address: listens, accepts, reads.
class Peer {
public:
    // Port 0 takes a free one.
    Peer(char const* address, std::uint16_t port, int backlog = 8) : m_address(address)
    {
        m_listen = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Lets a peer bind a port that was used a moment ago, as when a test frees a port and
        // listens on it again.
        int const on = 1;
        ::setsockopt(m_listen.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where = Loopback(address, port);
        if (::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(m_listen.Get(), backlog) != 0) {
            // A failed bind or listen leaves the peer invalid with port 0. The tests check
            // Listening() before they go on.
            m_listen.Reset();
            return;
        }
        // With port 0 the kernel chose the port, so it is read back from the socket. A second peer
        // can then use the same port on another address.
        socklen_t length = sizeof where;
        ::getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&where), &length);
        m_port = ntohs(where.sin_port);
    }

    bool Listening() const { return m_listen.Valid(); }
    std::uint16_t Port() const { return m_port; }
    QString Address() const { return QString::fromLatin1(m_address); }

    // The next connection, or an invalid one after the bound.
    Fd Accept(std::chrono::milliseconds bound = 5000ms)
    {
        // Without this wait accept4 would block for good when no connection comes, and several
        // tests expect just that none does.
        if (!Readable(m_listen.Get(), bound))
            return Fd();
        return Fd(::accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    // Reads until `count` bytes came, the peer closed, or the bound passed.
    static std::string Receive(Fd const& fd, std::size_t count, std::chrono::milliseconds bound = 5000ms)
    {
        std::string got;
        auto const end = Clock::now() + bound;
        // May return fewer bytes than asked when the time is up, or more, since a read takes up to
        // 512 bytes at once. Surplus bytes make the comparison in the test fail, as they should.
        while (got.size() < count && Clock::now() < end) {
            // Waits in slices of 50 ms so that the overall bound is looked at again even while
            // nothing arrives.
            if (!Readable(fd.Get(), 50ms))
                continue;
            char buffer[512];
            ssize_t const n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // True when the other side closed within the bound.
    static bool Closed(Fd const& fd, std::chrono::milliseconds bound = 5000ms)
    {
        auto const end = Clock::now() + bound;
        while (Clock::now() < end) {
            if (!Readable(fd.Get(), 50ms))
                continue;
            char buffer[512];
            // Bytes still in flight are read and thrown away until the end shows. A reset gives -1
            // and counts as closed just like an orderly end, which gives 0.
            if (::recv(fd.Get(), buffer, sizeof buffer, 0) <= 0)
                return true;
        }
        return false;
    }

private:
    // Not copied, so the text must outlive the peer. The tests pass string literals.
    char const* m_address;
    Fd m_listen;
    std::uint16_t m_port = 0;
};

// A connection thread on the port the test's peers listen on.
class TestThread : public VideoQThread {
public:
    explicit TestThread(int port) : VideoQThread(port) { setObjectName("TestThread"); }
    // Stops the thread while the object is still whole. Destroying a QThread that is still running
    // ends the program.
    ~TestThread() override { Finish(); }
};

// A router kind of the test's own, started as the real kinds are.
class TestKind : public pb::Video::KindThread<TestKind> {
    // The constructor is private so that instances come from Get(). The base needs friendship to
    // call it.
    friend class pb::Video::KindThread<TestKind>;
    TestKind() : KindThread("TestKind", s_port) {}

public:
    // Read when the single instance is constructed, so a test must set it before the first Get().
    // Later changes do not reach the instance.
    static inline int s_port = 0;
};

// What a driver bound to the thread saw.
struct Seen {
    qor::checked_mutex mutex;
    int connected GUT_GUARDED_BY(mutex) = 0;
    int disconnected GUT_GUARDED_BY(mutex) = 0;
    int ticks GUT_GUARDED_BY(mutex) = 0;
    std::vector<std::pair<QString, QByteArray>> reads GUT_GUARDED_BY(mutex);
    std::vector<std::thread::id> threads GUT_GUARDED_BY(mutex);

    // The slots are connected without a receiver object, so they run directly on the thread that
    // emits. That makes the recorded thread ids meaningful, and it means this object must outlive
    // the thread's run.
    void Bind(VideoQThread& thread)
    {
        QObject::connect(&thread, &VideoQThread::Connected,
                         [this] { Note([this]() GUT_REQUIRES(mutex) { ++connected; }); });
        QObject::connect(&thread, &VideoQThread::Disconnected,
                         [this] { Note([this]() GUT_REQUIRES(mutex) { ++disconnected; }); });
        QObject::connect(&thread, &VideoQThread::KeepTimeout,
                         [this] { Note([this]() GUT_REQUIRES(mutex) { ++ticks; }); });
        QObject::connect(&thread, &VideoQThread::Read, [this](QString const& address, QByteArray const& bytes) {
            Note([&]() GUT_REQUIRES(mutex) { reads.emplace_back(address, bytes); });
        });
    }
    void Note(std::function<void()> const& change)
    {
        qor::checked_lock hold(mutex);
        change();
        // One id per signal of any sort, so a test can show that none of them came on its own
        // thread.
        threads.push_back(std::this_thread::get_id());
    }
    template <class T>
    T Get(T Seen::*member)
    {
        qor::checked_lock hold(mutex);
        // Returns a copy made under the lock, so the caller can look at it while the thread goes
        // on writing.
        return this->*member;
    }
};

class VideoQThreadTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtCore(); }

    std::size_t Logged(Os::Log::Severity severity, std::string const& text) const
    {
        return m_log->Count(severity, text);
    }
    bool AwaitLog(Os::Log::Severity severity, std::string const& text, std::size_t count = 1) const
    {
        // At least the count, not exactly: a further line may arrive between two looks. Tests that
        // need an exact number check it afterwards with Logged().
        return WaitFor([&] { return Logged(severity, text) >= count; });
    }
    std::vector<std::string> ThreadLines() const
    {
        std::vector<std::string> lines;
        // Keeps the lines of the connection thread in the order they were logged, without those of
        // other sources.
        for (testsupport::LogRecord const& r : m_log->Records())
            if (r.context == "Video.VideoQThread")
                lines.push_back(r.text);
        return lines;
    }
    static std::string At(Peer const& peer) { return peer.Address().toStdString() + ":" + std::to_string(peer.Port()); }

    testsupport::ScopedNoFloodControl m_noFlood;
    testsupport::ScopedLogRecorder m_log;
};

TEST_F(VideoQThreadTest, SignalsAndSlotsKeepTheirOrder)
{
    QMetaObject const& meta = VideoQThread::staticMetaObject;
    char const* const expected[] = {
        "KeepTimeout()",
        "Connected()",
        "Disconnected()",
        "Read(QString,QByteArray)",
        "WriteData(QString,const char*,int)",
        "Abort(QString)",
        "OnReadyRead()",
        "OnError(QAbstractSocket::SocketError)",
        "OnTimeout()",
        "OnConnect()",
        "OnDisconnect()",
    };
    // methodOffset() skips what is inherited from QThread and QObject, so the count covers this
    // class alone. An added signal or slot fails here before the names are compared.
    ASSERT_EQ(meta.methodCount() - meta.methodOffset(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i)
        EXPECT_EQ(expected[i], meta.method(meta.methodOffset() + i).methodSignature().toStdString()) << i;
    // Index 4 is WriteData, following the four signals in the list above.
    QMetaMethod const write = meta.method(meta.methodOffset() + 4);
    EXPECT_EQ((QList<QByteArray>{"address", "buf", "len"}), write.parameterNames());
}

TEST_F(VideoQThreadTest, EachAddressHasOneSocketAndItsWritesGoInQueuingOrder)
{
    Peer first("127.0.0.1", 0);
    ASSERT_TRUE(first.Listening());
    // One thread connects to a single port on all its addresses, so the second router differs by
    // address and not by port.
    Peer second("127.0.0.2", first.Port());
    ASSERT_TRUE(second.Listening());
    Seen seen;
    TestThread thread(first.Port());
    seen.Bind(thread);
    thread.Add(first.Address());
    thread.Add(second.Address());
    // A third router at the first address.
    thread.Add(first.Address());
    thread.start();

    Fd one = first.Accept();
    Fd two = second.Accept();
    ASSERT_TRUE(one.Valid());
    ASSERT_TRUE(two.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 2; }));
    thread.Add(first.Address());
    // Some ticks must pass for the thread to have dealt with the repeated add. Without them, the
    // missing connection below would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::ticks) > 4; }));
    EXPECT_FALSE(first.Accept(200ms).Valid());
    EXPECT_EQ(1u, Logged(Os::Log::Information, "VideoQThread adding " + At(first)));
    EXPECT_EQ(1u, Logged(Os::Log::Information, "VideoQThread adding " + At(second)));

    // One frame's commands, from this thread as from the engine's.
    std::string const parts[] = {"first ", "second ", "third"};
    for (std::string const& part : parts)
        thread.WriteData(first.Address(), part.data(), static_cast<int>(part.size()));
    thread.WriteData(second.Address(), "other", 5);
    // 6, 7 and 5 bytes make 18. TCP keeps no message borders, so the three writes are compared as
    // one text, which also shows their order.
    EXPECT_EQ("first second third", Peer::Receive(one, 18));
    EXPECT_EQ("other", Peer::Receive(two, 5));

    // What a router answers comes back with its address, on the thread.
    ASSERT_EQ(5, ::send(two.Get(), "reply", 5, 0));
    ASSERT_TRUE(WaitFor([&] { return !seen.Get(&Seen::reads).empty(); }));
    auto const reads = seen.Get(&Seen::reads);
    EXPECT_EQ(second.Address(), reads.front().first);
    EXPECT_EQ(QByteArray("reply"), reads.front().second);
    // Each signal seen so far must have come on the connection thread and not on the one that
    // queued the work.
    for (std::thread::id id : seen.Get(&Seen::threads))
        EXPECT_NE(std::this_thread::get_id(), id);
    thread.Finish();
}

TEST_F(VideoQThreadTest, RemoveAndAddInOneTickCloseTheOldConnectionThenOpenANewOne)
{
    Peer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.Listening());
    TestThread thread(peer.Port());
    thread.Add(peer.Address());
    thread.start();
    Fd old = peer.Accept();
    ASSERT_TRUE(old.Valid());

    // Both calls are queued together. If they cancelled each other out, the old connection would
    // live on and Closed() would time out.
    thread.Remove(peer.Address());
    thread.Add(peer.Address());
    EXPECT_TRUE(Peer::Closed(old));
    Fd fresh = peer.Accept();
    ASSERT_TRUE(fresh.Valid());
    // Waits for the second adding line, because the accept can succeed before the thread's log is
    // complete.
    ASSERT_TRUE(AwaitLog(Os::Log::Information, "VideoQThread adding " + At(peer), 2));
    std::vector<std::string> const lines = ThreadLines();
    std::vector<std::string> order;
    for (std::string const& line : lines)
        if (line.find(At(peer)) != std::string::npos)
            order.push_back(line);
    // The removal must stand between the two adds. The other order would take away the connection
    // that was just made.
    EXPECT_EQ((std::vector<std::string>{"VideoQThread adding " + At(peer), "VideoQThread DoRemove() " + At(peer),
                                        "VideoQThread adding " + At(peer)}),
              order);

    // Shows that the address now leads to the new socket and not to the removed one.
    thread.WriteData(peer.Address(), "new", 3);
    EXPECT_EQ("new", Peer::Receive(fresh, 3));
    thread.Finish();
}

TEST_F(VideoQThreadTest, AnUnknownAddressIsDroppedQuietlyAndItsRemovalIsAnError)
{
    Peer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.Listening());
    Seen seen;
    TestThread thread(peer.Port());
    seen.Bind(thread);
    thread.start();
    // This address was never added. The write and the abort must neither open a connection nor log
    // anything.
    thread.WriteData(peer.Address(), "lost", 4);
    thread.Abort(peer.Address());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::ticks) > 4; }));
    EXPECT_FALSE(peer.Accept(100ms).Valid());
    // The whole log is compared, so any line beyond the one for the start would fail the test.
    EXPECT_EQ(std::vector<std::string>{"VideoQThread running"}, ThreadLines());

    thread.Remove("127.0.0.9");
    std::string const error = "VideoQThread::DoRemove 127.0.0.9 not found " + std::to_string(peer.Port());
    ASSERT_TRUE(AwaitLog(Os::Log::Error, error));
    thread.Finish();
    // Counted again after the thread has ended, which shows that the failed removal was not tried
    // a second time.
    EXPECT_EQ(1u, Logged(Os::Log::Error, error));
}

TEST_F(VideoQThreadTest, AWriteToABrokenConnectionRebuildsItAndIsDropped)
{
    std::uint16_t port = 0;
    {
        // Finds a free port and gives it back at the end of the block, so that the first
        // connection attempt is refused.
        Peer probe("127.0.0.1", 0);
        port = probe.Port();
    }
    Seen seen;
    TestThread thread(port);
    seen.Bind(thread);
    thread.Add("127.0.0.1");
    thread.start();
    // Refused: nothing listens yet.
    std::string const refused =
        "VideoQThread OnError() " + std::to_string(QAbstractSocket::ConnectionRefusedError) + ", state ";
    ASSERT_TRUE(WaitFor([&] {
        // Matches the start of the line and the address at its end, and leaves open the state
        // number between them.
        for (std::string const& line : ThreadLines())
            if (line.rfind(refused, 0) == 0 && line.find(", id 127.0.0.1") != std::string::npos)
                return true;
        return false;
    }));
    Peer peer("127.0.0.1", port);
    ASSERT_TRUE(peer.Listening());
    // The write finds the socket unconnected. It starts a new connection, and its bytes are lost;
    // the 0 in the warning is Qt's unconnected state.
    thread.WriteData("127.0.0.1", "dropped", 7);
    ASSERT_TRUE(AwaitLog(Os::Log::Warning, "VideoQThread write, error state 127.0.0.1, 0"));
    Fd fd = peer.Accept();
    ASSERT_TRUE(fd.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 1; }));
    thread.WriteData("127.0.0.1", "kept", 4);
    // Had the earlier write been kept, these four bytes would have started with "drop".
    EXPECT_EQ("kept", Peer::Receive(fd, 4));

    // An abort from the router's keep-alive breaks it; the next write mends it.
    thread.Abort("127.0.0.1");
    EXPECT_TRUE(Peer::Closed(fd));
    thread.WriteData("127.0.0.1", "again", 5);
    Fd next = peer.Accept();
    ASSERT_TRUE(next.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 2; }));
    thread.WriteData("127.0.0.1", "back", 4);
    EXPECT_EQ("back", Peer::Receive(next, 4));
    thread.Finish();
}

TEST_F(VideoQThreadTest, AnAbortFromTheKeepAliveLetsTheDriverWriteAsTheConnectionDrops)
{
    Peer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.Listening());
    // Set by the test and read by a slot on the connection thread, hence atomic.
    std::atomic<bool> abortNow{false};
    std::atomic<int> drops{0};
    Seen seen;
    TestThread thread(peer.Port());
    seen.Bind(thread);
    // As a driver's keep-alive and disconnect slots do, on the thread.
    QObject::connect(&thread, &VideoQThread::KeepTimeout, [&] {
        // exchange() clears the flag as it reads it, so of all the ticks just one aborts. A second
        // abort would break the rebuilt connection too.
        if (abortNow.exchange(false))
            thread.Abort(peer.Address());
    });
    QObject::connect(&thread, &VideoQThread::Disconnected, [&] {
        ++drops;
        // Writes from inside the disconnect slot, while the abort may still be under way. The call
        // must not block or come back into a half-closed socket.
        thread.WriteData(peer.Address(), "dropped", 7);
    });
    thread.Add(peer.Address());
    thread.start();
    Fd fd = peer.Accept();
    ASSERT_TRUE(fd.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 1; }));

    abortNow = true;
    EXPECT_TRUE(Peer::Closed(fd));
    // Waits for exactly one drop, so the abort must be reported once and not repeated for the same
    // connection.
    ASSERT_TRUE(WaitFor([&] { return drops == 1; }));
    // The write made as it dropped finds it unconnected and rebuilds it.
    Fd next = peer.Accept();
    ASSERT_TRUE(next.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 2; }));
    thread.WriteData(peer.Address(), "back", 4);
    EXPECT_EQ("back", Peer::Receive(next, 4));
    thread.Finish();
}

TEST_F(VideoQThreadTest, ASlowHandshakeKeepsItsAttemptWhileWritesComeAndConnects)
{
    // A full accept queue drops the handshake; the kernel retries it after a second.
    Peer peer("127.0.0.1", 0, 0);
    ASSERT_TRUE(peer.Listening());
    Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in const where = Loopback("127.0.0.1", peer.Port());
    // On a listener with backlog 0, one connection that is not accepted fills the queue, and the
    // handshake of the thread under test then gets no answer.
    ASSERT_EQ(0, ::connect(filler.Get(), reinterpret_cast<sockaddr const*>(&where), sizeof where));

    Seen seen;
    TestThread thread(peer.Port());
    seen.Bind(thread);
    thread.Add(peer.Address());
    thread.start();
    // 400 ms stays below the kernel's first retry after a second, so all these writes fall into
    // the time when the socket is still connecting.
    auto const writing = Clock::now() + 400ms;
    while (Clock::now() < writing) {
        thread.WriteData(peer.Address(), "early", 5);
        std::this_thread::sleep_for(10ms);
    }
    // Checks the set-up itself: had the connection come through early, the rest would not test a
    // slow handshake.
    ASSERT_EQ(0, seen.Get(&Seen::connected)) << "the handshake was not held up";
    // Taking the filler out of the queue makes room, and the next retry of the handshake can
    // succeed.
    Fd fillerSide = peer.Accept();
    ASSERT_TRUE(fillerSide.Valid());

    // A longer bound than usual, because the kernel's retries come at growing intervals.
    Fd routed = peer.Accept(10000ms);
    ASSERT_TRUE(routed.Valid());
    ASSERT_TRUE(WaitFor([&] { return seen.Get(&Seen::connected) == 1; }));
    EXPECT_EQ(1u, Logged(Os::Log::Information, "VideoQThread adding " + At(peer)));
    // State 2 is Qt's connecting state. A write in that state must not count as an error, or each
    // write would restart the attempt and the connection would never be made.
    EXPECT_EQ(0u, Logged(Os::Log::Warning, "VideoQThread write, error state " + peer.Address().toStdString() + ", 2"));
    thread.WriteData(peer.Address(), "late", 4);
    // The early bytes were dropped while it connected.
    EXPECT_EQ("late", Peer::Receive(routed, 4));
    thread.Finish();
}

TEST_F(VideoQThreadTest, FinishQuitsWaitsAndTheThreadDeletesItsSockets)
{
    Peer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.Listening());
    TestThread thread(peer.Port());
    thread.Add(peer.Address());
    thread.start();
    Fd fd = peer.Accept();
    ASSERT_TRUE(fd.Valid());
    // Traffic both ways while it stops.
    std::atomic<bool> stop{false};
    // Keeps writing across the call to Finish, so the stop happens with commands being queued and
    // bytes arriving. The loop ends by itself after 1000 rounds.
    std::thread writer([&] {
        for (int i = 0; i < 1000 && !stop; ++i) {
            thread.WriteData(peer.Address(), "x", 1);
            ::send(fd.Get(), "y", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    // Returns once the thread has ended, which is why isRunning() can be checked right after it
    // without polling.
    thread.Finish();
    EXPECT_FALSE(thread.isRunning());
    stop = true;
    writer.join();
    EXPECT_TRUE(Peer::Closed(fd, 1000ms));
    auto const records = m_log->Records();
    Os::ThreadId runner = 0;
    for (testsupport::LogRecord const& r : records)
        if (r.text == "VideoQThread running")
            runner = r.threadId;
    // The start and end lines must carry the same thread id, and not the test's own, so the
    // closing work was done by the thread that owned the sockets.
    ASSERT_NE(0u, runner);
    EXPECT_NE(Os::Thread::GetId(), runner);
    bool ended = false;
    for (testsupport::LogRecord const& r : records)
        ended |= r.text == "VideoQThread ending" && r.threadId == runner;
    EXPECT_TRUE(ended);
}

TEST_F(VideoQThreadTest, DestroyingAThreadStartsNoneAndStopsARunningOne)
{
    Peer peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.Listening());
    {
        // Never started. Its destructor calls Finish all the same, and that must not start the
        // thread just to work off the queue.
        TestThread idle(peer.Port());
        idle.Add(peer.Address());
        idle.WriteData(peer.Address(), "x", 1);
    }
    EXPECT_FALSE(peer.Accept(200ms).Valid());
    EXPECT_TRUE(ThreadLines().empty());

    // Declared outside the block so that the router's end is still open when the thread is
    // destroyed and the closing can be seen.
    Fd fd;
    {
        TestThread running(peer.Port());
        running.Add(peer.Address());
        running.start();
        fd = peer.Accept();
        ASSERT_TRUE(fd.Valid());
    }
    EXPECT_TRUE(Peer::Closed(fd, 1000ms));
    // The idle thread logged nothing, so the one ending line belongs to the thread that ran.
    EXPECT_EQ(1u, Logged(Os::Log::Information, "VideoQThread ending"));
}

TEST_F(VideoQThreadTest, GetStartsTheKindAgainAfterQuitAndReconnects)
{
    Peer first("127.0.0.1", 0);
    ASSERT_TRUE(first.Listening());
    Peer second("127.0.0.2", first.Port());
    ASSERT_TRUE(second.Listening());
    // Has to come before the first Get(), which constructs the instance with this port.
    TestKind::s_port = first.Port();
    TestKind& kind = TestKind::Get();
    EXPECT_EQ(&kind, &TestKind::Get());
    kind.Add(first.Address());
    Fd before = first.Accept();
    ASSERT_TRUE(before.Valid());

    // A driver's Finish.
    kind.Finish();
    EXPECT_FALSE(kind.isRunning());
    EXPECT_TRUE(Peer::Closed(before, 1000ms));
    // Queued while it stands still, connected as it starts again.
    kind.Add(second.Address());
    // The add waits in the queue while the thread is stopped; it does not start the thread.
    EXPECT_FALSE(second.Accept(100ms).Valid());
    // Get() returns the same object and starts it again. The first address is connected once more
    // without a new add, so addresses outlast a stop.
    EXPECT_EQ(&kind, &TestKind::Get());
    Fd again = first.Accept();
    Fd added = second.Accept();
    EXPECT_TRUE(again.Valid());
    EXPECT_TRUE(added.Valid());
    EXPECT_EQ(2u, Logged(Os::Log::Information, "VideoQThread running"));

    // A bare quit, from another thread; the next Get once it has ended.
    kind.quit();
    // quit() does not wait, unlike Finish. Calling Get() too early would find the thread still
    // running and start nothing.
    ASSERT_TRUE(WaitFor([&] { return !kind.isRunning(); }));
    TestKind::Get();
    ASSERT_TRUE(Peer::Closed(again, 2000ms));
    EXPECT_TRUE(first.Accept().Valid());
    EXPECT_TRUE(kind.isRunning());
    // The instance lives until the program ends, so it is stopped here, before the peers go out of
    // scope.
    kind.Finish();
}

TEST_F(VideoQThreadTest, WhileTheThreadStandsTheLastAddOrRemoveOfAnAddressHolds)
{
    Peer first("127.0.0.1", 0);
    ASSERT_TRUE(first.Listening());
    Peer second("127.0.0.2", first.Port());
    ASSERT_TRUE(second.Listening());
    TestThread thread(first.Port());
    thread.Add(first.Address());
    thread.start();
    Fd before = first.Accept();
    ASSERT_TRUE(before.Valid());
    thread.Finish();

    // A router's engine goes and another comes for the same address, and
    // one that was never connected goes: the first is connected again, and
    // stays; no removal waits for the next start.
    thread.Remove(first.Address());
    thread.Add(first.Address());
    thread.Add(second.Address());
    thread.Remove(second.Address());
    thread.start();
    Fd again = first.Accept();
    ASSERT_TRUE(again.Valid());
    EXPECT_FALSE(second.Accept(200ms).Valid());
    // A removal left in the queue would be worked off at the first tick and close the connection
    // that was just made, so the test watches it for a while.
    EXPECT_FALSE(Peer::Closed(again, 200ms)) << "not removed at the first tick";
    // The second address was added and removed before it was ever connected. Its removal must
    // vanish with the add and not turn up as an error at the next start.
    EXPECT_EQ(0u, Logged(Os::Log::Error, "VideoQThread::DoRemove 127.0.0.2 not found " + std::to_string(first.Port())));

    // The address kept from the last run, removed while it stands, is not connected.
    thread.Finish();
    // The address is known from the last run and not from a waiting add, so the removal has to
    // reach the kept addresses as well as the queue.
    thread.Remove(first.Address());
    thread.start();
    EXPECT_FALSE(first.Accept(300ms).Valid());
    thread.Finish();
}

} // namespace
