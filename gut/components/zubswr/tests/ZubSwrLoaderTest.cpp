#include "zubswr/tests/ImageFixture.h"
#include "zubswr/tests/ReloadFixture.h"

#include "system/net/tests/Loopback.h"
#include "system/qorlib/file_stream.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/ScopedEnv.h"
#include "testsupport/system/TempDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <thread>

namespace zubswrtest {
namespace {

using namespace ZubSwr;

constexpr unsigned int Code = static_cast<unsigned int>(NodeImageCode);

// What a client that asks for a code gets before the server closes.
std::optional<Bytes> Fetch(unsigned int code, bool sendCode = true, millisecs wait = 5000)
{
    Net::Socket client(Net::Socket::Tcp);
    if (!client.Connect(Net::Address(Lan, Port), 2000))
        return std::nullopt;
    std::uint8_t const request[4] = {std::uint8_t(code >> 24), std::uint8_t(code >> 16), std::uint8_t(code >> 8),
                                     std::uint8_t(code)};
    if (sendCode && client.Send(request, 4, 1000) != 4)
        return std::nullopt;
    Bytes got;
    std::uint8_t block[4096];
    for (int i = 0; i < 100000; ++i) {
        int const n = client.Receive(block, sizeof block, wait);
        if (n == Net::Socket::GracefulShutdown)
            return got;
        if (n <= 0)
            return std::nullopt;
        got.insert(got.end(), block, block + n);
    }
    return std::nullopt;
}

std::size_t Entries(std::string const& directory)
{
    std::size_t n = 0;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (dirent const* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

double ProcessCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class ZubSwrLoaderTest : public ReloadTest {
protected:
    testsupport::TempDir m_files;
    testsupport::TempDir m_scratch;
    testsupport::ScopedEnv m_tmpdir{"TMPDIR", m_scratch.Path().c_str()};

    FileMap Serve(std::string const& name, Bytes const& bytes)
    {
        WriteBytes(m_files / name, bytes);
        return FileMap{{NodeImageCode, qor::string<wchar_t>((m_files / name).c_str())}};
    }
};

TEST_F(ZubSwrLoaderTest, DiscoveryIsAnsweredOnlyWithItsOwnBytes)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        ASSERT_TRUE(reload.Initialize(true));
        Net::Socket peer = UdpAt(PeerIp);

        struct Case {
            char const* name;
            Datagram sent;
            std::optional<Datagram> answer;
            char const* line;
        };
        std::vector<Case> const cases = {
            {"a discover", ToBytes(EncodeDiscover()), Datagram{0x83, 0xF9, 0xB5, 0x23},
             "Received software repository server discover"},
            {"a legacy discover", ToBytes(EncodeLegacyDiscover()), Datagram{0xAE, 0xF3, 0x12, 0xF3},
             "Received legacy software repository server discover"},
            {"a discover with its bytes swapped", {0x83, 0xF8, 0x23, 0xB5}, std::nullopt, "Bad magic 9141"},
            {"a legacy discover with another word", {0xAE, 0xF3, 0x00, 0x01}, std::nullopt, "Invalid slice 1"},
            {"a discover cut short", {0x83, 0xF8, 0xB5}, std::nullopt, "Bad magic 0"},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            SendTo(peer, GroupAddress, c.sent);
            std::optional<Datagram> const answer = Receive(peer, c.answer ? 2000 : 300);
            EXPECT_EQ(answer, c.answer);
            EXPECT_TRUE(Logged(c.line));
        }
        // Listening on the adapter's own address at the session port.
        EXPECT_EQ(reload.GetLoader().GetListenAddress(), Net::Address(Lan, Port));
    });
}

TEST_F(ZubSwrLoaderTest, ANodeThatDoesNotServeTakesNoRequests)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        ASSERT_TRUE(reload.Initialize(false));
        EXPECT_TRUE(reload.GetLoader().IsInitialized());
        EXPECT_FALSE(lan.GetServer().UnregisterRaw(DiscoverType));
        EXPECT_FALSE(lan.GetServer().UnregisterRaw(LegacyType));
        EXPECT_FALSE(reload.GetLoader().GetListenAddress().IsValid());
        EXPECT_EQ(Members(lan), 1u);
        EXPECT_FALSE(Fetch(Code));

        // With no repository anywhere the download gives up after its tries.
        testsupport::ByteStream out;
        EXPECT_FALSE(reload.GetLoader().Download(Code, out));
        EXPECT_EQ(Count("Server reply timeout"), Loader::DiscoverAttempts);
        EXPECT_TRUE(Logged("Software repository server not found"));
        EXPECT_TRUE(out.Bytes().empty());
    });
}

