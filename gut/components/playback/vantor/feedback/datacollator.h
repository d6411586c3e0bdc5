#pragma once

#include "lightinglayer/lumadex/network/lumadex_pipe.h"
#include "playback/vantor/feedback/playbackdata.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/osclock.h"
#include "system/os/oslog.h"
#include "system/os/osrwlock.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace qor {
class istream;
}

// "PB.Feedback.DataCollator" and "PB.Feedback.PlaybackDataCollator", all but Debug.
Os::Log::Context const& DataCollatorLogContext();
Os::Log::Context const& PlaybackDataCollatorLogContext();

// The LAN port of one feedback family from all engines: it gathers each
// engine's set and keeps, per sending node, whether that node has completed
// a set since the last publication. A node that went down no longer counts.
// Feedback is taken from any peer the LAN framework admitted.
class DataCollator : public ZubNet::Node::EventHandler, public Lumadex::Pipe {
public:
    // How long a node that has not completed a set holds publication back.
    static constexpr Os::ClockMs StaleMs = 2000;

    DataCollator(unsigned short type, Os::MillisecondSource const& monotonic);
    ~DataCollator() override;

    void HandleEvent(unsigned int events, ZubNet::Node::Attributes const& previous,
                     ZubNet::Node::Attributes const& current) override;
    virtual void Initialize() = 0;
    virtual void Finalize() = 0;
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override = 0;

protected:
    struct NodeState {
        bool complete = false;
        // When the node last completed a set, or was first heard.
        Os::ClockMs since = 0;
    };

    // Under the write lock: notes the sender's set and answers whether
    // every node is complete or stale, clearing the flags when so.
    bool NoteSet(Gut::Guid const& sender, bool complete);

    Os::RwLock m_lock;
    std::map<Gut::Guid, NodeState> m_active;
    Os::MillisecondSource const& m_monotonic;
};

// The console's table of engine feedback, one element per watched playback,
// replaced as a whole once every engine has delivered its set.
class PlaybackDataCollator : public DataCollator {
public:
    static constexpr std::uint16_t MessageType = 0xA003;
    static constexpr unsigned int GroupOffset = 3;
    // Playsets of one cycle beyond this are dropped with a Warning.
    static constexpr std::size_t MaxWorkingSet = 4096;

    // The process's collator, made on first use.
    static PlaybackDataCollator& Get();

    // `wall` stamps the elements' `updated`; `monotonic` times the nodes.
    explicit PlaybackDataCollator(Os::MillisecondSource const& monotonic = Os::MonotonicClock(),
                                  Os::MillisecondSource const& wall = Os::WallClock());
    ~PlaybackDataCollator() override;

    void Initialize() override;
    void Finalize() override;
    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

    void AddPlaySet(cloud::Guid const& playset);
    void RemovePlaySet(cloud::Guid const& playset);
    bool GetPlaybackData(cloud::Guid const& playset, PlaybackDataElement& element) const;
    bool GetPlaybackData(cloud::Guid const& playset, pb::fb::PlaybackData& data) const;
    // Several playsets in one read of the table, for a batch's many members:
    // `held[i]` tells whether the table holds the playset of `elements[i]`,
    // which then takes the table's element. Both spans are of one size.
    void GetPlaybackData(std::span<PlaybackDataElement> elements, std::span<std::uint8_t> held) const;
    pb::fb::ActiveFades GetActiveFades(cloud::Guid const& playset) const;

    // One message body into `set`: true when it ended the sender's set. A
    // bad marker or record ends the body with a Warning, keeping the records
    // before it.
    bool Read(qor::istream& stream, PlaybackDataMap& set) const;
    // A complete set into the table, under the write lock.
    void Publish(PlaybackDataMap& set);
    // Empties a set read by Read, keeping its elements for the next Read,
    // so that a steady stream of sets allocates nothing. Read and Empty
    // run on one thread at a time.
    void Empty(PlaybackDataMap& set) const;

private:
    void PublishLocked(PlaybackDataMap const& set);

    PlaybackDataMap m_table;
    // The handler's alone: filled outside the lock, empty between cycles.
    PlaybackDataMap m_working;
    // Elements of emptied sets, for Read to fill again.
    mutable std::vector<PlaybackDataMap::node_type> m_spares;
    // One record's fades as Read takes them in.
    mutable pb::fb::ActiveFades m_fades;
    // The body Read parses, kept for the next.
    mutable std::vector<std::uint8_t> m_body;
    Os::MillisecondSource const& m_wall;
};
