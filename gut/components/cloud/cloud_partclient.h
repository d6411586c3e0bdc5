#pragma once

#include "cloud/cloud_object.h"

#include "system/ids/gutdeviceid.h"
#include "system/os/ostime.h"

#include <cstdint>
#include <memory>

namespace cloud {

// What the parts under a cloud's facade (the object store, the messages and
// the synchronisation) ask of the cloud they serve: its clock, its node, its
// event bindings, its processing thread and its state. The cloud fills it,
// so that no part reaches the facade itself; a test fills it to run a part
// alone.
class PartClient {
public:
    // The delivery modes of a push and of a message: 0 counts as 1, and
    // every value but 2 as 1.
    enum Mode : int {
        DefaultMode = 0,
        NormalMode = 1,
        DirectMode = 2
    };
    // How long a deletion waits for its object, and a message for its target.
    static constexpr std::uint32_t PendingMs = 10000;

    virtual ~PartClient() = default;

    // The network time, which stamps versions, deadlines and expiries.
    virtual Os::TimeMs Now() const = 0;
    virtual Gut::Guid const& Self() const = 0;
    // The cloud that the objects, groups and messages made here name as
    // theirs.
    virtual Cloud* Owner() = 0;
    // Work came in for the processing thread.
    virtual void Wake() = 0;
    // A dispatch that is not atomic runs only while both hold: the first
    // synchronisation is done, and the cloud is ready.
    virtual bool IsSynchronized() const = 0;
    virtual bool IsReady() const = 0;
    // To the handlers of the group (code | 8), then of the object, then of
    // the message type. With an object, its own group is the event's.
    virtual void EmitEvent(int code, unsigned int group, std::shared_ptr<Object> const& object,
                           std::shared_ptr<Message> const& message) = 0;

    // The time of the next change of an object sent by this node: now, or
    // 1 ms after its last change when that lies later, so that two changes
    // within a millisecond both win on the other nodes.
    Os::TimeMs StampAfter(Os::TimeMs last, bool stamped) const
    {
        Os::TimeMs const now = Now();
        Os::TimeMs const next(static_cast<std::uint32_t>(last) + 1);
        return stamped && next > now ? next : now;
    }
};

} // namespace cloud