TEST_F(ZubSwrLoaderTest, AnUploadSendsTheFileByteForByteAndCloses)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        Loader& loader = reload.GetLoader();
        FileMap files;
        for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131073u}) {
            std::string const name = "image" + std::to_string(size);
            WriteBytes(m_files / name, Noise(size, static_cast<unsigned int>(size)));
            files.emplace(static_cast<std::int32_t>(size), qor::string<wchar_t>((m_files / name).c_str()));
        }
        files.emplace(42, qor::string<wchar_t>());
        files.emplace(43, qor::string<wchar_t>((m_files / "missing").c_str()));
        loader.SetFileMap(files);
        ASSERT_TRUE(reload.Initialize(true));

        for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131073u}) {
            SCOPED_TRACE(size);
            std::optional<Bytes> const got = Fetch(static_cast<unsigned int>(size));
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, Noise(size, static_cast<unsigned int>(size)));
        }
        EXPECT_TRUE(Logged("Software image upload to 127.0.0.1:"));

        struct Refusal {
            unsigned int code;
            bool sendCode;
            char const* line;
        };
        for (Refusal const& r : {Refusal{2, true, "Unknown command 2 from 127.0.0.1:"},
                                 Refusal{42, true, "File code 0000002anot found in image cache"},
                                 Refusal{43, true, "Cannot open image file \""},
                                 Refusal{0, false, "Code receive failure from 127.0.0.1:"}}) {
            SCOPED_TRACE(r.line);
            std::optional<Bytes> const got = Fetch(r.code, r.sendCode, Loader::CodeTimeout + 2000);
            ASSERT_TRUE(got);
            EXPECT_TRUE(got->empty());
            EXPECT_TRUE(Logged(r.line));
        }
    });
}

TEST_F(ZubSwrLoaderTest, ADownloadHandsOnOnlyAWholeImage)
{
    Bytes const image = ImageOfSize(2097153);
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        ASSERT_TRUE(reload.Initialize(true));
        Loader& loader = reload.GetLoader();
        // Not in the temporary directory, which must stay empty.
        std::string const into = m_files / "node";
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        std::string const path = into + "/rx5k.tar.gz";
        mode_t const mask = ::umask(0);
        ::umask(mask);

        struct Case {
            char const* name;
            Bytes served;
            bool whole;
        };
        Bytes corrupt = image;
        corrupt[corrupt.size() / 2] ^= 1;
        std::vector<Case> const cases = {
            {"an image of two blocks of the download and a byte", image, true},
            {"the image cut short", Bytes(image.begin(), image.end() - 1), false},
            {"the image cut after its first block", Bytes(image.begin(), image.begin() + 1048576), false},
            {"a changed byte", corrupt, false},
            {"an empty file", {}, false},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            // Not a file map set after Initialize in a program, but the uploads read it afresh.
            loader.SetFileMap(Serve("image.tar.gz", c.served));
            testsupport::ByteStream out;
            EXPECT_EQ(loader.Download(Code, out), c.whole);
            EXPECT_EQ(out.Bytes(), c.whole ? c.served : Bytes());
            EXPECT_EQ(Entries(m_scratch.Path()), 0u);

            // Into a file: one that holds nothing takes the image under its
            // name by a rename, one that holds a header as a stream does.
            for (bool const header : {false, true}) {
                SCOPED_TRACE(header ? "into a file after its header" : "into an empty file");
                qor::file_ostream file;
                file.open(qor::string<wchar_t>(path.c_str()).c_str(), false, header);
                EXPECT_EQ(loader.Download(Code, file), c.whole);
                // The stream goes on after the image, in the file under its name.
                std::uint8_t const more = 0x5A;
                file.write(&more, 1);
                EXPECT_TRUE(file.close());
                Bytes expected = header ? Bytes{0, 0} : Bytes();
                if (c.whole)
                    expected.insert(expected.end(), c.served.begin(), c.served.end());
                expected.push_back(more);
                EXPECT_EQ(ReadBytes(path), expected);
                struct stat st {};
                ASSERT_EQ(::stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0770u & ~mask);
                // Nothing but the file itself is left, beside it or in the temporary directory.
                EXPECT_EQ(Entries(into), 1u);
                EXPECT_EQ(Entries(m_scratch.Path()), 0u);
            }
        }
        EXPECT_EQ(Count("Refused image for device code 4210688011 from server 127.0.0.1:6600"), 12u);
    });
}

