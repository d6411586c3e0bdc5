#pragma once

#include "system/qorlib/dlist.h"

#include <cstdint>
#include <vector>

namespace Lumadex {
class Drivers;
class PatchRecord;
} // namespace Lumadex

class PlayParam;

// An output of a play device: the patch records of one kind that it
// serves, turned into levels from the device's parameters. The DMX, pixel
// and video layers, above the engine core, derive from it.
class Protocol : public qor::dlist_node<Protocol> {
public:
    Protocol() = default;
    virtual ~Protocol() = default;
    Protocol(Protocol const&) = delete;
    Protocol& operator=(Protocol const&) = delete;

    // Whether the record is of the kind this protocol serves.
    virtual bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const = 0;
    // The totals of the frame, only when some changed.
    virtual void Refresh(std::vector<PlayParam>& params) = 0;
    // Asks ahead for the memory of its own that Refresh reads: a hint only.
    virtual void PrefetchRefresh() const {}
    virtual void Patch(Lumadex::PatchRecord const& record, std::uint32_t fixture) = 0;
    virtual void Unpatch(Lumadex::PatchRecord const& record, std::uint32_t fixture) = 0;
};

namespace pb {

// Makes the protocol of a patch record. The output layers above the engine
// core fill one maker per record kind when they load; a kind whose layer
// is not there, or a record of any other kind, gives none.
class ProtocolFactory {
public:
    enum RecordKind {
        DmxKind,
        PixelSourceKind,
        VideoKind,
        KindCount
    };
    using Maker = Protocol* (*)(Lumadex::PatchRecord const& record, Lumadex::Drivers const& drivers);

    static void SetMaker(RecordKind kind, Maker maker);
    static Maker GetMaker(RecordKind kind);

    // A new protocol for the record, owned by the caller, or null.
    Protocol* createProtocol(Lumadex::PatchRecord const& record, Lumadex::Drivers const& drivers) const;
};

} // namespace pb
