// A full enumeration of a media server's 9 libraries of 10 sub-libraries of
// 255 media each, as the media-server adapter walks it: one GELI for the
// root, one for each library, one GEIn for each sub-library. "gut" is the
// stack walking a paced server (one request at a time); "reference" walks the
// same fake server over a plain TCP socket, one request at a time, with the
// requests written and the replies read by hand, in the same run on the
// fixture network. The stack's run also reports the longest wait of
// getServers for the table lock.

#include "parlo/messages/citp_msex_requests.h"
#include "testsupport/parlo/CitpStackRig.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

namespace {

using namespace testsupport::citp;

constexpr int Libraries = 9;
constexpr int SubLibraries = 10;
constexpr int Elements = 255;
constexpr int AllElements = Libraries * SubLibraries * Elements;

// The rig on a thread of its own in the fixture network for the whole run:
// the benchmarks send from theirs.
class Environment {
public:
    static Environment& Get()
    {
        // On the main thread, before any Qt thread starts.
        testsupport::EnsureQtCore();
        static Environment environment;
        return environment;
    }

    std::string const& Error() const { return m_error; }
    citp_stack& Stack() { return m_rig->stack; }
    QString const& PacedKey() const { return m_paced; }
    // A connection to the same fake, answered the same way, made in the
    // fixture network's namespace.
    int RawSocket() const { return m_raw; }

    ~Environment()
    {
        m_end.set_value();
        if (m_thread.joinable())
            m_thread.join();
        if (m_raw >= 0)
            ::close(m_raw);
    }

private:
    Environment()
    {
        std::promise<void> ready;
        m_thread = std::thread([this, &ready] {
            testsupport::FixtureNetwork network;
            network.Run([&](testsupport::PeerNamespace& peer) {
                m_rig = std::make_unique<Rig>(peer);
                m_paced = Serve(QStringLiteral("coolux Pandoras Box"));
                if (m_paced.isEmpty())
                    m_error = "the fake media server was not announced";
                else if (!ConnectRaw())
                    m_error = "no plain connection to the fake media server";
                ready.set_value();
                m_end.get_future().wait();
                m_rig.reset();
            });
            if (m_rig == nullptr && m_paced.isEmpty() && m_error.empty()) {
                m_error = "no fixture network (needs root and network namespaces)";
                ready.set_value();
            }
        });
        ready.get_future().wait();
    }

    QString Serve(QString const& product)
    {
        if (!m_rig->Ready())
            return {};
        m_port = m_rig->fake.Listen();
        int const connection = m_rig->Announce(m_port, product);
        if (connection == 0 || !Answer(connection))
            return {};
        return Key(m_port);
    }

    bool Answer(int connection)
    {
        return m_rig->fake.Do({{"op", "answer"},
                               {"conn", connection},
                               {"libraries", Libraries},
                               {"sublibraries", SubLibraries},
                               {"elements", Elements}});
    }

    bool ConnectRaw()
    {
        m_raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_raw < 0)
            return false;
        int const on = 1;
        ::setsockopt(m_raw, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval const limit{10, 0};
        ::setsockopt(m_raw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(m_port);
        ::inet_pton(AF_INET, ServerIp, &server.sin_addr);
        std::size_t const from = m_rig->fake.Lines();
        if (::connect(m_raw, reinterpret_cast<sockaddr const*>(&server), sizeof server) != 0)
            return false;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(m_raw, reinterpret_cast<sockaddr*>(&local), &length);
        unsigned const ours = ntohs(local.sin_port);
        auto const accepted = m_rig->fake.Await(
            from, [&](QVariantMap const& e) { return e["event"] == "accepted" && e["peerPort"].toUInt() == ours; },
            10s);
        return accepted && Answer(accepted->value("conn").toInt());
    }

    std::string m_error;
    std::unique_ptr<Rig> m_rig;
    QString m_paced;
    unsigned short m_port = 0;
    int m_raw = -1;
    std::promise<void> m_end;
    std::thread m_thread;
};

// Walks the server's tree from its replies, on the stack's thread.
class Enumeration {
public:
    Enumeration(citp_stack& stack, QString const& key) : m_stack(stack), m_key(key)
    {
        m_connections = {
            QObject::connect(
                &stack, &citp_stack::libraryInfo, &stack,
                [this](QString const& from, CITP::Msg_MSEX_ELIN const& reply) { Libraries(from, reply); },
                Qt::DirectConnection),
            QObject::connect(
                &stack, &citp_stack::mediaInfo, &stack,
                [this](QString const& from, CITP::Msg_MSEX_MEIN const& reply) { Media(from, reply); },
                Qt::DirectConnection),
        };
    }
    ~Enumeration()
    {
        for (QMetaObject::Connection const& connection : m_connections)
            QObject::disconnect(connection);
    }

    // True once every element has come.
    bool Run()
    {
        m_elements = 0;
        m_stack.sendMsg(m_key, CITP::Msg_MSEX_GELI(2, 1, QStringLiteral("0,0,0,0"), {}));
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, 60s, [&] { return m_elements == AllElements; });
    }

private:
    void Libraries(QString const& from, CITP::Msg_MSEX_ELIN const& reply)
    {
        if (from != m_key)
            return;
        for (auto const& library : reply.GetLibraries()) {
            if (library.LibraryId.startsWith(QLatin1String("1,")))
                m_stack.sendMsg(m_key, CITP::Msg_MSEX_GELI(2, 1, library.LibraryId, {}));
            else
                m_stack.sendMsg(m_key, CITP::Msg_MSEX_GEIN(2, 1, library.LibraryId, {}));
        }
    }
    void Media(QString const& from, CITP::Msg_MSEX_MEIN const& reply)
    {
        if (from != m_key)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_elements += static_cast<int>(reply.GetMediaInformation().size());
        if (m_elements == AllElements)
            m_done.notify_all();
    }

