// Looks at a login over the LAN at the stored work factor: a console's
// request to the show served here until its reply, beside OpenSSL's PBKDF2
// of the same count called directly, which every login pays. Before the
// first login and after each, outside their time, the logins' run also
// times a bare digest, so that each login is set against the digests right
// beside it and the two tails are compared over the same moments of a
// loaded machine, and then the project's own digest of the same count, for
// what the login adds to the digest it runs; 100 logins, so that the 99th
// percentile is not simply the slowest. And a logout asked while another
// console logs in without pause, beside the same logout on an idle server,
// for the delay a login adds to other requests. Node and consoles stand in a
// network namespace of the run's own, on loopback.

#include "lightinglayer/lumadex/show/lumadex_hashed_password.h"
#include "lightinglayer/lumadex/show/lumadex_pbkdf2_sha256.h"
#include "lightinglayer/lumadex/show/lumadex_user_login.h"
#include "lightinglayer/lumadex/show/lumadex_user_login_manager.h"
#include "system/comm/database/comm_database_manager.h"
#include "system/xtti/xtti.h"
#include "testsupport/lan/FakePeer.h"
#include "testsupport/lan/ServiceRequest.h"
#include "testsupport/lumadex/SecureShow.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Lumadex::HashedPassword;
using Lumadex::UserLogin;

constexpr std::uint16_t Port = 6795;
constexpr std::uint32_t ShowId = 7;
constexpr wchar_t const* LoginPassword = L"lights up";
constexpr char const* LoginPasswordUtf8 = "lights up";
constexpr int Logins = 100;
constexpr int Logouts = 200;

Gut::Guid Console(std::uint8_t index)
{
    return Gut::Guid(3, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 9, index}));
}

Bytes Accepted()
{
    return {0, UserLogin::Accepted};
}

Bytes LoginBytes()
{
    testsupport::ByteStream out;
    UserLogin::WriteLogin(out, L"Ann", LoginPassword);
    return out.Bytes();
}

Bytes LogoutBytes()
{
    testsupport::ByteStream out;
    UserLogin::WriteLogout(out, L"Ann");
    return out.Bytes();
}

// A secure show served by this node on the LAN of the run's own namespace,
// whose user Ann has a password hashed at the default count, and two
// consoles that announced themselves.
class LoginLan {
public:
    explicit LoginLan(benchmark::State& state)
    {
        static bool const entered = testsupport::EnterNetNamespace().empty();
        if (!entered) {
            state.SkipWithError("needs a network namespace of its own");
            return;
        }
        testsupport::EnsureQtCore();
        // Objects are stored only once every registration is in.
        if (!xtti::is_initialised())
            xtti::initialise();
        m_application.SetNodeIndex(1);
        if (!ZubNet::Get()->Initialize(Port)) {
            state.SkipWithError("the LAN framework did not start");
            return;
        }
        m_started = true;
        m_show.emplace(false, ShowId);
        if (!m_show->Open() || !m_show->Show().Server().IsActiveServer()) {
            state.SkipWithError("the show was not served");
            return;
        }
        HashedPassword::SetIterations(HashedPassword::DefaultIterations);
        m_show->AddUser(L"Ann", LoginPassword);
        m_show->SetSecurity(true);
        for (std::uint8_t i = 0; i < 2; ++i) {
            m_consoles.emplace_back(Console(5 + i), 0x7F000005u + i, Port);
            if (!testsupport::MakeKnown(*ZubNet::Get(), m_consoles.back())) {
                state.SkipWithError("a console did not become known");
                return;
            }
        }
        m_ready = true;
    }
    ~LoginLan()
    {
        m_show.reset();
        if (m_started) {
            Comm::DatabaseManager::Get()->Shutdown();
            ZubNet::Get()->Shutdown();
        }
    }
    LoginLan(LoginLan const&) = delete;
    LoginLan& operator=(LoginLan const&) = delete;

    bool Ready() const { return m_ready; }
    // The console's request and the server's reply. The console announces
    // itself first, so that it stays known however long the run.
    Bytes Ask(std::size_t console, Bytes const& command)
    {
        m_consoles[console].Announce();
        return testsupport::AskAsPeer(m_consoles[console], m_show->Users().GetLoginManager(), command, 10000);
    }

private:
    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::TestApplication m_application{L"node"};
    bool m_started = false;
    bool m_ready = false;
    std::optional<testsupport::SecureShow> m_show;
    std::vector<testsupport::FakePeer> m_consoles;
};

// The nearest rank: the smallest value that at least a share p of the
// values do not exceed.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    auto const rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void Report(benchmark::State& state, std::vector<double> const& ms)
{
    if (ms.empty())
        return;
    state.counters["p50_ms"] = Percentile(ms, 0.5);
    state.counters["p99_ms"] = Percentile(ms, 0.99);
}

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A clock's time in ms: the process's or the calling thread's CPU time.
double CpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

struct Spent {
    double ms;
    double cpuMs;
};

