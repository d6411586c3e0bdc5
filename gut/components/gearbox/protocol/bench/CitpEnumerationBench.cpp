// A paced media server's 9 library types of 10 libraries of 255 media each,
// enumerated end to end by the CITP adapter through the process's CITP
// stack into a recording protocol manager ("gut"), beside the same requests
// and replies exchanged one at a time by a plain socket loop with the same
// fake server ("reference"), in the same run on the fixture network; the gut
// run times the loop too and reports the ratio, and a 44 Hz loop thread's
// p99 lateness while it runs and alone.

#include "gearbox/protocol/citp_protocol.h"
#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/parlo/CitpStackRig.h"

#include <benchmark/benchmark.h>

#include <QPointer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::citp::FakeMediaServer;

constexpr int Types = 9;
constexpr int LibrariesAType = 10;
constexpr int Elements = 255;
constexpr std::size_t ElementRecords = Types * LibrariesAType;

// The process's stack and the fake server on a thread of the fixture
// network for the whole run; a paced server announced to the stack and a
// second listening port for the plain loop.
class Environment {
public:
    static Environment& Get()
    {
        testsupport::EnsureQtCore();
        static Environment environment;
        return environment;
    }
    ~Environment()
    {
        m_end.set_value();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::string const& Error() const { return m_error; }
    FakeMediaServer& Fake() { return *m_fake; }
    unsigned short ReferencePort() const { return m_referencePort; }

    // Runs on the network's thread, where the adapter's thread must start.
    template <typename Work>
    auto There(Work work)
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_work.push_back([&task] { task(); });
        }
        m_wake.notify_one();
        return result.get();
    }

private:
    Environment()
    {
        std::promise<void> ready;
        m_thread = std::thread([this, &ready] {
            bool ran = false;
            testsupport::FixtureNetwork network;
            network.Run([&](testsupport::PeerNamespace& peer) {
                ran = true;
                testsupport::ScopedLogRecorder log;
                m_fake = std::make_unique<FakeMediaServer>(peer);
                m_error = Prepare(log);
                ready.set_value();
                auto ended = m_end.get_future();
                while (ended.wait_for(0s) != std::future_status::ready) {
                    std::unique_lock<std::mutex> hold(m_lock);
                    m_wake.wait_for(hold, 10ms, [&] { return !m_work.empty(); });
                    while (!m_work.empty()) {
                        auto work = std::move(m_work.front());
                        m_work.erase(m_work.begin());
                        hold.unlock();
                        work();
                        hold.lock();
                    }
                }
                CITP::citp_stack::Get().setEnabled(false);
                m_fake.reset();
            });
            if (!ran) {
                m_error = "no fixture network (needs root and network namespaces)";
                ready.set_value();
            }
        });
        ready.get_future().wait();
    }

    std::string Prepare(testsupport::ScopedLogRecorder& log)
    {
        if (!m_fake->Error().empty())
            return m_fake->Error();
        if (!thumbnailtest::StartService())
            return "the thumbnail service did not start";
        CITP::citp_stack& stack = CITP::citp_stack::Get();
        stack.setEnabled(true);
        if (!testsupport::Eventually([&] { return log->Count(Os::Log::Information, "UDP socket started ") > 0; }, 10000,
                                     10))
            return "the CITP stack did not open";
        unsigned short const port = m_fake->Listen();
        std::size_t const from = m_fake->Lines();
        if (port == 0 || !m_fake->Ploc(port, {{"name", "Paced"}}))
            return "no server";
        auto const accepted = m_fake->Await(
            from, [&](QVariantMap const& e) { return e["event"] == "accepted" && e["port"].toUInt() == port; }, 10s);
        if (!accepted)
            return "the stack did not connect";
        int const connection = accepted->value("conn").toInt();
        if (!testsupport::Eventually([&] { return m_fake->Messages(connection).size() >= 3; }, 10000, 10) ||
            !m_fake->Do(
                {{"op", "answer"}, {"conn", connection}, {"libraries", LibrariesAType}, {"elements", Elements}}) ||
            !m_fake->Do({{"op", "sinf"},
                         {"conn", connection},
                         {"minor", 2},
                         {"product", "coolux Pandoras Box"},
                         {"types", 0x01FF}}) ||
            !testsupport::Eventually([&] { return stack.getNumNotified() == 1; }, 10000, 10))
            return "the server was not announced";
        m_referencePort = m_fake->Listen();
        return m_referencePort == 0 ? "no second port" : "";
    }

    std::string m_error;
    std::unique_ptr<FakeMediaServer> m_fake;
    unsigned short m_referencePort = 0;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::function<void()>> m_work;
    std::promise<void> m_end;
    std::thread m_thread;
};

// A thread that wakes at 44 Hz and keeps how late each wake was.
class Loop {
public:
    Loop()
        : m_thread([this] {
              auto next = Clock::now();
              while (!m_stop) {
                  next += std::chrono::microseconds(1000000 / 44);
                  std::this_thread::sleep_until(next);
                  m_lateUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - next).count());
              }
          })
    {}
    // The p99 lateness in microseconds.
    double Stop()
    {
        m_stop = true;
        m_thread.join();
        std::sort(m_lateUs.begin(), m_lateUs.end());
        return m_lateUs.empty() ? 0 : m_lateUs[m_lateUs.size() * 99 / 100];
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<double> m_lateUs;
    std::thread m_thread;
};

