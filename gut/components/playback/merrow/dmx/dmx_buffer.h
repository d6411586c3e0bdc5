#pragma once

#include "playback/playback/transport/pb_dmx.h"

#include <array>
#include <cstdint>
#include <span>

namespace pb::Dmx {

// One universe of output state, owned by its virtual engine and read by
// each of its outputs. The used length is one more than the highest
// channel ever patched or overridden; it only grows, so that a receiver
// never sees a universe shrink under it.
class Buffer : public Universe {
public:
    static constexpr std::int32_t Follows = 0;
    static constexpr std::int32_t Highlighted = 4;
    static constexpr std::uint32_t NoOwner = 0xFFFFFFFF;

    // Throws std::out_of_range for 512 and above. Counts as a change of the
    // buffer (see Revision).
    Channel& GetChannel(std::uint32_t index);

    std::uint32_t UsedLength() const { return m_active; }
    // Counts the channel as used.
    void Use(std::uint32_t index)
    {
        if (index >= m_active) {
            m_active = index + 1;
            Changed();
        }
    }

    // What an output sends for the channel: the followed byte, the value of
    // the state's slot, or 0 for a channel not in use.
    static std::uint8_t OutputLevel(Channel const& channel)
    {
        std::int32_t const state = channel.m_source;
        return state >= 0 && state <= Highlighted ? channel.GetSlot(state) : 0;
    }
    std::uint8_t OutputLevel(std::uint32_t index) const { return OutputLevel(m_channels[index]); }
    // Asks for the engine's byte of a channel a few ahead of `index`: the
    // bytes lie in the devices' patches all over memory, and a walk of the
    // channels would wait on each.
    void PrefetchAhead(std::uint32_t index) const
    {
        constexpr std::uint32_t Ahead = 16;
        if (index + Ahead < ChannelCount)
            __builtin_prefetch(m_channels[index + Ahead].EngineValue());
    }

    // A copy that follows nothing: every slot as it reads now, the live
    // level of a following channel in slot 0.
    void Snapshot(Universe& out) const;

    // Grows with every change of a channel other than the engine's bytes
    // its channels follow: GetChannel counts as one, and a writer of
    // m_channels calls Changed.
    std::uint64_t Revision() const { return m_revision; }
    void Changed() { ++m_revision; }

private:
    std::uint64_t m_revision = 0;
};

// The channels of a buffer whose slot 0 follows an engine byte, kept as
// runs of neighbouring channels whose bytes lie a fixed step apart, as a
// fixture's channels follow its out values: a walk reads one run for each
// fixture rather than an entry for each channel.
class FollowedRuns {
public:
    // Lists the followed channels below `length` (with `sentOnly`, only
    // those an output sends the byte of: the followed source, not an
    // override) while visit(index, channel) sees every channel below it, in
    // order. The run being made is kept in locals: the visitor's stores of
    // bytes could alias any member, which would be read back each channel.
    template <class Visit>
    void List(Buffer const& buffer, std::uint32_t length, bool sentOnly, Visit&& visit)
    {
        std::uint32_t count = 0;
        std::uint32_t channels = 0;
        Run run{};
        for (std::uint32_t i = 0; i < length; ++i) {
            buffer.PrefetchAhead(i);
            Channel const& channel = buffer.m_channels[i];
            visit(i, channel);
            std::uint8_t const* const byte = channel.EngineValue();
            if (!byte || (sentOnly && channel.m_source != Buffer::Follows))
                continue;
            ++channels;
            auto const at = reinterpret_cast<std::uintptr_t>(byte);
            if (run.count && run.channel + run.count == i) {
                if (run.count == 1) {
                    auto const step = static_cast<std::intptr_t>(at - run.first);
                    if (step == static_cast<std::int32_t>(step)) {
                        run.step = static_cast<std::int32_t>(step);
                        ++run.count;
                        continue;
                    }
                } else if (at == run.first + static_cast<std::uintptr_t>(std::intptr_t{run.step} * run.count)) {
                    ++run.count;
                    continue;
                }
            }
            if (run.count)
                m_runs[count++] = run;
            run = Run{at, 0, static_cast<std::uint16_t>(i), 1};
        }
        if (run.count)
            m_runs[count++] = run;
        m_count = count;
        m_channels = channels;
    }
    std::uint32_t Channels() const { return m_channels; }
    // visit(channel, byte) for each listed channel, in order.
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        // The bytes lie in the devices' patches all over memory: each run's
        // ends are asked for a few runs ahead.
        constexpr std::uint32_t Ahead = 8;
        for (std::uint32_t r = 0; r < m_count; ++r) {
            if (r + Ahead < m_count) {
                Run const& ahead = m_runs[r + Ahead];
                __builtin_prefetch(reinterpret_cast<void const*>(ahead.first));
                __builtin_prefetch(reinterpret_cast<void const*>(ahead.Last()));
            }
            // A copy: the visitor's stores of bytes could alias the list,
            // which would be read again for each channel.
            Run const run = m_runs[r];
            std::uintptr_t at = run.first;
            auto const step = static_cast<std::uintptr_t>(std::intptr_t{run.step});
            for (std::uint32_t i = 0; i < run.count; ++i, at += step)
                visit(static_cast<std::uint32_t>(run.channel + i), *reinterpret_cast<std::uint8_t const*>(at));
        }
    }