    citp_stack& m_stack;
    QString const m_key;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_elements = 0;
    std::vector<QMetaObject::Connection> m_connections;
};

// The same walk over a plain socket: a request written into a buffer, sent,
// and its whole reply read before the next request goes.
class RawEnumeration {
public:
    explicit RawEnumeration(int socket) : m_socket(socket) {}

    bool Run()
    {
        m_elements = 0;
        m_pending.clear();
        m_pending.push_back({'G', 'E', 'L', 'I', 0, 0, 0, 0});
        auto const deadline = std::chrono::steady_clock::now() + 60s;
        while (!m_pending.empty()) {
            if (std::chrono::steady_clock::now() > deadline || !Ask(m_pending.front()))
                return false;
            m_pending.pop_front();
        }
        return m_elements == AllElements;
    }

private:
    // Cookie, then the library's four id bytes.
    using Request = std::array<char, 8>;

    static constexpr std::size_t HeaderSize = 20;
    static constexpr std::size_t MsexHeaderSize = HeaderSize + 6;
    static constexpr std::size_t RequestSize = MsexHeaderSize + 7;
    static constexpr std::size_t MaxReply = std::size_t{1} << 20;

    bool Ask(Request const& request)
    {
        // The CITP header (version 1.0, one part), MSEX 1.2, the library type
        // 1, the id and a count of 0: every library or element.
        std::array<unsigned char, RequestSize> bytes{'C', 'I', 'T', 'P', 1, 0,   0,   0,   RequestSize, 0, 0,
                                                     0,   1,   0,   0,   0, 'M', 'S', 'E', 'X',         1, 2};
        std::memcpy(&bytes[22], request.data(), 4);
        bytes[26] = 1;
        std::memcpy(&bytes[27], request.data() + 4, 4);
        if (::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return false;
        if (!Read(HeaderSize))
            return false;
        std::uint32_t size = 0;
        std::memcpy(&size, &m_reply[8], 4);
        if (size < MsexHeaderSize + 6 || size > MaxReply || !Read(size))
            return false;
        bool read = false;
        if (std::memcmp(&m_reply[22], "ELIn", 4) == 0)
            read = Libraries(size);
        else if (std::memcmp(&m_reply[22], "MEIn", 4) == 0) {
            m_elements += m_reply[30] | (m_reply[31] << 8);
            read = true;
        }
        Consume(size);
        return read;
    }

    // An ELIn at 1.2: type, count, then per library its id, serial number,
    // DMX range, name in UCS-2 up to its 0, sub-library and element counts.
    bool Libraries(std::size_t size)
    {
        std::size_t at = MsexHeaderSize + 3;
        unsigned const count = m_reply[MsexHeaderSize + 1] | (m_reply[MsexHeaderSize + 2] << 8);
        for (unsigned i = 0; i < count; ++i) {
            if (at + 10 > size)
                return false;
            Request next{};
            std::memcpy(next.data(), m_reply[at] == 1 ? "GELI" : "GEIn", 4);
            std::memcpy(next.data() + 4, &m_reply[at], 4);
            m_pending.push_back(next);
            at += 10;
            while (at + 1 < size && (m_reply[at] != 0 || m_reply[at + 1] != 0))
                at += 2;
            at += 2 + 4;
            if (at > size)
                return false;
        }
        return true;
    }

    // Until the buffer holds the first `size` bytes of the reply.
    bool Read(std::size_t size)
    {
        while (m_filled < size) {
            ssize_t const got = ::recv(m_socket, m_reply.data() + m_filled, m_reply.size() - m_filled, 0);
            if (got <= 0)
                return false;
            m_filled += static_cast<std::size_t>(got);
        }
        return true;
    }

    // Drops the reply read, keeping whatever came after it.
    void Consume(std::size_t size)
    {
        std::memmove(m_reply.data(), m_reply.data() + size, m_filled - size);
        m_filled -= size;
    }

    int const m_socket;
    std::vector<unsigned char> m_reply = std::vector<unsigned char>(MaxReply);
    std::size_t m_filled = 0;
    std::deque<Request> m_pending;
    int m_elements = 0;
};

void EnumerationGut(benchmark::State& state)
{
    Environment& environment = Environment::Get();
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    citp_stack& stack = environment.Stack();
    Enumeration enumeration(stack, environment.PacedKey());
    // A reader of the table beside the enumeration, as the adapter's and the
    // web service's threads are.
    std::atomic<bool> stop{false};
    std::atomic<long long> longest{0};
    std::thread reader([&] {
        while (!stop) {
            auto const start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(stack.getServers());
            long long const waited =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest.load(), waited);
            std::this_thread::sleep_for(100us);
        }
    });
    for (auto _ : state)
        if (!enumeration.Run()) {
            state.SkipWithError("the enumeration did not finish within 60 s");
            break;
        }
    stop = true;
    reader.join();
    state.counters["elements"] = AllElements;
    state.counters["getServers_longest_us"] = static_cast<double>(longest.load()) / 1000.0;
}

void EnumerationReference(benchmark::State& state)
{
    Environment& environment = Environment::Get();
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    RawEnumeration enumeration(environment.RawSocket());
    for (auto _ : state)
        if (!enumeration.Run()) {
            state.SkipWithError("the plain enumeration failed or did not finish within 60 s");
            break;
        }
    state.counters["elements"] = AllElements;
}

} // namespace

BENCHMARK(EnumerationGut)->Name("CitpEnumeration/gut")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EnumerationReference)
    ->Name("CitpEnumeration/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
