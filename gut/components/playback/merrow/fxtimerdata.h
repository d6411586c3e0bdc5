#pragma once

#include "cloud/cloud_guid.h"
#include "lightinglayer/lumadex/network/lumadex_pipe.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"

#include <cstdint>
#include <map>
#include <tuple>

// Which effect timer a start belongs to: the playback, the fixture and the
// effect's function. The playback is its whole guid, so that two playbacks
// whose guids differ only in their node bytes keep their starts apart.
struct FxTimerKey {
    static constexpr std::uint32_t None = 0xFFFFFFFF;

    cloud::Guid playset = cloud::Guid::Invalid;
    std::uint32_t fixture = None;
    std::uint32_t function = None;

    bool operator<(FxTimerKey const& other) const
    {
        if (int const order = playset.compare(other.playset))
            return order < 0;
        return std::tie(fixture, function) < std::tie(other.fixture, other.function);
    }
};

// When an effect's timer started, in effect ticks of 1/192 s, and its
// sync mode.
struct FxTimerPayload {
    std::uint32_t start = 0;
    std::uint16_t syncMode = 0;
};

// One playback's effect timers of one send, as the listener collects them.
struct FxTimerDataElement {
    std::uint32_t index = 0;
    pb::fb::ActiveFxTimers timers;
};

using FxTimerDataMap = std::map<cloud::Guid, FxTimerDataElement>;

// "FxTimerDataListener" below the feedback context, without Debug.
Os::Log::Context const& FxTimerDataListenerLogContext();

// The receiving end of the effect-timer starts that every engine sends
// (0xA00E on the LAN's base group + 14): each sender's send, one datagram
// or more, is collected apart from every other's and, once its last
// datagram is in, handed to the engine's table of starts, which the effects
// of this node sync to. A send left unfinished for a second is dropped.
class FxTimerDataListener : public Lumadex::Pipe {
public:
    static constexpr std::uint16_t MessageType = 0xA00E;
    static constexpr unsigned int GroupOffset = 14;
    static constexpr std::uint16_t TimerGone = 0xFFFF;
    static constexpr Os::ClockMs PartialLifeMs = 1000;
    // The most entries one datagram of 1,472 bytes can carry.
    static constexpr std::uint32_t MaxDatagramEntries = 120;

    // The process's listener, made on first use.
    static FxTimerDataListener& Get();

    explicit FxTimerDataListener(Os::MillisecondSource const& monotonic = Os::MonotonicClock());
    ~FxTimerDataListener() override;

    // Joins the group and takes the message type; the engine calls these as
    // it starts and stops.
    void Initialize();
    void Finalize();
    // On the LAN's receiving thread.
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    // One datagram into `collected`: true when it was the last of its send.
    // A bad marker or count ends the datagram with a Warning, keeping the
    // records before it.
    bool Read(qor::istream& stream, FxTimerDataMap& collected);
    // Every entry into the engine's starts: an ended timer's start erased,
    // any other recorded.
    void Publish(FxTimerDataMap const& collected);

private:
    struct Collection {
        FxTimerDataMap elements;
        Os::ClockMs since = 0;
    };

    // The sender's collections of the LAN thread alone.
    std::map<Gut::Guid, Collection> m_collections;
    pb::fb::ActiveFxTimers m_entries;
    Os::MillisecondSource const& m_monotonic;
};
