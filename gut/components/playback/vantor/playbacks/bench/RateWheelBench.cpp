// One step of a positional playback's rate wheel as a console takes it:
// the snapped rate, its message 279 to the other consoles through the
// playback cloud and its rate play message to the play group, both sent,
// in a network namespace of the bench's own; beside a hand-written encoder
// of the same two bodies, each sent with sendto.

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/playback/control/PlayMessageBytes.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t SessionPort = testsupport::ConsoleCloud::CloudPort;

class WheelStage {
public:
    static WheelStage& Get()
    {
        static WheelStage stage;
        return stage;
    }
    std::string const& Error() const { return m_error; }
    testsupport::HostPlayback& Playback() { return *m_playback; }

private:
    WheelStage()
    {
        m_error = m_host.StartInProgram();
        if (!m_error.empty())
            return;
        m_playback = m_host.NewPlayback(31);
        if (!m_playback.IsValid()) {
            m_error = "the playback was not made";
            return;
        }
        // Both messages leave as they do in a program.
        pb::CPlayback::SetPlayMessageTx(nullptr);
        pb::CPositionalPlayback::SetRateMessageTx(nullptr);
    }

    testsupport::ControlPlaybackHost m_host;
    cloud::HObject<testsupport::HostPlayback> m_playback;
    std::string m_error;
};

void RateWheelGut(benchmark::State& state)
{
    WheelStage& stage = WheelStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    testsupport::HostPlayback& playback = stage.Playback();
    pb::DeltaControlData up(Lumadex::PlayBackControl_WHEEL1, 163);
    pb::DeltaControlData down(Lumadex::PlayBackControl_WHEEL1, -163);
    bool rising = true;
    for (auto _ : state) {
        playback.HandleRateDelta(rising ? up : down);
        rising = !rising;
    }
    benchmark::DoNotOptimize(playback.Rate());
}

// The play message's bytes as the LAN carries them, with the offsets of
// its rate, modifier, scale and sequence found by changing each.
struct PlayTemplate {
    Bytes bytes;
    std::size_t rate = 0;
    std::size_t modifier = 0;
    std::size_t scale = 0;
    std::size_t sequence = 0;
};

PlayTemplate MakeTemplate(pb::ObjectId const& playback)
{
    Rate_PlayMessage message(playback);
    message.command = 8;
    message.newRate = 0;
    message.newRateMod = 0;
    message.newScale = 0.0f;
    message.sequence_number = circ(0);
    PlayTemplate made;
    made.bytes = testsupport::PlayMessageDatagram(message);
    Rate_PlayMessage changed = message;
    changed.newRate = -1;
    made.rate = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.newRateMod = -1;
    made.modifier = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.newScale = std::bit_cast<float>(0xFFFFFFFFu);
    made.scale = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    changed = message;
    changed.sequence_number = circ(0xFFFFFFFF);
    made.sequence = testsupport::FirstDifference(made.bytes, testsupport::PlayMessageDatagram(changed));
    return made;
}

void RateWheelReference(benchmark::State& state)
{
    WheelStage& stage = WheelStage::Get();
    if (!stage.Error().empty()) {
        state.SkipWithError(stage.Error().c_str());
        return;
    }
    PlayTemplate const play = MakeTemplate(stage.Playback().guid);
    {
        // The encoder writes what the message's own writer does.
        Rate_PlayMessage sample(stage.Playback().guid);
        sample.command = 8;
        sample.newRate = 0x100A4;
        sample.newRateMod = 0;
        sample.newScale = 1.0f;
        sample.sequence_number = circ(300);
        Bytes encoded(play.bytes);
        testsupport::PutBigEndian32(encoded.data() + play.rate, 0x100A4);
        testsupport::PutBigEndian32(encoded.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        testsupport::PutBigEndian32(encoded.data() + play.sequence, 300);
        if (encoded != testsupport::PlayMessageDatagram(sample)) {
            state.SkipWithError("the hand-written encoder does not match the play message's writer");
            return;
        }
    }
    sockaddr_in to{};
    int const fd = testsupport::PlayGroupSocket(SessionPort, to);
    std::int32_t rate = 0x10000;
    std::uint32_t sequence = 0;
    bool rising = true;
    std::uint8_t body[16];
    std::vector<std::uint8_t> datagram(play.bytes);
    for (auto _ : state) {
        rate += rising ? 164 : -164;
        rising = !rising;
        sequence += 100;
        testsupport::PutBigEndian32(body, 0);
        testsupport::PutBigEndian32(body + 4, static_cast<std::uint32_t>(rate));
        testsupport::PutBigEndian32(body + 8, 0);
        testsupport::PutBigEndian32(body + 12, std::bit_cast<std::uint32_t>(1.0f));
        ::sendto(fd, body, sizeof body, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
        std::memcpy(datagram.data(), play.bytes.data(), play.bytes.size());
        testsupport::PutBigEndian32(datagram.data() + play.rate, static_cast<std::uint32_t>(rate));
        testsupport::PutBigEndian32(datagram.data() + play.modifier, 0);
        testsupport::PutBigEndian32(datagram.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        testsupport::PutBigEndian32(datagram.data() + play.sequence, sequence);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }
    ::close(fd);
}

} // namespace

BENCHMARK(RateWheelGut)->Name("RateWheelStep/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RateWheelReference)->Name("RateWheelStep/reference")->Unit(benchmark::kMicrosecond);
