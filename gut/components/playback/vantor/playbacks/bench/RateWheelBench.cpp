// One step of a positional playback's rate wheel as a console takes it:
// the snapped rate, its message 279 to the other consoles through the
// playback cloud and its rate play message to the play group, both sent,
// in a network namespace of the bench's own; beside a hand-written encoder
// of the same two bodies, each sent with sendto.

#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "playback/vantor/playbacks/pb_console_control_data.h"
#include "system/xtti/archive.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/QtCore.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"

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
        if (!xtti::is_initialised())
            xtti::initialise();
        testsupport::EnsureQtCore();
        if (!m_host.Error().empty() || !m_host.Start()) {
            m_error = "no console in a playback cloud: " + m_host.Error();
            return;
        }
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

Bytes LanBody(Rate_PlayMessage const& message)
{
    testsupport::ByteStream out;
    out << ZubNet::Message::Header(PlayMessage::MessageType);
    xtti::save_object(out, &message, message.GetTypeCode_private(), PlayMessage::TypeCode);
    return out.Bytes();
}

std::size_t FirstDifference(Bytes const& a, Bytes const& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

PlayTemplate MakeTemplate(pb::ObjectId const& playback)
{
    Rate_PlayMessage message(playback);
    message.command = 8;
    message.newRate = 0;
    message.newRateMod = 0;
    message.newScale = 0.0f;
    message.sequence_number = circ(0);
    PlayTemplate made;
    made.bytes = LanBody(message);
    Rate_PlayMessage changed = message;
    changed.newRate = -1;
    made.rate = FirstDifference(made.bytes, LanBody(changed));
    changed = message;
    changed.newRateMod = -1;
    made.modifier = FirstDifference(made.bytes, LanBody(changed));
    changed = message;
    changed.newScale = std::bit_cast<float>(0xFFFFFFFFu);
    made.scale = FirstDifference(made.bytes, LanBody(changed));
    changed = message;
    changed.sequence_number = circ(0xFFFFFFFF);
    made.sequence = FirstDifference(made.bytes, LanBody(changed));
    return made;
}

void PutBig(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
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
        PutBig(encoded.data() + play.rate, 0x100A4);
        PutBig(encoded.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        PutBig(encoded.data() + play.sequence, 300);
        if (encoded != LanBody(sample)) {
            state.SkipWithError("the hand-written encoder does not match the play message's writer");
            return;
        }
    }
    int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(SessionPort);
    to.sin_addr.s_addr = htonl(ZubNet::Framework::MulticastBase(SessionPort) + PlayMessage::GroupOffset);
    std::int32_t rate = 0x10000;
    std::uint32_t sequence = 0;
    bool rising = true;
    std::uint8_t body[16];
    std::vector<std::uint8_t> datagram(play.bytes);
    for (auto _ : state) {
        rate += rising ? 164 : -164;
        rising = !rising;
        sequence += 100;
        PutBig(body, 0);
        PutBig(body + 4, static_cast<std::uint32_t>(rate));
        PutBig(body + 8, 0);
        PutBig(body + 12, std::bit_cast<std::uint32_t>(1.0f));
        ::sendto(fd, body, sizeof body, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
        std::memcpy(datagram.data(), play.bytes.data(), play.bytes.size());
        PutBig(datagram.data() + play.rate, static_cast<std::uint32_t>(rate));
        PutBig(datagram.data() + play.modifier, 0);
        PutBig(datagram.data() + play.scale, std::bit_cast<std::uint32_t>(1.0f));
        PutBig(datagram.data() + play.sequence, sequence);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to);
    }
    ::close(fd);
}

} // namespace

BENCHMARK(RateWheelGut)->Name("RateWheelStep/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(RateWheelReference)->Name("RateWheelStep/reference")->Unit(benchmark::kMicrosecond);
