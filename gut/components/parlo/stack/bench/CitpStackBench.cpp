// A full enumeration of a media server's 9 libraries of 10 sub-libraries of
// 255 media each, as the media-server adapter walks it: one GELI for the
// root, one for each library, one GEIn for each sub-library. "gut" is a
// paced server (one request at a time), "reference" the same fake server
// unpaced, in the same run on the fixture network. The paced run also
// reports the longest wait of getServers for the table lock.

#include "parlo/messages/citp_msex_requests.h"
#include "testsupport/parlo/CitpStackRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
    QString const& UnpacedKey() const { return m_unpaced; }

    ~Environment()
    {
        m_end.set_value();
        if (m_thread.joinable())
            m_thread.join();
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
                m_unpaced = Serve(QStringLiteral("Hippo"));
                if (m_paced.isEmpty() || m_unpaced.isEmpty())
                    m_error = "the fake media server was not announced";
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
        unsigned short const port = m_rig->fake.Listen();
        int const connection = m_rig->Announce(port, product);
        if (connection == 0 || !m_rig->fake.Do({{"op", "answer"},
                                                {"conn", connection},
                                                {"libraries", Libraries},
                                                {"sublibraries", SubLibraries},
                                                {"elements", Elements}}))
            return {};
        return Key(port);
    }

    std::string m_error;
    std::unique_ptr<Rig> m_rig;
    QString m_paced;
    QString m_unpaced;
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

void Enumerate(benchmark::State& state, bool paced)
{
    Environment& environment = Environment::Get();
    if (!environment.Error().empty()) {
        state.SkipWithError(environment.Error().c_str());
        return;
    }
    citp_stack& stack = environment.Stack();
    Enumeration enumeration(stack, paced ? environment.PacedKey() : environment.UnpacedKey());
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

void EnumerationGut(benchmark::State& state)
{
    Enumerate(state, true);
}

void EnumerationReference(benchmark::State& state)
{
    Enumerate(state, false);
}

} // namespace

BENCHMARK(EnumerationGut)->Name("CitpEnumeration/gut")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EnumerationReference)
    ->Name("CitpEnumeration/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
