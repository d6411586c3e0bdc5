#pragma once

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "playback/playback/feedback/feedback_data.h"
#include "playback/playback/feedback/live_packet.h"
#include "system/os/oslog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace pb::fb {

// "PB.Feedback.LivePacketStreamWriter", all but Debug.
Os::Log::Context const& LivePacketStreamWriterLogContext();

// One live feedback datagram being filled: the bit writer over the target
// stream, the reference slots the reader will rebuild, the space left and
// the caller's counters. It starts a datagram at construction, sends one
// whenever the next slot would not fit, and the last one at destruction.
class LiveStreamOutState {
public:
    // The fields the slot search compares, as 16-bit words: the main
    // group's six, the source group's five, the autoupdate ids, then each
    // play-set guid as three node words (0 for a "none" guid, which
    // SameGuid tells by its serial alone) and two serial words; then 0, to
    // fill three 8-word vectors.
    static constexpr unsigned int KeyWords = 23;
    static constexpr unsigned int KeyRowWords = 24;
    using ParamKey = std::array<std::uint16_t, KeyRowWords>;
    static ParamKey KeyOf(ParamFeedbackData const& record);

    struct ParamRef {
        ParamRef* next = nullptr;
        ParamFeedbackData* record = nullptr;
        unsigned int slot = 0;
    };
    struct EffectRef {
        EffectRef* prev = nullptr;
        EffectRef* next = nullptr;
        EffectMetrics* metrics = nullptr;
        unsigned int slot = 0;
    };

    // The number of the next datagram sent by any writer of the process,
    // modulo 256; only log lines use it, so writers on several threads may
    // stamp the same number, never a torn one.
    static std::atomic<std::uint8_t> M_packetId;

    // The counters are added to: slots, bytes of present records, bytes of
    // the datagrams sent, datagrams sent.
    LiveStreamOutState(qor::ostream& stream, int& numParams, int& paramSize, int& totalSize, int& numPackets);
    ~LiveStreamOutState();
    LiveStreamOutState(LiveStreamOutState const&) = delete;
    LiveStreamOutState& operator=(LiveStreamOutState const&) = delete;

    void PrepPacket();
    // Sends the datagram unless it holds only its head. A datagram the
    // stream did not send gives its records their changeFlags back and
    // counts nothing. True when a datagram was completed.
    bool Flush();
    // The block header when one is due and the slot preamble, after making
    // room for `bits` more; true when a new datagram was started.
    bool Preamble(unsigned int device, unsigned int devicesLeft, int bits);
    // Clears the record's changeFlags: each change goes out once.
    bool EmitParam(ParamFeedbackData& record, unsigned int device, unsigned int devicesLeft);
    bool EmitNullParam(unsigned int device, unsigned int devicesLeft);
    // Off, every record is planned from its search: tests compare the two.
    void ReusePlans(bool reuse) { m_reusePlans = reuse; }

    // `key` is KeyOf(record).
    void Emit(ParamFeedbackData& record, ParamKey const& key, ParamRef const* base, ParamRef const* store, int cost);
    void Emit(ParamFeedbackData const& record, ParamFeedbackData const* base, unsigned int groups, unsigned int mask1,
              unsigned int mask2, unsigned int mask3);
    void Emit(EffectMetrics const& metrics, EffectRef const* base, EffectRef const* store, int cost);
    void Emit(EffectMetrics const& metrics, unsigned int mask);

    // The cheapest in-use slot, the earliest stored among equals; null and
    // a full record's cost when none is in use.
    ParamRef const* BestRef(ParamFeedbackData const& record, int& cost) const;
    ParamRef const* BestRef(ParamFeedbackData const& record, ParamKey const& key, int& cost) const;
    EffectRef const* BestRef(EffectMetrics const& metrics, int& cost) const;

