// 500 queued play messages through the engine's command processing, beside
// a plain loop that finds each message's playback and dispatches it by its
// command code to the same handler.

#include "playback/merrow/boss.h"
#include "playback/merrow/playback.h"

#include "playback/ferrel/playmessage.h"
#include "playback/ferrel/playmessage_pipe.h"
#include "system/xtti/xtti.h"
#include "testsupport/playback/TestPlayback.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t Playbacks = 50;
constexpr std::uint32_t Messages = 500;
// The code the queued messages carry and the plain loop's switch sends to ChangeAllRateCom.
constexpr std::uint32_t ChangeAllRate = 8;

// The guid is built from the device id and the serial, the same pair that keys the playback maps
// and addresses the messages, so each message finds its playback.
cloud::HObject<pb::Playback> Replicated(std::uint32_t serial)
{
    if (!xtti::is_initialised())
        xtti::initialise();
    pb::PlaybackCreateStruct create;
    create.descriptor.type = Lumadex::PlayBackType_List;
    create.descriptor.item = Lumadex::ShowItemId(2, serial);
    auto object = std::make_shared<testsupport::TestPlayback>(create);
    object->guid = cloud::Guid(Gut::DeviceId(), serial);
    return cloud::HObject<pb::Playback>(object);
}

std::vector<std::shared_ptr<PlayMessage>> Queue()
{
    std::vector<std::shared_ptr<PlayMessage>> queue;
    for (std::uint32_t i = 0; i < Messages; ++i) {
        // Serials go round from 1 to 50: message 0 goes to 1, message 49 to 50, message 50 to 1
        // again. Each playback gets ten messages, and neighbouring messages never share one.
        auto message = std::make_shared<Rate_PlayMessage>(cloud::Guid(Gut::DeviceId(), 1 + i % Playbacks));
        message->command = ChangeAllRate;
        // Each message has a rate of its own, 0x8000 to 0x81F3, so a playback never gets the same
        // rate twice running.
        message->newRate = 0x8000 + std::int32_t(i);
        queue.push_back(message);
    }
    return queue;
}

void BM_ProcessCommands(benchmark::State& state)
{
    Boss boss;
    boss.m_pipe = std::make_unique<PlayPipe>();
    for (std::uint32_t serial = 1; serial <= Playbacks; ++serial)
        boss.m_playbacks[cloud::Guid(Gut::DeviceId(), serial)] = new PlayBack(Replicated(serial));
    // The messages are made once and shared by the iterations; the timed part copies only shared
    // pointers to them.
    std::vector<std::shared_ptr<PlayMessage>> const queue = Queue();
    for (auto _ : state) {
        {
            // The lock covers just the filling; the inner scope releases it before ProcessCommands
            // runs.
            Os::Key const hold(boss.m_pipe->GetLock());
            for (auto const& message : queue)
                boss.m_pipe->GetQueue().push_back(PlayPipe::Element{message, Gut::Guid()});
        }
        boss.ProcessCommands();
    }
    // The inverted rate is time divided by messages: 500 messages in 1 ms show as 2 microseconds
    // each.
    state.counters["seconds_per_message"] = benchmark::Counter(
        double(state.iterations()) * Messages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessCommands)->Unit(benchmark::kMicrosecond);

void BM_PlainDispatch(benchmark::State& state)
{
    std::map<cloud::Guid, qor::counted_ref<PlayBack>> playbacks;
    for (std::uint32_t serial = 1; serial <= Playbacks; ++serial)
        playbacks[cloud::Guid(Gut::DeviceId(), serial)] = new PlayBack(Replicated(serial));
    std::vector<std::shared_ptr<PlayMessage>> const queue = Queue();
    std::vector<std::shared_ptr<PlayMessage>> pending;
    pending.reserve(Messages);
    for (auto _ : state) {
        // Copying the pointers stands against the other side's queueing and is timed too. The
        // reserved room is enough, so it allocates nothing.
        pending.assign(queue.begin(), queue.end());
        for (auto const& message : pending) {
            auto const found = playbacks.find(message->playsetId);
            if (found == playbacks.end())
                continue;
            switch (message->command) {
            case ChangeAllRate:
                // The cast holds because Queue makes only Rate_PlayMessage objects, each with this
                // command.
                found->second->ChangeAllRateCom(static_cast<Rate_PlayMessage const&>(*message));
                break;
            default:
                break;
            }
        }
        pending.clear();
    }
    state.counters["seconds_per_message"] = benchmark::Counter(
        double(state.iterations()) * Messages, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainDispatch)->Unit(benchmark::kMicrosecond);

} // namespace
