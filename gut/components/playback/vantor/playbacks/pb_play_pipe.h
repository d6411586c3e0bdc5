#pragma once

#include "playback/ferrel/playmessage_pipe.h"

#include "cloud/cloud_object.h"
#include "system/os/oscriticalsection.h"

#include <cstdint>

namespace pb {

// A rate, effect rate, effect size or chase crossfade of a playback, with
// its modifier and scale. 16 bytes.
class PlaybackRateMsg : public cloud::Message {
public:
    enum Kind : std::uint32_t {
        Rate = 0,
        EffectRate = 1,
        EffectSize = 2,
        ChaseCrossfade = 3
    };

    explicit PlaybackRateMsg(cloud::Cloud* owner = nullptr);
    PlaybackRateMsg(std::uint32_t kind, std::int32_t value, std::int32_t modifier, float scale);

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    std::uint32_t kind = Rate;
    std::int32_t value = 0x10000;
    std::int32_t modifier = 0;
    float scale = 1.0f;
};

// The consoles' play pipe: every play message on the LAN reaches the
// console's copy of its playback at once, on the receiving thread, so that
// each copy follows what the other consoles sent. Messages for objects that
// are not control playbacks here are dropped.
//
// One thread drains at a time: a thread that finds a drain running only
// queues, and the drainer takes its message too, so that messages apply in
// the order they arrived even when two receiving threads deliver.
class PlayPipe : public ::PlayPipe {
public:
    PlayPipe() = default;
    ~PlayPipe() override = default;

    // The process's pipe, made on first use.
    static PlayPipe& Self();

    // True for whatever the stream holds, a stream with no play message
    // included: there is nothing to answer.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    // The messages this pipe handed to a playback since it was made.
    std::uint64_t Delivered() const;

private:
    void Deliver(Element const& element);

    mutable Os::CriticalSection m_drainLock;
    bool m_draining = false;
    std::uint64_t m_delivered = 0;
};

} // namespace pb
