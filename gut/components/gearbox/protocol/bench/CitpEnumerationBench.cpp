// A paced media server's 9 library types of 10 libraries of 255 media each,
// enumerated end to end by the CITP adapter through the process's CITP
// stack into a protocol manager that keeps the tables ("gut"), beside the
// same requests and replies exchanged one at a time by a plain socket loop
// with the same fake server, parsed into the same tables for the same kind
// of manager ("reference"). Each gut round is followed by two reference
// rounds, one on a thread at the adapter's nice value and one at the
// starter's, and the gut run reports the ratios of the medians. A 44 Hz loop
// thread's p99 lateness is taken in turns alone and while enumerations run
// back to back, as an ordinary thread (frame_scheduling:0) and under the
// engine frame thread's policy (1); with GUT_LOOP_CPU=<n> the loop has that
// core to itself within the process, every other thread of it kept off it.

#include "gearbox/entity/media_url_builder.h"
#include "gearbox/protocol/citp_protocol.h"
#include "gearbox/protocol/protocol_texts.h"
#include "gearbox/thumbnail/tests/ThumbnailRig.h"
#include "parlo/messages/citp_fields.h"
#include "system/net/address.h"
#include "testsupport/gearbox/RecordingProtocolManager.h"
#include "testsupport/parlo/CitpStackRig.h"

#include <benchmark/benchmark.h>

#include <QPointer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <optional>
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

// The adapter's thread's nice value, and the reference thread's to match.
constexpr int AdapterNice = 19;

// GUT_LOOP_CPU's core, or -1.
int LoopCpu()
{
    char const* const text = std::getenv("GUT_LOOP_CPU");
    return text ? std::atoi(text) : -1;
}