std::size_t ElementRecordsOf(testsupport::RecordingProtocolManager const& manager)
{
    return manager.Elements().size();
}

// Reads one whole CITP message; empty on an error.
QByteArray ReadMessage(int fd)
{
    QByteArray bytes(20, '\0');
    auto readAll = [fd](char* at, std::size_t count) {
        while (count > 0) {
            ssize_t const got = ::recv(fd, at, count, 0);
            if (got <= 0)
                return false;
            at += got;
            count -= static_cast<std::size_t>(got);
        }
        return true;
    };
    if (!readAll(bytes.data(), 20))
        return {};
    unsigned int const size = CITP::Msg_Header::messageSize(bytes);
    if (size < 20)
        return {};
    bytes.resize(size);
    return readAll(bytes.data() + 20, size - 20) ? bytes : QByteArray();
}

bool SendMessage(int fd, QByteArray const& bytes)
{
    return ::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// The plain loop's connection to the fake, made once; -1 when it failed.
int ReferenceConnection(Environment& environment)
{
    static int const fd = [&environment] {
        FakeMediaServer& fake = environment.Fake();
        std::size_t const from = fake.Lines();
        int const socket = environment.There([&] {
            int const made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(environment.ReferencePort());
            address.sin_addr.s_addr = htonl(testsupport::FixtureNetwork::TheirIp);
            if (::connect(made, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(made);
                return -1;
            }
            return made;
        });
        auto const accepted = fake.Await(
            from,
            [&](QVariantMap const& e) {
                return e["event"] == "accepted" && e["port"].toUInt() == environment.ReferencePort();
            },
            10s);
        if (socket < 0 || !accepted ||
            !fake.Do({{"op", "answer"},
                      {"conn", accepted->value("conn")},
                      {"libraries", LibrariesAType},
                      {"elements", Elements}}))
            return -1;
        return socket;
    }();
    return fd;
}

// One enumeration by the plain loop, one request at a time: the elements.
std::size_t ReferenceRound(int fd)
{
    std::size_t elements = 0;
    for (unsigned char type = 1; type <= Types; ++type) {
        QByteArray request;
        request >> CITP::Msg_MSEX_GELI(2, type, QStringLiteral("0,0,0,0"), {});
        if (!SendMessage(fd, request))
            return elements;
        CITP::Msg_MSEX_ELIN const libraries(ReadMessage(fd));
        for (auto const& library : libraries.GetLibraries()) {
            QByteArray ask;
            ask >> CITP::Msg_MSEX_GEIN(2, type, library.LibraryId, {});
            if (!SendMessage(fd, ask))
                return elements;
            elements += CITP::Msg_MSEX_MEIN(ReadMessage(fd)).GetMediaInformation().size();
        }
    }
    return elements;
}

void EnumerationReference(benchmark::State& state)
{
    Environment& environment = Environment::Get();
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    int const fd = ReferenceConnection(environment);
    if (fd < 0) {
        state.SkipWithError("the plain loop could not connect");
        return;
    }
    for (auto _ : state)
        if (ReferenceRound(fd) != static_cast<std::size_t>(Types * LibrariesAType * Elements)) {
            state.SkipWithError("the plain loop lost replies");
            break;
        }
    state.counters["elements"] = Types * LibrariesAType * Elements;
}

void EnumerationGut(benchmark::State& state)
{
    Environment& environment = Environment::Get();
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    double const aloneUs = [] {
        Loop loop;
        std::this_thread::sleep_for(2s);
        return loop.Stop();
    }();
    Loop loop;
    int rounds = 0;
    auto const started = Clock::now();
    for (auto _ : state) {
        ++rounds;
        testsupport::RecordingProtocolManager manager;
        // Each adapter takes the announced server up anew and enumerates it.
        QPointer<GearBox::CitpProtocol> adapter = environment.There(
            [&manager] { return QPointer<GearBox::CitpProtocol>(new GearBox::CitpProtocol(manager)); });
        bool const whole =
            testsupport::Eventually([&] { return ElementRecordsOf(manager) == ElementRecords; }, 60000, 1);
        emit adapter->finished();
        if (!whole) {
            state.SkipWithError("the enumeration did not finish within 60 s");
            break;
        }
    }
    double const withUs = loop.Stop();
    auto const gutTime = Clock::now() - started;
    int const fd = ReferenceConnection(environment);
    auto const referenceStarted = Clock::now();
    for (int round = 0; fd >= 0 && round < rounds; ++round)
        ReferenceRound(fd);
    if (fd >= 0)
        state.counters["reference_over_gut"] = std::chrono::duration<double>(Clock::now() - referenceStarted).count() /
                                               std::chrono::duration<double>(gutTime).count();
    state.counters["elements"] = Types * LibrariesAType * Elements;
    state.counters["loop_p99_alone_us"] = aloneUs;
    state.counters["loop_p99_with_us"] = withUs;
    state.counters["loop_p99_added_us"] = withUs - aloneUs;
}

} // namespace

BENCHMARK(EnumerationGut)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EnumerationReference)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
