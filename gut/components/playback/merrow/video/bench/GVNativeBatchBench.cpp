// A GVNative frame of 2,042 changed entries, a whole batch: built by the
// driver's message codec, and by the driver's whole frame over 2,042
// fixtures, beside a hand-written writer of the same bytes into a plain
// buffer (each word byte-swapped and copied in).

#include "playback/merrow/playparam.h"
#include "playback/merrow/video/gvnative_engine.h"
#include "playback/merrow/video/gvnative_message.h"

#include "lightinglayer/lumadex/library/lumadex_video_id.h"
#include "testsupport/system/NetNamespace.h"
#include "testsupport/system/QtCore.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using pb::Video::GVMessage;

constexpr std::uint32_t Entries = GVMessage::MaxEntries;

void BM_GVMessageBatch(benchmark::State& state)
{
    // Allocated once, with the id and command set before the loop, so that only the work repeated
    // for each frame is timed.
    auto message = std::make_unique<GVMessage>();
    message->SetId(GVMessage::NativeProtocol);
    message->SetCommand(GVMessage::CrosspointBatch);
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        // Adding the round gives every entry a new value in each frame, while i % 32 spreads the
        // entries over 32 numbers.
        for (std::uint32_t i = 0; i < Entries; ++i)
            message->SetEntry(i, i + round, i % 32);
        message->FinishBatch(Entries);
        message->SetSequence(round);
        // The compiler has to assume that the bytes are read here, so it cannot drop the writes of
        // a frame nobody sends.
        benchmark::DoNotOptimize(message->Data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GVMessageBatch)->Unit(benchmark::kMicrosecond);

void BM_HandWrittenBatch(benchmark::State& state)
{
    auto buffer = std::make_unique<std::array<unsigned char, GVMessage::HeaderSize + GVMessage::PayloadSize>>();
    unsigned char* const bytes = buffer->data();
    // On a little-endian machine the swap puts the high byte first, so 80 is stored as 00 00 00
    // 50; memcpy lets the word go to any address, aligned or not.
    auto put = [](unsigned char* at, std::uint32_t word) {
        std::uint32_t const big = __builtin_bswap32(word);
        std::memcpy(at, &big, 4);
    };
    put(bytes, 12);
    put(bytes + 12, 80);
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        // Entry i starts at byte 20 + 16 * i, after the five leading words, and takes four words.
        unsigned char* at = bytes + 20;
        for (std::uint32_t i = 0; i < Entries; ++i, at += 16) {
            put(at, 0);
            put(at + 4, 0xF000);
            put(at + 8, i + round);
            put(at + 12, i % 32);
        }
        put(bytes + 16, Entries);
        // The size counted from the first byte: 20 + 16 * 2042 = 32692.
        put(bytes + 8, 20 + 16 * Entries);
        put(bytes + 4, round);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HandWrittenBatch)->Unit(benchmark::kMicrosecond);

// The driver's frame: 2,042 fixtures on 32 outputs, every playback value
// changed, the batch handed to a thread that holds no connection for it.
void BM_GVNativeRefresh(benchmark::State& state)
{
    testsupport::EnsureQtCore();
    if (std::string const error = testsupport::EnterNetNamespace({"10.9.9.0/24"}); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    QString const address = QStringLiteral("10.9.9.1");
    auto driver = std::make_unique<pb::Video::GVNative>(
        Lumadex::VideoId::ParseOut(Lumadex::VideoId::GVNativeEthernetStr, address, {{"Outports", "32"}}));
    driver->Finish();
    std::vector<std::vector<PlayParam>> sets(Entries);
    for (std::uint32_t fixture = 0; fixture < Entries; ++fixture) {
        // Fixture numbers start at 1 but offsets at 0, and 2042 fixtures share 32 offsets: 0 to 25
        // get 64 fixtures each, the others 63.
        driver->AddFixture(fixture + 1, Lumadex::VideoId::ParseOut(Lumadex::VideoId::GVNativeEthernetStr, address,
                                                                   {{"Offset", QString::number(fixture % 32)}}));
        PlayParam param;
        param.Config().m_funcId = pb::Video::GVNative::InputFunc;
        param.Config().m_fixtureId = fixture + 1;
        sets[fixture].push_back(param);
        driver->Refresh(sets[fixture]);
    }
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        // Only the parameters are written here; the Refresh without arguments has to find the new
        // levels through the sets handed over during setup, so these vectors must stay where they
        // are.
        for (std::vector<PlayParam>& set : sets)
            set[0].m_baseLevel = round;
        driver->Refresh();
    }
    // The sets are declared after the driver and would be destroyed before it; the reset ends the
    // driver while its parameters still exist.
    driver.reset();
}
BENCHMARK(BM_GVNativeRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