// Keeps the calling thread, and so every thread and process it starts
// later, off the loop's core; once, before the environment starts.
void KeepOffTheLoopsCore()
{
    static bool const done = [] {
        int const cpu = LoopCpu();
        cpu_set_t set;
        if (cpu < 0 || sched_getaffinity(0, sizeof set, &set) != 0 || !CPU_ISSET(cpu, &set) || CPU_COUNT(&set) < 2)
            return false;
        CPU_CLR(cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }();
    (void)done;
}

// A thread that wakes at 44 Hz and keeps how late each wake was, apart for
// the wakes while the process is busy and while it is not; on the loop's
// core when one was given.
class Loop {
public:
    // `frameScheduling`: under the engine frame thread's policy, round-robin
    // real time at its lowest priority.
    explicit Loop(bool frameScheduling)
        : m_thread([this, frameScheduling] {
              if (int const cpu = LoopCpu(); cpu >= 0) {
                  cpu_set_t set;
                  CPU_ZERO(&set);
                  CPU_SET(cpu, &set);
                  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
              }
              sched_param parameter{};
              parameter.sched_priority = sched_get_priority_min(SCHED_RR);
              m_scheduled = frameScheduling && pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0;
              auto next = Clock::now();
              while (!m_stop) {
                  next += std::chrono::microseconds(1000000 / 44);
                  std::this_thread::sleep_until(next);
                  double const late = std::chrono::duration<double, std::micro>(Clock::now() - next).count();
                  (m_busy ? m_busyUs : m_quietUs).push_back(late);
              }
          })
    {}
    void Busy(bool busy) { m_busy = busy; }
    // Whether the thread got the frame thread's policy; after Stop().
    bool Scheduled() const { return m_scheduled; }
    // The p99 lateness in microseconds, quiet and busy.
    std::pair<double, double> Stop()
    {
        m_stop = true;
        m_thread.join();
        return {P99(m_quietUs), P99(m_busyUs)};
    }

private:
    static double P99(std::vector<double>& lateUs)
    {
        std::sort(lateUs.begin(), lateUs.end());
        return lateUs.empty() ? 0 : lateUs[lateUs.size() * 99 / 100];
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_busy{false};
    bool m_scheduled = false;
    std::vector<double> m_quietUs;
    std::vector<double> m_busyUs;
    std::thread m_thread;
};

// A protocol manager that keeps copies of the tables it is given, as the
// recording one does, without its call texts, and wakes a waiter at each
// element table.
class TableSink : public testsupport::RecordingProtocolManager {
public:
    void SetMediaLibraries(cloud::Guid const&, GearBox::MediaLibraries const& libraries) override
    {
        std::lock_guard<std::mutex> hold(m_tableLock);
        m_libraryTables.push_back(libraries);
    }
    void SetMediaElements(cloud::Guid const&, GearBox::MediaElements const& elements) override
    {
        {
            std::lock_guard<std::mutex> hold(m_tableLock);
            m_elementTables.push_back(elements);
        }
        m_arrived.notify_all();
    }
    // Whether `count` element tables came within `within`.
    bool Await(std::size_t count, Clock::duration within)
    {
        std::unique_lock<std::mutex> hold(m_tableLock);
        return m_arrived.wait_for(hold, within, [&] { return m_elementTables.size() >= count; });
    }
    // The elements and libraries in all tables.
    std::size_t ElementCount()
    {
        std::lock_guard<std::mutex> hold(m_tableLock);
        std::size_t count = 0;
        for (GearBox::MediaElements const& table : m_elementTables)
            count += table.GetMediaElementMap().size();
        return count;
    }
    std::size_t LibraryCount()
    {
        std::lock_guard<std::mutex> hold(m_tableLock);
        std::size_t count = 0;
        for (GearBox::MediaLibraries const& table : m_libraryTables)
            count += table.GetLibraries().size();
        return count;
    }

private:
    std::mutex m_tableLock;
    std::condition_variable m_arrived;
    std::vector<GearBox::MediaLibraries> m_libraryTables;
    std::vector<GearBox::MediaElements> m_elementTables;
};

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

// The tables of one server as the plain loop makes them: the same records,
// fields and URLs as the adapter's for this server's replies.
struct PlainTables {
    std::string host;
    Net::Address server;
    cloud::Guid id;

    void Libraries(TableSink& sink, CITP::Msg_MSEX_ELIN const& elin) const
    {
        unsigned int const version = 0x100 + elin.GetMsexVersionMinor();
        GearBox::MediaLibraries libraries;
        for (auto const& entry : elin.GetLibraries()) {
            GearBox::MediaLibrary record;
            record.SetVersion(version);
            record.SetLibraryType(elin.GetLibraryType());
            record.SetNumber(CITP::fromLibraryFormat(entry.LibraryId));
            record.SetDmxRangeMin(entry.DMXRangeMin);
            record.SetDmxRangeMax(entry.DMXRangeMax);
            record.SetSubLibraryCount(entry.SubLibraryCount);
            record.SetSubElementCount(entry.ElementCount);
            record.SetName(entry.Name.toStdWString());
            record.SetUrl(GearBox::MediaUrlBuilder(host, server, GearBox::Latin1Text(entry.LibraryId),
                                                   elin.GetLibraryType(), version)
                              .m_url);
            libraries.AddLibrary(record);
        }
        sink.SetMediaLibraries(id, libraries);
    }
    void Elements(TableSink& sink, CITP::Msg_MSEX_MEIN const& mein) const
    {
        unsigned int const version = 0x100 + mein.GetMsexVersionMinor();
        GearBox::MediaElements elements(CITP::fromLibraryFormat(mein.GetLibraryId()), 1);
        elements.SetVersion(version);
        std::string const library =
            GearBox::MediaUrlBuilder(host, server, GearBox::Latin1Text(mein.GetLibraryId()), 1, version).m_url;
        for (auto const& entry : mein.GetMediaInformation()) {
            GearBox::MediaElement element;
            element.SetVersion(version);
            element.SetNumber(entry.Number);
            element.SetSerialNumber(entry.SerialNumber);
            element.SetDmxRangeMin(entry.DMXRangeMin);
            element.SetDmxRangeMax(entry.DMXRangeMax);
            element.SetName(entry.MediaName.toStdWString());
            element.SetMediaVersionTimestamp(entry.MediaVersionTimestamp);
            element.SetWidth(entry.MediaWidth);
            element.SetHeight(entry.MediaHeight);
            element.SetLength(entry.MediaLength);
            element.SetFps(entry.MediaFPS);
            element.SetUrl(GearBox::MediaUrlBuilder::ElementUrl(library, entry.Number));
            elements.AddElement(entry.Number, element);
        }
        sink.SetMediaElements(id, elements);
    }
};

// One enumeration by the plain loop, one request at a time, into the sink;
// false when a reply was lost.
bool ReferenceRound(int fd, PlainTables const& tables, TableSink& sink)
{
    for (unsigned char type = 1; type <= Types; ++type) {
        QByteArray request;
        request >> CITP::Msg_MSEX_GELI(2, type, QStringLiteral("0,0,0,0"), {});
        if (!SendMessage(fd, request))
            return false;
        CITP::Msg_MSEX_ELIN const libraries(ReadMessage(fd));
        tables.Libraries(sink, libraries);
        for (auto const& library : libraries.GetLibraries()) {
            QByteArray ask;
            ask >> CITP::Msg_MSEX_GEIN(2, type, library.LibraryId, {});
            if (!SendMessage(fd, ask))
                return false;
            tables.Elements(sink, CITP::Msg_MSEX_MEIN(ReadMessage(fd)));
        }
    }
    return sink.ElementCount() == static_cast<std::size_t>(Types * LibrariesAType * Elements);
}

PlainTables ReferenceTables(Environment& environment)
{
    return PlainTables{GearBox::CitpProtocol::getHostIp(),
                       Net::Address(GearBox::Latin1Text(testsupport::citp::Key(environment.ReferencePort())).c_str()),
                       testsupport::RecordingProtocolManager::Id(1)};
}

// One reference round on a thread of its own at `nice` (-1: the starter's):
// its time, or none when replies were lost.
std::optional<Clock::duration> TimedReferenceRound(int fd, PlainTables const& tables, int nice)
{
    std::optional<Clock::duration> took;
    std::thread([&] {
        if (nice >= 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        TableSink sink;
        auto const started = Clock::now();
        if (ReferenceRound(fd, tables, sink))
            took = Clock::now() - started;
    }).join();
    return took;
}

// One enumeration by a new adapter into `sink`: its time from the adapter's
// start to the last element table, or none.
std::optional<Clock::duration> GutRound(Environment& environment, TableSink& sink)
{
    auto const started = Clock::now();
    // Each adapter takes the announced server up anew and enumerates it.
    QPointer<GearBox::CitpProtocol> adapter =
        environment.There([&sink] { return QPointer<GearBox::CitpProtocol>(new GearBox::CitpProtocol(sink)); });
    bool const whole = sink.Await(ElementRecords, 60s);
    auto const took = Clock::now() - started;
    emit adapter->finished();
    if (!whole || sink.ElementCount() != static_cast<std::size_t>(Types * LibrariesAType * Elements))
        return std::nullopt;
    return took;
}

double MedianMs(std::vector<Clock::duration> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : std::chrono::duration<double, std::milli>(times[times.size() / 2]).count();
}

void EnumerationReference(benchmark::State& state)
{
    KeepOffTheLoopsCore();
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
    PlainTables const tables = ReferenceTables(environment);
    for (auto _ : state) {
        auto const took = TimedReferenceRound(fd, tables, AdapterNice);
        if (!took) {
            state.SkipWithError("the plain loop lost replies");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
    }
    state.counters["elements"] = Types * LibrariesAType * Elements;
}

void EnumerationGut(benchmark::State& state)
{
    KeepOffTheLoopsCore();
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
    PlainTables const tables = ReferenceTables(environment);
    std::vector<Clock::duration> gut;
    std::vector<Clock::duration> reference;
    std::vector<Clock::duration> referenceAtStartersNice;
    for (auto _ : state) {
        TableSink sink;
        auto const took = GutRound(environment, sink);
        auto const plain = TimedReferenceRound(fd, tables, AdapterNice);
        auto const plainAtStartersNice = TimedReferenceRound(fd, tables, -1);
        if (!took || !plain || !plainAtStartersNice) {
            state.SkipWithError(took ? "the plain loop lost replies" : "the enumeration did not finish within 60 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
        gut.push_back(*took);
        reference.push_back(*plain);
        referenceAtStartersNice.push_back(*plainAtStartersNice);
    }
    // The loop alone and beside enumerations back to back, in turns, so
    // that the machine's own load falls on both alike.
    constexpr auto Slice = 1s;
    constexpr int Slices = 10;
    bool const frameScheduling = state.range(0) != 0;
    Loop loop(frameScheduling);
    for (int slice = 0; slice < Slices; ++slice) {
        bool const busy = slice % 2 == 1;
        loop.Busy(busy);
        for (auto const until = Clock::now() + Slice; Clock::now() < until;) {
            if (!busy) {
                std::this_thread::sleep_until(until);
                continue;
            }
            TableSink sink;
            if (!GutRound(environment, sink)) {
                loop.Stop();
                state.SkipWithError("the enumeration did not finish within 60 s");
                return;
            }
        }
    }
    auto const [aloneUs, withUs] = loop.Stop();
    if (frameScheduling && !loop.Scheduled()) {
        state.SkipWithError("the loop could not take the frame thread's policy");
        return;
    }
    state.counters["elements"] = Types * LibrariesAType * Elements;
    state.counters["gut_median_ms"] = MedianMs(gut);
    state.counters["reference_median_ms"] = MedianMs(reference);
    state.counters["reference_over_gut"] = MedianMs(reference) / MedianMs(gut);
    state.counters["reference_starters_nice_ms"] = MedianMs(referenceAtStartersNice);
    state.counters["reference_starters_nice_over_gut"] = MedianMs(referenceAtStartersNice) / MedianMs(gut);
    state.counters["loop_p99_alone_us"] = aloneUs;
    state.counters["loop_p99_with_us"] = withUs;
    state.counters["loop_p99_added_us"] = withUs - aloneUs;
}

} // namespace

BENCHMARK(EnumerationGut)
    ->ArgName("frame_scheduling")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(EnumerationReference)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