    struct Delta {
        unsigned int groups = 0;
        unsigned int mask1 = 0;
        unsigned int mask2 = 0;
        unsigned int mask3 = 0;
    };
    static Delta DeltaBits(ParamFeedbackData const& record, ParamFeedbackData const& base);
    static unsigned int DeltaBits(EffectFeedbackData const& effect, EffectFeedbackData const& base);
    static unsigned int DeltaBits(EffectMetrics const& metrics, EffectMetrics const& base);
    // The exact size of a difference, less its group mask.
    static int NumDeltaBits(ParamFeedbackData const& record, ParamFeedbackData const& base);
    static int NumDeltaBits(EffectFeedbackData const& effect, EffectFeedbackData const& base);
    static int NumDeltaBits(EffectMetrics const& metrics, EffectMetrics const& base);
    // A record's exact size with its mode and slot numbers.
    static int PredictSize(ParamFeedbackData const& record, ParamRef const* base, ParamRef const* store, int cost);
    static int PredictSize(EffectMetrics const& metrics, EffectRef const* base, EffectRef const* store, int cost);

    // Bits left before the end item.
    int SpaceBits() const;
    bool CheckFlushBits(int bits);
    bool NeedFlush() const;
    int Space() const;
    bool CheckFlush(int bytes);

    void ParamBlock(unsigned int param, unsigned int paramsLeft);
    void BlockStart() { m_blockStart = true; }
    live::BitBuffer& Bits() { return m_bits; }

private:
    struct Sent {
        ParamFeedbackData* record;
        std::uint16_t changeFlags;
    };

    void Put(unsigned int value, int bits) { m_bits.uwrite(value, bits); }
    void PutGuid(cloud::Guid const& guid);
    // The words whose bits are set in `mask`, in order.
    template <std::size_t Count>
    void PutWords(std::uint16_t const (&words)[Count], unsigned int mask);
    void WriteHeader(unsigned int numParams, unsigned int device, unsigned int devicesLeft);
    // The bits written since the datagram began, its head included.
    std::int64_t BitsWritten() const { return 8 * static_cast<std::int64_t>(m_headBytes) + m_bits.Bits(); }
    // BestRef, or the last search's answer where it must be the same.
    ParamRef const* FindRef(ParamFeedbackData const& record, ParamKey const& key, int& cost);
    bool SameAgainstSlots(ParamKey const& key) const;
    // No slot in use holds the word's value in `key` nor in the last
    // search's key.
    bool NoSlotHolds(unsigned int word, std::uint16_t value) const;
    // Whether the record can go out with the last search's plan.
    bool PlanHolds(ParamFeedbackData const& record) const;
    // The record went out as the last search's planned one; false when it
    // needs a block header or a new datagram, and nothing was written.
    bool EmitPlanned(ParamFeedbackData& record);
    void Plan(ParamFeedbackData const& record, std::uint32_t head, int headBits, Delta const& delta, int size);
    ParamRef* TakeParamSlot(ParamRef const* base);
    EffectRef* TakeEffectSlot(EffectRef const* const* avoid, unsigned int avoidCount);
    void MoveToEnd(ParamRef* ref);
    void MoveToEnd(EffectRef* ref);

