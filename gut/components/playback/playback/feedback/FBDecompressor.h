#pragma once

#include "playback/playback/feedback/feedback_data.h"
#include "playback/playback/feedback/live_packet.h"
#include "system/os/oslog.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qor {
class bit_istream;
class istream;
} // namespace qor

namespace pb::fb {

// "PB.Feedback.LivePacketStreamReader", all but Debug.
Os::Log::Context const& LivePacketStreamReaderLogContext();

// The reference refs of one datagram, at their defaults.
struct LiveStreamInState {
    std::array<ParamFeedbackData, live::RefSlots> params;
    std::array<EffectMetrics, live::RefSlots> metrics;
};

// Decodes one bit-packed live feedback datagram. Every field is checked
// against the bits left before it is read; the first fault ends the
// datagram with a log line, and what was decoded before it stays valid.
class LivePacketStreamReader {
public:
    enum ReadStatus : int {
        ReadItem = 0,
        ReadEnd = 1,
        // Too few bits for the item's fixed part.
        ReadUnderflow = -1,
        // A preamble of 3, a record that fails, a slot before any header.
        ReadInvalid = -2,
    };

    LivePacketStreamReader() = default;

    // The stream after the format byte. True only when the end item was
    // reached with fewer than 8 bits left.
    bool DecodePacket(qor::istream& stream, std::vector<ParamFeedbackDataHolder>& out);
    ReadStatus IncrementalRead(qor::bit_istream& bits, std::vector<ParamFeedbackDataHolder>& out,
                               LiveStreamInState& refs);
    ReadStatus ReadHeader(qor::bit_istream& bits, std::vector<ParamFeedbackDataHolder>& out, LiveStreamInState& refs);
    ReadStatus ReadBody(qor::bit_istream& bits, std::vector<ParamFeedbackDataHolder>& out, LiveStreamInState& refs);
    bool Read(qor::bit_istream& bits, ParamFeedbackData& record, LiveStreamInState& refs);
    bool Read(qor::bit_istream& bits, ParamFeedbackData& target, unsigned int groups, unsigned int mask1,
              unsigned int mask2, unsigned int mask3);
    bool ReadMetrics(qor::bit_istream& bits, ParamFeedbackData& record, LiveStreamInState& refs);
    bool ReadMetric(qor::bit_istream& bits, EffectMetrics& metrics, LiveStreamInState& refs);
    bool ReadMetric(qor::bit_istream& bits, EffectMetrics& metrics, unsigned int mask);

private:
    // False, with the underflow line, when fewer than `width` bits are left.
    bool Have(qor::bit_istream& bits, int width) const;
    bool Field(qor::bit_istream& bits, int width, unsigned int& value) const;
    template <class T>
    bool Field16(qor::bit_istream& bits, T& value) const;
    bool GuidField(qor::bit_istream& bits, cloud::Guid& guid) const;
    bool C7Field(qor::bit_istream& bits, unsigned int& value) const;

    std::uint32_t m_packetId = 0;
    std::uint32_t m_numParams = 0;
    std::uint32_t m_firstDevice = 0;
    // 0 until the datagram's first block header.
    std::uint32_t m_devices = 0;
    std::uint32_t m_expected = 0;
    std::uint32_t m_slots = 0;
};

} // namespace pb::fb