    // visit(channel) for each listed channel, in order, reading no byte.
    template <class Visit>
    void ForEachChannel(Visit&& visit) const
    {
        for (std::uint32_t r = 0; r < m_count; ++r) {
            Run const run = m_runs[r];
            for (std::uint32_t i = 0; i < run.count; ++i)
                visit(static_cast<std::uint32_t>(run.channel + i));
        }
    }

private:
    // Addresses as integers: a run's bytes may lie in different objects.
    // Sixteen bytes, so that a walk reads four runs a line.
    struct Run {
        std::uintptr_t first = 0;
        std::int32_t step = 0;
        std::uint16_t channel = 0;
        std::uint16_t count = 0;

        std::uintptr_t Last() const { return first + static_cast<std::uintptr_t>(std::intptr_t{step} * (count - 1)); }
    };
    std::array<Run, Universe::ChannelCount> m_runs{};
    std::uint32_t m_count = 0;
    std::uint32_t m_channels = 0;
};

// The levels one output sends, read into its packet each frame. While the
// buffer's revision stands, only the engine bytes of its following channels
// can move: a read then walks just those rather than the 512 channels,
// which a frame of many universes reads from memory.
class LevelReader {
public:
    // Stores each of the first into.size() levels that differs from what
    // `into` holds; true when one did.
    bool Read(Buffer const& buffer, std::span<std::uint8_t> into);
    // After a writer other than Read changed `into`: the next read is whole.
    void Reset() { m_listed = false; }

private:
    bool ReadAll(Buffer const& buffer, std::span<std::uint8_t> into);

    bool m_listed = false;
    std::uint64_t m_revision = 0;
    std::size_t m_length = 0;
    FollowedRuns m_followed;
};

// What a buffer held at the last Take, as Buffer::Snapshot copies it. While
// the buffer's revision stands, only the followed engine bytes can have
// moved: a take reads just those, into a compact copy, not the 512 channels
// again.
class SentState {
public:
    // Reads the followed bytes as the outputs just read them for their
    // packets, for the next Take to keep; nothing while the revision moved,
    // as that Take copies the whole buffer.
    void Stage(Buffer const& buffer);
    // What Stage read, when it ran since the last Take: the levels the
    // outputs sent. The bytes lie in the devices' patches all over memory,
    // and by the transmit their lines have left the cache.
    void Take(Buffer const& buffer);
    void Get(Universe& out) const;

private:
    // The channels as at the last change of the revision; the followed
    // channels' slot 0 is in m_levels.
    Universe m_universe;
    bool m_taken = false;
    bool m_staged = false;
    std::uint64_t m_revision = 0;
    // The channels whose slot 0 follows an engine byte, and their levels as
    // sent, in the runs' order.
    FollowedRuns m_followed;
    std::array<std::uint8_t, Universe::ChannelCount> m_levels{};
    std::array<std::uint8_t, Universe::ChannelCount> m_stagedLevels{};
};

} // namespace pb::Dmx
