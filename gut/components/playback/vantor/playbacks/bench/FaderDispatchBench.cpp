// A fader move as the console's main loop takes it: the controller message
// of one of ten faders of the console's panel, its value read from the
// controller gates, the surface's raw move, the master's playback and its
// fader play message sent to the play group, in a network namespace of the
// bench's own; beside the same play message's bytes written by hand and
// sent with sendto.

#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/vantor/playbacks/bench/ProgramStage.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "testsupport/system/Eventually.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;
constexpr int Faders = 10;

class FaderStage : public playbacks_bench::ProgramStage {
public:
    static FaderStage& Get() { return playbacks_bench::CurrentStage<FaderStage>(); }
    std::string const& Error() const { return m_error; }
    testsupport::ControlPlaybackHost& Host() { return m_host; }
    pb::ObjectId First() const { return m_first; }

    FaderStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        // The process keeps the gates' segment object from its first use,
        // named under the prefix of that moment (an earlier stage's): it is
        // dropped, so that the stage connects under its own.
        CController::Disconnect();
        CController::Initialise();
        for (int slot = 0; slot < Faders; ++slot) {
            cloud::HObject<testsupport::HostPlayback> const playback(
                m_host.Cloud().PlaybackOn(slot, 80 + static_cast<unsigned int>(slot)));
            if (!playback.IsValid()) {
                m_error = "a playback was not made";
                return;
            }
            playback->UseStyle(
                Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Lumadex::MasterDescSchema::defaultCueListMaster()));
            // A program's playbacks keep no record of their calls.
            playback->noting = false;
            if (slot == 0)
                m_first = playback->guid;
        }
        // Each fader meets its playback's level and takes it; a move then
        // must end in a fader play message.
        for (std::uint32_t id = 0x1002; id < 0x1002 + Faders; ++id)
            for (unsigned int const value : {128u, 40u}) {
                CController::SetValue(CControllerFader, id, value);
                pb::GutHandleMessage(CControllerMessage(CControllerFader, id));
                // A surface takes one move of a fader a millisecond.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        bool const sent = testsupport::Eventually(
            [&] {
                for (testsupport::SentPlay const& play : m_host.Sent())
                    if (play.command == 14)
                        return true;
                return false;
            },
            2000, 5);
        if (!sent) {
            m_error = "a fader move sent no fader play message";
            return;
        }
        // From now on they leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
    }
    // The dispatch's master states hold surfaces, which must not outlive
    // the cloud. The gates' segment goes with its last user, before the
    // prefix takes its key file.
    ~FaderStage() override
    {
        pb::GutMessageDispatch::Finalize();
        CController::Disconnect();
    }

private:
    testsupport::ScopedSharedMemoryPrefix m_prefix;
    testsupport::ControlPlaybackHost m_host;
    pb::ObjectId m_first;
    std::string m_error;
};

void FaderMoveGut(benchmark::State& state)
{
    FaderStage& stage = FaderStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    unsigned int move = 0;
    // Ten faders at 100 Hz: a move every millisecond, each fader's 10 ms
    // after its last, as a surface takes no two in one millisecond.
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::uint32_t const id = 0x1002 + move % Faders;
        unsigned int const value = 20 + (move / Faders) % 200;
        ++move;
        state.PauseTiming();
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        // The hardware's value, as another process of the console writes it.
        CController::SetValue(CControllerFader, id, value);
        stage.Host().Cloud().Application().ClearQueue(Self);
        state.ResumeTiming();
        pb::GutHandleMessage(CControllerMessage(CControllerFader, id));
    }
}

void FaderMoveReference(benchmark::State& state)
{
    FaderStage& stage = FaderStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    Fader_PlayMessage message(stage.First());
    message.command = 14;
    message.value = 0;
    message.sequence_number = circ(0);
    Bytes const bytes = testsupport::PlayMessageDatagram(message);
    Fader_PlayMessage changed = message;
    changed.value = 0xFFFFFFFF;
    std::size_t const valueAt = testsupport::FirstDifference(bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.sequence_number = circ(0xFFFFFFFF);
    std::size_t const sequenceAt = testsupport::FirstDifference(bytes, testsupport::PlayMessageDatagram(changed));
    {
        Fader_PlayMessage sample = message;
        sample.value = 0x2800;
        sample.sequence_number = circ(7);
        Bytes encoded(bytes);
        testsupport::PutBigEndian32(encoded.data() + valueAt, 0x2800);
        testsupport::PutBigEndian32(encoded.data() + sequenceAt, 7);
        if (encoded != testsupport::PlayMessageDatagram(sample)) {
            state.SkipWithError("the hand-written encoder does not match the play message's writer");
            return;
        }
    }
    sockaddr_in to{};
    int const fd = testsupport::PlayGroupSocket(SessionPort, to);
    std::vector<std::uint8_t> datagram(bytes);
    std::uint32_t sequence = 0;
    unsigned int move = 0;
    for (auto _ : state) {
        unsigned int const value = 20 + (move / Faders) % 200;
        ++move;
        std::memcpy(datagram.data(), bytes.data(), bytes.size());
        testsupport::PutBigEndian32(datagram.data() + valueAt, value * 256);
        testsupport::PutBigEndian32(datagram.data() + sequenceAt, ++sequence);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }
    ::close(fd);
}

} // namespace

BENCHMARK(FaderMoveGut)->Name("FaderMove/gut")->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(FaderMoveReference)->Name("FaderMove/reference")->Unit(benchmark::kMicrosecond);