    qor::ostream& m_stream;
    live::BitBuffer m_bits;
    // The bytes of the datagram's head in the stream.
    int m_headBytes = 0;
    // Of a stored record only its effects: the search and the difference
    // take the other fields from the slot's key.
    std::array<ParamFeedbackData, live::RefSlots> m_paramSlots;
    std::array<EffectMetrics, live::RefSlots> m_metricsSlots;
    std::array<ParamRef, live::RefSlots> m_paramRefs;
    // The stored records' keys word by word, slot by slot, so that the
    // search compares a record with every slot at once; and their effect
    // counts.
    alignas(16) std::uint16_t m_slotKeys[KeyWords][live::RefSlots] = {};
    std::uint16_t m_slotEffects[live::RefSlots] = {};
    // The same keys slot by slot, for the difference from the chosen one.
    std::array<ParamKey, live::RefSlots> m_slotRows = {};
    // The datagram's first stored key, and the words in which a later one
    // differed from it: the search compares slot by slot only those.
    ParamKey m_commonKey = {};
    std::uint32_t m_varyingWords = 0;
    // Each slot's place in the in-use list as a rising stamp, NotInUse for
    // a free slot: the search takes the cheapest, the earliest among equals,
    // without walking the list.
    static constexpr std::uint16_t NotInUse = 0xFFFF;
    std::uint16_t m_slotStamps[live::RefSlots] = {};
    std::uint16_t m_nextStamp = 0;
    // The last search of a record without effects, kept while no slot is
    // stored: a key that differs from its key only in words in which every
    // slot in use differs from both costs what it did against every slot.
    struct Search {
        ParamKey key = {};
        ParamRef const* ref = nullptr;
        int cost = 0;
        // Bit s for a slot in use.
        std::uint32_t inUse = 0;
        // The search's record went out as a difference from `ref` without
        // storing a slot: a later record the search holds for differs from
        // `ref` in the same words (each word it changed differs from every
        // slot), so it goes out with the same head, fields and size.
        bool planned = false;
        std::uint32_t head = 0;
        int headBits = 0;
        Delta delta;
        // The record's size with its mode and slot number.
        int size = 0;
        // A difference in the main group alone: its words, in which only
        // the value's and the total's (at these places, past the count when
        // they are not sent) change within the run.
        bool mainOnly = false;
        unsigned int mainCount = 0;
        unsigned int valueAt = 0;
        unsigned int totalAt = 0;
        std::array<std::uint16_t, 8> mainWords = {};
        // The run's last record: one that differs from it only in value and
        // total differs from the search's key in those and the words that
        // one's did, which every slot in use differs in.
        ParamFeedbackData const* record = nullptr;
    };
    Search m_lastSearch;
    std::array<EffectRef, live::RefSlots> m_effectRefs;
    ParamRef* m_paramFree = nullptr;
    ParamRef* m_paramHead = nullptr;
    ParamRef* m_paramTail = nullptr;
    EffectRef* m_effectFree = nullptr;
    EffectRef* m_effectHead = nullptr;
    EffectRef* m_effectTail = nullptr;
    unsigned int m_param = 0;
    unsigned int m_paramsLeft = 1;
    int& m_numParams;
    int& m_paramSize;
    int& m_totalSize;
    int& m_numPackets;
    // What this datagram adds to the counters once it has left.
    int m_datagramParams = 0;
    int m_datagramParamSize = 0;
    std::array<Sent, live::MaxRecordsPerDatagram> m_sent;
    unsigned int m_sentCount = 0;
    unsigned int m_slotCount = 0;
    std::uint8_t m_packetNumber = 0;
    bool m_blockStart = true;
    bool m_reusePlans = true;
};

// Turns the engine's per-device feedback into live feedback datagrams.
// Kept by the engine from send to send and Reset between them, it allocates
// nothing once its table has grown to the rig.
class LivePacketStreamWriter {
public:
    struct Device {
        std::uint32_t type;
        std::uint16_t device;
        DeviceFeedbackData* data;
    };

    LivePacketStreamWriter() = default;

    // Filed under the type and the device's number; the same number under
    // the same type replaces the earlier device. The caller keeps the data
    // alive and unchanged until Emit returns.
    void AddDevice(Lumadex::TypeId type, DeviceFeedbackData& data);
    // Every type in ascending order, then the last datagram; the counters
    // are added to, never reset.
    void Emit(qor::ostream& stream, int& numParams, int& paramSize, int& totalSize, int& numPackets);
    // The devices of one type, in ascending number.
    void EmitDeviceGroup(LiveStreamOutState& state, std::span<Device const> devices);
    void Reset() { m_devices.clear(); }

    std::vector<Device> const& Devices() const { return m_devices; }

private:
    // Sorted by type, then device number.
    std::vector<Device> m_devices;
};

} // namespace pb::fb