std::array<unsigned char, 16> const DigestSalt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// OpenSSL's digest of the login's password at the stored count: its wall
// time and its thread's CPU time.
Spent BareDigest()
{
    std::array<unsigned char, 16> const& salt = DigestSalt;
    std::array<unsigned char, 32> digest{};
    double const cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    Clock::time_point const start = Clock::now();
    PKCS5_PBKDF2_HMAC(LoginPasswordUtf8, static_cast<int>(std::strlen(LoginPasswordUtf8)), salt.data(),
                      static_cast<int>(salt.size()), static_cast<int>(HashedPassword::DefaultIterations), EVP_sha256(),
                      static_cast<int>(digest.size()), digest.data());
    benchmark::DoNotOptimize(digest);
    double const ms = MsSince(start);
    return {ms, CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

// The project's digest that a login runs, of the same password, salt and
// count: its wall time.
double OwnDigestMs()
{
    std::array<unsigned char, 32> digest{};
    Clock::time_point const start = Clock::now();
    Lumadex::Pbkdf2HmacSha256(
        {reinterpret_cast<unsigned char const*>(LoginPasswordUtf8), std::strlen(LoginPasswordUtf8)}, DigestSalt,
        HashedPassword::DefaultIterations, digest);
    benchmark::DoNotOptimize(digest);
    return MsSince(start);
}

// Each login over the mean of the digests just before and after it.
std::vector<double> OverNeighbours(std::vector<double> const& logins, std::vector<double> const& digests)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < logins.size(); ++i)
        ratios.push_back(2 * logins[i] / (digests[i] + digests[i + 1]));
    return ratios;
}

void LoginGut(benchmark::State& state)
{
    LoginLan lan(state);
    if (!lan.Ready())
        return;
    Bytes const request = LoginBytes();
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<double> bare;
    std::vector<double> bareCpu;
    std::vector<double> own;
    auto const digest = [&] {
        Spent const spent = BareDigest();
        bare.push_back(spent.ms);
        bareCpu.push_back(spent.cpuMs);
        own.push_back(OwnDigestMs());
    };
    digest();
    for (auto _ : state) {
        double const cpu = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        Clock::time_point const start = Clock::now();
        if (lan.Ask(0, request) != Accepted()) {
            state.SkipWithError("the login was refused");
            break;
        }
        ms.push_back(MsSince(start));
        cpuMs.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu);
        state.PauseTiming();
        digest();
        state.ResumeTiming();
    }
    Report(state, ms);
    if (ms.empty())
        return;
    // Each login over the digests beside it: what the login adds to its
    // digest, the load of its moment on both; and the CPU time of the whole
    // process during the login over the digests' own, which waits on the
    // machine do not lengthen.
    std::vector<double> const pairs = OverNeighbours(ms, bare);
    std::vector<double> const cpuPairs = OverNeighbours(cpuMs, bareCpu);
    // The same reading of each digest against the digests a login away on
    // either side: what the load's swings alone give that reading.
    std::vector<double> barePairs;
    for (std::size_t i = 1; i + 1 < bare.size(); ++i)
        barePairs.push_back(2 * bare[i] / (bare[i - 1] + bare[i + 1]));
    double const bareP50 = Percentile(bare, 0.5);
    double const bareP99 = Percentile(bare, 0.99);
    state.counters["bare_p50_ms"] = bareP50;
    state.counters["bare_p99_ms"] = bareP99;
    state.counters["pair_p50"] = Percentile(pairs, 0.5);
    state.counters["pair_p99"] = Percentile(pairs, 0.99);
    state.counters["cpu_pair_p50"] = Percentile(cpuPairs, 0.5);
    state.counters["cpu_pair_p99"] = Percentile(cpuPairs, 0.99);
    if (!barePairs.empty())
        state.counters["bare_pair_p99"] = Percentile(barePairs, 0.99);
    state.counters["p99_to_bare_p99"] = Percentile(ms, 0.99) / bareP99;
    // Against the project's own digest: what the login adds to it.
    std::vector<double> const ownPairs = OverNeighbours(ms, own);
    state.counters["own_p50_ms"] = Percentile(own, 0.5);
    state.counters["own_p99_ms"] = Percentile(own, 0.99);
    state.counters["own_pair_p50"] = Percentile(ownPairs, 0.5);
    state.counters["own_pair_p99"] = Percentile(ownPairs, 0.99);
    state.counters["p99_to_own_p99"] = Percentile(ms, 0.99) / Percentile(own, 0.99);
    state.counters["p99_to_bare_p50"] = Percentile(ms, 0.99) / bareP50;
}

void LoginReference(benchmark::State& state)
{
    std::vector<double> ms;
    for (auto _ : state)
        ms.push_back(BareDigest().ms);
    Report(state, ms);
}

// Logouts from one console, while the other logs in back to back when
// `busy` says so.
void TimeLogouts(benchmark::State& state, bool busy)
{
    LoginLan lan(state);
    if (!lan.Ready())
        return;
    std::atomic<bool> stop{false};
    std::atomic<int> logins{0};
    std::thread other;
    if (busy) {
        other = std::thread([&] {
            Bytes const request = LoginBytes();
            while (!stop.load())
                if (lan.Ask(1, request) == Accepted())
                    logins.fetch_add(1);
        });
        // The first digest is being computed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Bytes const request = LogoutBytes();
    std::vector<double> ms;
    for (auto _ : state) {
        Clock::time_point const start = Clock::now();
        if (lan.Ask(0, request) != Accepted()) {
            state.SkipWithError("the logout was not answered");
            break;
        }
        ms.push_back(MsSince(start));
    }
    stop.store(true);
    if (other.joinable())
        other.join();
    if (busy && logins.load() == 0)
        state.SkipWithError("no login went through meanwhile");
    Report(state, ms);
}

void LogoutDuringLoginsGut(benchmark::State& state)
{
    TimeLogouts(state, true);
}

void LogoutDuringLoginsReference(benchmark::State& state)
{
    TimeLogouts(state, false);
}

} // namespace

BENCHMARK(LoginGut)->Name("LoginRoundTrip/gut")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Logins);
BENCHMARK(LoginReference)
    ->Name("LoginRoundTrip/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(Logins);
BENCHMARK(LogoutDuringLoginsGut)
    ->Name("LogoutDuringLogins/gut")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(Logouts);
BENCHMARK(LogoutDuringLoginsReference)
    ->Name("LogoutDuringLogins/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(Logouts);
