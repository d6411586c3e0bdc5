// Image transfer: a whole download (discovery, the request, the repository's
// upload, 1,420-byte reads into the scratch file, the image check and the
// hand-over to a file) between two network namespaces of the benchmark's own
// joined by a veth pair, beside a plain TCP copy of the same file over the
// same pair; and one upload on loopback beside a plain read-and-send loop,
// with the most heap each holds at once.

#include "zubswr/zubswr.h"

#include "system/os/osarchive.h"
#include "system/qorlib/file_stream.h"
#include "testsupport/system/AllocationCounter.h"
#include "testsupport/system/NetInterfaces.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

GUT_TESTSUPPORT_COUNTING_NEW

namespace {

constexpr std::uint16_t Port = 6600;
constexpr std::uint16_t ReferencePort = 6700;
constexpr char const* serverIp = "10.64.0.1";
constexpr char const* clientIp = "10.64.0.2";
constexpr unsigned int Code = static_cast<unsigned int>(ZubSwr::NodeImageCode);
constexpr std::size_t Block = 65536;

std::string Step(std::string error, std::string const& next)
{
    return error.empty() ? next : error;
}

Net::HostIp Ip(char const* text)
{
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

sockaddr_in Endpoint(char const* ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A software image of noise files, as the system's archive writer makes it.
std::string MakeImage(testsupport::TempDir const& dir, std::string const& name, std::size_t size)
{
    std::string const tree = dir / (name + ".tree");
    ::mkdir(tree.c_str(), 0755);
    std::mt19937 random(static_cast<unsigned int>(size));
    std::vector<char> noise(size);
    for (char& c : noise)
        c = static_cast<char>(random());
    std::ofstream(tree + "/rx5k", std::ios::binary).write(noise.data(), static_cast<std::streamsize>(noise.size()));
    std::string const path = dir / name;
    Os::Archive archive(qor::string<wchar_t>(path.c_str()));
    bool const made =
        archive.Create() && archive.Add(qor::string<wchar_t>(tree.c_str()).c_str(), L"rx5k") && archive.Close();
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    return made ? path : std::string();
}

std::size_t FileSize(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The reference repository: reads the request and sends the file in blocks.
void PlainUpload(int connection, std::string const& path)
{
    std::uint8_t request[4];
    if (::recv(connection, request, sizeof request, MSG_WAITALL) == 4) {
        int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<std::uint8_t> buffer(Block);
        for (ssize_t n; file >= 0 && (n = ::read(file, buffer.data(), buffer.size())) > 0;)
            if (::send(connection, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
        if (file >= 0)
            ::close(file);
    }
    ::close(connection);
}

// The reference client: the request, then every byte into a file.
bool PlainDownload(char const* ip, std::uint16_t port, std::string const& into)
{
    int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in const to = Endpoint(ip, port);
    std::uint8_t const request[4] = {std::uint8_t(Code >> 24), std::uint8_t(Code >> 16), std::uint8_t(Code >> 8),
                                     std::uint8_t(Code)};
    bool ok = ::connect(s, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 0 &&
              ::send(s, request, sizeof request, MSG_NOSIGNAL) == 4;
    int const file = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::uint8_t> buffer(Block);
    for (ssize_t n; ok && (n = ::recv(s, buffer.data(), buffer.size(), 0)) != 0;)
        ok = n > 0 && ::write(file, buffer.data(), static_cast<std::size_t>(n)) == n;
    ok = ::close(file) == 0 && ok;
    ::close(s);
    return ok;
}

// The rig's frameworks and threads run until the process ends, so the rig
// itself is never destroyed; its directories are, at exit.
struct RigDirectories {
    testsupport::TempDir root;
    testsupport::TempDir files;
};

struct Rig {
    testsupport::TempDir const& root;
    std::unique_ptr<testsupport::ScopedRootPrefix> prefix;
    testsupport::TempDir const& files;
    testsupport::PeerNamespace serving;
    testsupport::PeerNamespace client;
    std::string error;
    std::string image;
    std::unique_ptr<ZubNet::Framework> serverLan;
    std::unique_ptr<ZubSwr::Framework> repository;
    std::unique_ptr<ZubNet::Framework> clientLan;
    std::unique_ptr<ZubSwr::Framework> node;
    int referenceListener = -1;
    std::thread referenceServer;

    explicit Rig(RigDirectories const& directories) : root(directories.root), files(directories.files)
    {
        // The adapters read their settings below a root of the rig's own.
        ::mkdir((root / "etc").c_str(), 0755);
        ::mkdir((root / "etc/network").c_str(), 0755);
        root.WriteFile("etc/network/interfaces", "auto lo\niface lo inet loopback\n");
        ::symlink("/proc", (root / "proc").c_str());
        prefix = std::make_unique<testsupport::ScopedRootPrefix>(root.Path());

        image = MakeImage(files, "rx5k.tar.gz", 32u << 20);
        error = Step(serving.Error(), client.Error());
        if (image.empty())
            error = Step(error, "cannot make the image");
        if (error.empty())
            error = serving.Run([&] {
                std::string e = testsupport::AddVethPair("swr0", "swr1");
                e = Step(e, testsupport::MoveToNamespace("swr1", client.ThreadId()));
                e = Step(e, testsupport::SetInterfaceAddress("swr0", serverIp, "255.255.255.0"));
                e = Step(e, testsupport::SetInterfaceUp("swr0", true));
                return e;
            });
        if (error.empty())
            error = client.Run([&] {
                std::string e = testsupport::SetInterfaceAddress("swr1", clientIp, "255.255.255.0");
                e = Step(e, testsupport::SetInterfaceUp("swr1", true));
                e = Step(e, testsupport::AwaitRunning("swr1"));
                return Step(e, testsupport::AddInterfaceRoute("swr1", "239.255.108.0", 24));
            });
        if (error.empty())
            error = serving.Run([&] {
                std::string e = testsupport::AwaitRunning("swr0");
                e = Step(e, testsupport::AddInterfaceRoute("swr0", "239.255.108.0", 24));
                if (!e.empty())
                    return e;
                serverLan = Lan(L"swr0", serverIp);
                if (!serverLan)
                    return std::string("the repository's LAN did not start on swr0");
                repository = std::make_unique<ZubSwr::Framework>(*serverLan);
                repository->GetLoader().SetFileMap({{ZubSwr::NodeImageCode, qor::string<wchar_t>(image.c_str())}});
                if (!repository->Initialize(true))
                    return std::string("the repository did not start");
                referenceListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int const on = 1;
                ::setsockopt(referenceListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                sockaddr_in const at = Endpoint(serverIp, ReferencePort);
                if (::bind(referenceListener, reinterpret_cast<sockaddr const*>(&at), sizeof at) != 0 ||
                    ::listen(referenceListener, 8) != 0)
                    return std::string("the reference server cannot listen");
                referenceServer = std::thread([this] {
                    for (int c; (c = ::accept4(referenceListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                        PlainUpload(c, image);
                });
                return std::string();
            });
        if (error.empty())
            error = client.Run([&] {
                clientLan = Lan(L"swr1", clientIp);
                if (!clientLan)
                    return std::string("the node's LAN did not start on swr1");
                node = std::make_unique<ZubSwr::Framework>(*clientLan);
                return std::string(node->Initialize(false) ? "" : "the node's reload service did not start");
            });
    }

    // A LAN framework on the adapter, made and started on the calling
    // thread, so that its sockets belong to that thread's namespace.
    static std::unique_ptr<ZubNet::Framework> Lan(wchar_t const* name, char const* ip)
    {
        auto lan = std::make_unique<ZubNet::Framework>();
        Os::NetworkAdapter::Config config;
        config.name = name;
        lan->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(config));
        if (!lan->Initialize(Port) || lan->GetAdapter().GetCurrentAdapter().GetAddress() != Ip(ip))
            return nullptr;
        return lan;
    }
};

Rig& TheRig()
{
    static RigDirectories directories;
    static Rig* rig = new Rig(directories);
    return *rig;
}

// The whole image, from the request to the last byte in the node's file.
void Transfer(benchmark::State& state, bool gut)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(("no rig: " + rig.error).c_str());
        return;
    }
    std::string const into = rig.files / (gut ? "downloaded.gut" : "downloaded.reference");
    std::size_t const size = FileSize(rig.image);
    for (auto _ : state) {
        bool ok = false;
        auto const start = std::chrono::steady_clock::now();
        rig.client.Run([&] {
            if (gut) {
                qor::file_ostream out;
                out.open(qor::string<wchar_t>(into.c_str()).c_str(), false, false);
                ok = rig.node->GetLoader().Download(Code, out) && out.close();
            } else {
                ok = PlainDownload(serverIp, ReferencePort, into);
            }
            return std::string();
        });
        auto const end = std::chrono::steady_clock::now();
        if (!ok || FileSize(into) != size) {
            state.SkipWithError("the image did not arrive whole");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::remove(into.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// One upload on loopback to a client that drains it, timed on the uploading
// thread, with the most heap that thread held at once.
void Upload(benchmark::State& state, bool gut)
{
    testsupport::TempDir dir;
    std::string const path = MakeImage(dir, "image.tar.gz", static_cast<std::size_t>(state.range(0)));
    ZubNet::Framework lan;
    ZubSwr::Framework service(lan);
    service.GetLoader().SetFileMap({{ZubSwr::NodeImageCode, qor::string<wchar_t>(path.c_str())}});
    Net::Socket listener(Net::Socket::Tcp);
    listener.Bind(Net::Address(Net::HostIp(0x7F000001), Net::HostPort(0)));
    listener.Listen(4);
    Net::Address const at = listener.GetAddress();
    // Each upload's peak; the log's own tables may grow during one of them.
    std::vector<double> peaks;
    for (auto _ : state) {
        std::thread drain([&] {
            int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in const to = Endpoint("127.0.0.1", at.GetHostPort());
            std::uint8_t const request[4] = {std::uint8_t(Code >> 24), std::uint8_t(Code >> 16),
                                             std::uint8_t(Code >> 8), std::uint8_t(Code)};
            if (::connect(s, reinterpret_cast<sockaddr const*>(&to), sizeof to) == 0 &&
                ::send(s, request, sizeof request, MSG_NOSIGNAL) == 4) {
                std::vector<std::uint8_t> buffer(Block);
                while (::recv(s, buffer.data(), buffer.size(), 0) > 0) {
                }
            }
            ::close(s);
        });
        Net::Address from;
        Net::Socket accepted = listener.Accept(from, 2000);
        auto* data = new ZubSwr::Loader::UploadData{from, accepted, &service.GetLoader()};
        testsupport::AllocationCounter counter;
        if (gut) {
            ZubSwr::Loader::UploadMain(data);
        } else {
            PlainUpload(::dup(accepted.GetDescriptor()), path);
            delete data;
        }
        peaks.push_back(static_cast<double>(counter.PeakBytes()));
        accepted.Close();
        drain.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize(path)));
    std::sort(peaks.begin(), peaks.end());
    state.counters["peak_heap_bytes"] = peaks.empty() ? 0.0 : peaks[peaks.size() / 2];
    state.counters["peak_heap_max"] = peaks.empty() ? 0.0 : peaks.back();
}

} // namespace

BENCHMARK_CAPTURE(Transfer, gut, true)
    ->Name("Transfer/gut")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(Transfer, reference, false)
    ->Name("Transfer/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(Upload, gut, true)->Name("Upload/gut")->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Upload, reference, false)
    ->Name("Upload/reference")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);
