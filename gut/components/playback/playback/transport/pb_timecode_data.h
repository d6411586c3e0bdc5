#pragma once

#include "playback/playback/transport/pb_timecode.h"

#include "system/os/oscriticalsection.h"
#include "system/qorlib/thread_safety.h"
#include "zubnet/server/zubnet_server.h"

#include <atomic>
#include <set>

namespace ZubNet {
class Framework;
}

namespace pb::Timecode {

// "PB.Timecode.Data", everything but Debug.
Os::Log::Context const& DataLogContext();

// Timecode frames over the LAN: any node sends them to the session's
// base + 5; the receivers registered in a process are called with every
// frame that arrives. The node is in the group, and the message type
// registered, exactly while a receiver is registered.
//
// The LAN is trusted here: any node on it may send any input's frames.
class DataTransceiver final : private ZubNet::Server::MessageHandler {
public:
    // A receiver. It keeps the transceiver it registered with itself, so
    // that its destruction unregisters it.
    class Func {
    public:
        Func() = default;
        Func(Func const&) = delete;
        Func& operator=(Func const&) = delete;
        virtual ~Func();

        // On the LAN framework's receiving thread, under the transceiver's
        // lock: it must not register or unregister from here.
        virtual void HandleFrame(Id const& id, Frame const& frame) = 0;

        // Unregisters from the transceiver it was given. A derived receiver
        // calls it in its own destructor: the base's runs once the derived
        // part is gone, while a frame may be on its way to it.
        void Leave();

        void SetTransceiver(DataTransceiver* transceiver) { m_transceiver.store(transceiver); }

    private:
        friend class DataTransceiver;
        std::atomic<DataTransceiver*> m_transceiver{nullptr};
    };

    // The process's, on the process's LAN framework, made on first use.
    static DataTransceiver& Get();

    explicit DataTransceiver(ZubNet::Framework& framework);
    DataTransceiver(DataTransceiver const&) = delete;
    DataTransceiver& operator=(DataTransceiver const&) = delete;
    // Stops listening first, so that no frame reaches a freed transceiver,
    // and lets go of the receivers still registered.
    ~DataTransceiver();

    // One datagram to base + 5; needs no receiver.
    bool SendFrame(Id const& id, Frame const& frame) const;

    // The first receiver starts listening; false, registering nothing, when
    // that failed. A receiver registered twice is held once.
    bool Register(Func& receiver);
    // The last receiver stops listening. Once it returns the receiver is
    // never called again.
    void Unregister(Func& receiver);

    bool Start();
    void Stop();
    bool IsStarted() const { return m_started.load(); }

    bool HandleMessage(Net::Stream& stream, Gut::Guid const& sender) override;

private:
    bool IsAuthNeeded() const override { return true; }
    bool IsAuthProvider() const override { return false; }

    ZubNet::Framework& m_framework;
    std::atomic<bool> m_started{false};
    // Orders the starts and stops of registrations; never held by the
    // handler, since a stop waits for the handler's calls in progress.
    // Taken before m_lock and the LAN framework's server and listener locks.
    qor::checked_mutex m_lifecycle GUT_ACQUIRED_BEFORE(m_lock);
    // Held while the receivers are called, and while the set changes.
    Os::CriticalSection m_lock;
    std::set<Func*> m_receivers GUT_GUARDED_BY(m_lock);
};

} // namespace pb::Timecode
