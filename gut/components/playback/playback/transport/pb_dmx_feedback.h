#pragma once

#include "playback/playback/transport/pb_dmx.h"

#include "lightinglayer/lumadex/misc/lumadex_device_id.h"
#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/ids/gutdeviceid.h"
#include "system/os/oscriticalsection.h"
#include "zubnet/server/zubnet_server.h"

#include <cstdint>
#include <optional>

namespace ZubNet {
class Framework;
}

namespace pb::Dmx {

// Reads or overrides the DMX output state of one universe of another node
// over TCP (message 0xA004), and serves such requests for this node once
// initialised. A host that serves its own output derives from it and
// overrides the local operations, which run on the LAN framework's
// receiving thread and lock what they touch; it calls Shutdown in its own
// destructor, before its overrides are gone.
//
// The LAN is trusted here: any validated node may read any output, and an
// override that applies a state decides by the sender whether it may.
class Feedback : private ZubNet::Server::MessageHandler {
public:
    explicit Feedback(ZubNet::Framework& framework);
    Feedback(Feedback const&) = delete;
    Feedback& operator=(Feedback const&) = delete;
    virtual ~Feedback();

    // Registers for 0xA004 once; the flag stays set when that failed.
    bool Initialize();
    void Shutdown();

    // One request with one attempt, waiting up to the LAN stream's 1000 ms:
    // true only when the node answered with a universe, read into `state`.
    bool GetDmxState(std::uint32_t node, VirtualDevice::Index output, Universe& state) const;
    // True when the node applied the state.
    bool SetDmxState(std::uint32_t node, VirtualDevice::Index output, Universe const& state) const;
    // The show's visualiser node of user number 1; the argument is not used.
    Gut::Guid GetVisualizer(std::uint32_t) const;

    // This node's own output; the base has none.
    virtual bool GetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Universe& state) const;
    // Applies a state from `sender`; the base refuses every one.
    virtual bool SetLocalDmxState(std::uint32_t node, VirtualDevice::Index output, Universe const& state,
                                  Gut::Guid const& sender);

    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;
    bool HandleGetDmxState(Net::Stream& stream, Gut::Guid const& sender);
    bool HandleSetDmxState(Net::Stream& stream, Gut::Guid const& sender);

private:
    // A target found, with what it was found from: while the show, its set
    // of arrays and both node arrays' stamps stay, the node's target stays.
    struct FoundTarget {
        std::uint32_t node = 0;
        std::uint64_t generation = 0;
        Comm::Database const* database = nullptr;
        std::uint64_t arraysStamp = 0;
        qor::counted_ref<Lumadex::LogicalNodeArray> logical;
        std::uint64_t logicalStamp = 0;
        qor::counted_ref<Lumadex::PhysicalNodeArray> physical;
        std::uint64_t physicalStamp = 0;
        Gut::Guid guid;

        bool Holds(std::uint32_t nodeNow, std::uint64_t generationNow, Comm::Database const* databaseNow,
                   std::uint64_t arraysNow) const;
    };

    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }
    // The node that runs the logical node, else the visualiser; invalid,
    // logged, when neither is known.
    Gut::Guid FindTarget(std::uint32_t node) const;
    Gut::Guid LookUpTarget(std::uint32_t node, Lumadex::LogicalNodeArray* logical) const;

    ZubNet::Framework& m_framework;
    bool m_registered = false;
    // The registration succeeded: this service holds 0xA004.
    bool m_owner = false;
    // The last target found, spared the look-up's lock, scan and casts on
    // every request to the same node.
    mutable Os::CriticalSection m_targetLock;
    mutable std::optional<FoundTarget> m_target GUT_GUARDED_BY(m_targetLock);
};

} // namespace pb::Dmx