TEST_F(ZubSwrLoaderTest, ADownloadPrefersTheHostThatOrderedTheReload)
{
    Run([&] {
        // The repository, answering discovery at once.
        ZubNet::Framework repositoryLan;
        ASSERT_TRUE(repositoryLan.Initialize(Port));
        Framework repository(repositoryLan);
        ASSERT_TRUE(repository.Initialize(true));
        repository.GetController().Shutdown();

        // The node.
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework node(lan);
        ASSERT_TRUE(node.Initialize(false));
        Controller& controller = node.GetController();

        // A second repository on another host, which answers late.
        Net::Socket other = GroupListener();
        Net::Socket otherAnswers = UdpAt(PeerIp);
        std::atomic<bool> stop{false};
        std::thread otherRepository([&] {
            for (int i = 0; i < 200 && !stop.load(); ++i) {
                Net::Address from;
                auto const datagram = Receive(other, 50, &from);
                if (!datagram || (*datagram)[0] != 0x83)
                    continue;
                if ((*datagram)[1] == 0xF8) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    SendTo(otherAnswers, from, ToBytes(EncodeDiscoverAnswer(DiscoverMagic)));
                } else if ((*datagram)[1] == 0xF0) {
                    // It answers the node's checks, and then orders the reload.
                    DeviceMessage message(controller.GetHardwareAddress(), ZubNet::GetVersion(), "");
                    SendTo(otherAnswers, from, ToBytes(EncodeDeviceDatagram(AnswerType, message)));
                    message.state = StateReload;
                    SendTo(otherAnswers, from, ToBytes(EncodeDeviceDatagram(AnswerType, message)));
                }
            }
        });

        EXPECT_EQ(node.GetLoader().DiscoverServer(1000), Net::Address(Lan, Port));
        EXPECT_EQ(controller.CheckState("node"), StateSameVersion);
        EXPECT_EQ(controller.CheckState("node"), StateReload);
        EXPECT_EQ(node.GetLoader().DiscoverServer(1000), Net::Address(PeerIp, Port));
        stop.store(true);
        otherRepository.join();
    });
}

TEST_F(ZubSwrLoaderTest, UploadsAreCappedAndShutdownCutsThemShort)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        Loader& loader = reload.GetLoader();
        loader.SetFileMap(Serve("image", Noise(1000)));
        ASSERT_TRUE(reload.Initialize(true));

        // Clients that never send their code hold an upload each.
        std::vector<Net::Socket> holding;
        for (unsigned int i = 0; i < Loader::MaxUploads; ++i) {
            holding.emplace_back(Net::Socket::Tcp);
            ASSERT_TRUE(holding.back().Connect(Net::Address(Lan, Port), 2000));
        }
        ASSERT_TRUE(testsupport::Eventually([&] { return loader.GetUploadCount() == Loader::MaxUploads; }, 2000, 5));
        nettest::Stopwatch refused;
        std::optional<Bytes> const got = Fetch(Code);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->empty());
        EXPECT_LT(refused.Elapsed(), 1000);
        EXPECT_TRUE(Logged("Too many uploads, refusing 127.0.0.1:"));

        // One ends: the next request is served.
        holding.pop_back();
        ASSERT_TRUE(testsupport::Eventually([&] { return loader.GetUploadCount() < Loader::MaxUploads; }, 12000, 10));
        EXPECT_EQ(Fetch(Code), Noise(1000));

        nettest::Stopwatch shutdown;
        reload.Shutdown();
        EXPECT_LT(shutdown.Elapsed(), 2000);
        EXPECT_EQ(loader.GetUploadCount(), 0u);
    });
}

TEST_F(ZubSwrLoaderTest, AClientThatStopsReadingIsGivenUpWithoutSpinning)
{
    Run([&] {
        ZubNet::Framework lan;
        ASSERT_TRUE(lan.Initialize(Port));
        Framework reload(lan);
        Loader& loader = reload.GetLoader();
        loader.SetFileMap(Serve("image", Noise(32 << 20)));
        loader.SetSendTimeout(1000);
        ASSERT_TRUE(reload.Initialize(true));

        Net::Socket client(Net::Socket::Tcp);
        ASSERT_TRUE(client.SetReceiveBufferCapacity(4096));
        ASSERT_TRUE(client.Connect(Net::Address(Lan, Port), 2000));
        std::uint8_t const request[4] = {0xFA, 0xFA, 0x00, 0x0B};
        ASSERT_EQ(client.Send(request, 4, 1000), 4);
        // The client reads nothing: the upload waits in its send.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        double const cpuBefore = ProcessCpuMs();
        nettest::Stopwatch stalled;
        ASSERT_TRUE(Logged("Image send failure to 127.0.0.1:", 5000));
        double const cpu = ProcessCpuMs() - cpuBefore;
        EXPECT_LT(cpu, stalled.Elapsed() / 4.0);
        EXPECT_TRUE(Logged(": timed out"));
        ASSERT_TRUE(testsupport::Eventually([&] { return loader.GetUploadCount() == 0; }, 2000, 5));
    });
}

} // namespace
} // namespace zubswrtest
