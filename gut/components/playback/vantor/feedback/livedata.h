#pragma once

#include "lightinglayer/lumadex/network/lumadex_pipe.h"
#include "playback/playback/feedback/feedback_data.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"

#include <atomic>
#include <vector>

namespace qor {
class istream;
}

// "PB.Feedback.LiveData", all but Debug.
Os::Log::Context const& LiveDataLogContext();

// The console's end of the engines' live parameter feedback: each message
// is unpacked into one record per parameter and handed to the console
// application's callbacks, a begin and an end around each message; the
// pipe keeps nothing. The callbacks run on the LAN framework's receiving
// thread.
class LiveDataPipe : public Lumadex::Pipe {
public:
    using BeginCallback = void (*)();
    using RecordCallback = void (*)(pb::fb::ParamFeedbackDataHolder const&);
    using EndCallback = void (*)();

    static constexpr unsigned short MessageType = 0xA002;
    static constexpr unsigned int GroupOffset = 2;
    static constexpr std::uint32_t StimCommand = 25;
    // Bad messages are told of at most once in this many milliseconds.
    static constexpr Os::ClockMs WarningIntervalMs = 1000;

    static LiveDataPipe* Get();

    explicit LiveDataPipe(Os::MillisecondSource const& monotonic = Os::MonotonicClock());
    ~LiveDataPipe() override;

    void Create(BeginCallback begin, RecordCallback record, EndCallback end);
    void Initialize(BeginCallback begin, RecordCallback record, EndCallback end);
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
    // One message body, from its form byte, to the callbacks given: what
    // HandleMessage does after the LAN header with the pipe's own.
    void Unpack(qor::istream& stream, BeginCallback begin, RecordCallback record, EndCallback end);
    void Shutdown();
    void Destroy();
    // Asks every engine for its feedback by multicast.
    static bool Stim();

private:
    void ReadPlain(qor::istream& stream, RecordCallback record);
    void ReadPacked(qor::istream& stream, RecordCallback record);
    void WarnBadMessage(char const* what);

    BeginCallback m_begin = nullptr;
    RecordCallback m_record = nullptr;
    EndCallback m_end = nullptr;
    Os::MillisecondSource const& m_monotonic;
    // The decoded holders of the message in hand, kept for their capacity.
    std::vector<pb::fb::ParamFeedbackDataHolder> m_holders;
    std::atomic<Os::ClockMs> m_lastWarning{0};
    std::atomic<unsigned int> m_unwarned{0};
    std::atomic<bool> m_warned{false};
};
