#pragma once

// Header-only: include from benchmark programs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace testsupport {

// Times the project's code and its reference alternately inside one
// benchmark run: each iteration of the run is one pairing, a chunk of calls
// of one side and then as many of the other, the side that goes first
// swapped every pairing. Timed as separate benchmarks, the two meet the
// machine's load at moments apart, and a single repetition's ratio follows
// the load more than the code; chunks far shorter than a scheduler's time
// slice meet the same load.
//
// Counters, each in the orientation of the ratio table (reference time /
// our time, above 1 faster than the reference): "ratio" of the two sides'
// totals, "ratio_fastest" of their fastest chunks, and "ratio_p10",
// "ratio_p50", "ratio_p90" of the pairings' own ratios for their spread;
// "ours_ns" and "reference_ns" a call of each side from the totals, and
// "chunk_calls" the calls of a chunk.
class PairedTiming {
public:
    // A chunk holds as many calls as take our side this long at least.
    static constexpr std::chrono::microseconds ChunkTime{50};
    // Bounds the calibration when a call takes no time at all.
    static constexpr std::int64_t MaxChunkCalls = std::int64_t{1} << 24;

    template <class Ours, class Reference>
    static void Run(benchmark::State& state, Ours&& ours, Reference&& reference)
    {
        RunChunks(state, ours, reference, ChunkCalls(ours));
    }

    // The same with chunks of a given number of calls, for sides whose
    // calls are long enough that a few make a chunk.
    template <class Ours, class Reference>
    static void RunChunks(benchmark::State& state, Ours&& ours, Reference&& reference, std::int64_t calls)
    {
        std::vector<double> oursChunks;
        std::vector<double> referenceChunks;
        bool oursFirst = true;
        for (auto _ : state) {
            double o = 0;
            double r = 0;
            if (oursFirst) {
                o = Chunk(ours, calls);
                r = Chunk(reference, calls);
            } else {
                r = Chunk(reference, calls);
                o = Chunk(ours, calls);
            }
            oursFirst = !oursFirst;
            if (o < 0 || r < 0) {
                state.SkipWithError("a call failed");
                return;
            }
            oursChunks.push_back(o);
            referenceChunks.push_back(r);
        }
        Report(state, oursChunks, referenceChunks, calls);
    }

    // One side alone, as a benchmark of its own, `items` counted per call.
    template <class Side>
    static void RunAlone(benchmark::State& state, Side&& side, std::int64_t items = 0)
    {
        for (auto _ : state)
            side();
        if (items)
            state.SetItemsProcessed(state.iterations() * items);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Out of line, so that a side runs the same machine code whichever goes
    // first: two inlined copies of a tight loop can differ in speed by
    // their alignment alone.
    // A side whose call answers a bool fails the chunk, -1, with its first
    // false.
    template <class Side>
    [[gnu::noinline]] static double Chunk(Side& side, std::int64_t calls)
    {
        Clock::time_point const start = Clock::now();
        for (std::int64_t i = 0; i < calls; ++i) {
            if constexpr (std::is_same_v<decltype(side()), bool>) {
                if (!side())
                    return -1;
            } else {
                side();
            }
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    // The fastest of a few tries at each size, so that one slow first call
    // (a cache filled, a preemption) does not leave the chunks a call long.
    template <class Side>
    static std::int64_t ChunkCalls(Side& side)
    {
        double const wanted = std::chrono::duration<double, std::nano>(ChunkTime).count();
        std::int64_t calls = 1;
        while (calls < MaxChunkCalls && std::min({Chunk(side, calls), Chunk(side, calls), Chunk(side, calls)}) < wanted)
            calls *= 2;
        return calls;
    }

    static double Quantile(std::vector<double> values, double p)
    {
        std::sort(values.begin(), values.end());
        auto const at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
        return values[at];
    }

    static void Report(benchmark::State& state, std::vector<double> const& ours, std::vector<double> const& reference,
                       std::int64_t calls)
    {
        if (ours.empty())
            return;
        double oursTotal = 0;
        double referenceTotal = 0;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            oursTotal += ours[i];
            referenceTotal += reference[i];
            ratios.push_back(reference[i] / ours[i]);
        }
        state.counters["ratio"] = referenceTotal / oursTotal;
        state.counters["ratio_fastest"] =
            *std::min_element(reference.begin(), reference.end()) / *std::min_element(ours.begin(), ours.end());
        state.counters["ratio_p10"] = Quantile(ratios, 0.1);
        state.counters["ratio_p50"] = Quantile(ratios, 0.5);
        state.counters["ratio_p90"] = Quantile(ratios, 0.9);
        double const n = static_cast<double>(ours.size()) * static_cast<double>(calls);
        state.counters["ours_ns"] = oursTotal / n;
        state.counters["reference_ns"] = referenceTotal / n;
        state.counters["chunk_calls"] = static_cast<double>(calls);
    }
};

} // namespace testsupport
