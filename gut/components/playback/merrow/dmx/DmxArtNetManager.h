#pragma once

#include "system/net/artnet/artnet_server.h"
#include "system/net/visualizer/visualizer_net.h"
#include "system/os/ostime.h"
#include "system/qorlib/thread_safety.h"

#include <array>
#include <cstdint>

namespace qor {
class ostream;
}

namespace pb::Dmx {

// The engine's Art-Net endpoint, shared by the Art-Net outputs and inputs:
// open while some engine has started it and not stopped it yet.
class ArtNetManager : public ArtNet::Server {
    Q_OBJECT

public:
    static ArtNetManager& Get();

    bool Start() override;
    void Stop() override;
    // Delivers under the dispatch lock, so that a receiver can wait out a
    // delivery that began before it disconnected.
    void Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node) override;
    // Returns once no delivery is under way.
    void WaitForDelivery();

    int StartCount() const { return m_startCount; }

private:
    ArtNetManager() = default;
    ~ArtNetManager() override { Transceiver::Stop(); }

    // Under the virtual engine manager's lock, where engines come and go.
    std::int32_t m_startCount = 0;
    // A leaf, taken by the listener thread around each delivery.
    qor::checked_mutex m_dispatchLock;
};

// How many autofocus commands one visualiser may have forwarded a second:
// the fixture network cannot flood the LAN through the engine.
class AutofocusLimit {
public:
    static constexpr std::uint32_t PerSecond = 50;
    static constexpr std::uint32_t WindowMs = 1000;
    static constexpr std::size_t Senders = 16;

    enum class Verdict {
        Forward,
        Drop,
        // Dropped, and the first drop of the sender's window: worth a line.
        DropAndWarn,
    };
    Verdict Take(ArtNet::NodeAddress sender, Os::TimeMs now);

private:
    struct Window {
        ArtNet::NodeAddress sender = 0;
        Os::TimeMs start;
        std::uint32_t count = 0;
    };
    // The sender's window, or the stalest one taken over for it.
    Window& Find(ArtNet::NodeAddress sender);

    std::array<Window, Senders> m_windows{};
};

// The visualiser-link endpoint of the visualiser outputs. It also forwards
// the autofocus message inside each Art-Net command a visualiser sends to
// the LAN, as message 0xA006 on the base group plus 6.
class DmxVisualizerNetManager : public VisualizerNet::Server {
    Q_OBJECT

public:
    static constexpr std::uint16_t AutofocusMessageType = 0xA006;
    static constexpr std::uint32_t AutofocusGroupOffset = 6;

    static DmxVisualizerNetManager& Get();

    bool Start() override;
    void Stop() override;
    void Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node) override;

    int StartCount() const { return m_startCount; }

    // The LAN datagram of one received command: the type, this node's guid,
    // then the autofocus record, or the no-message record when the command
    // holds no valid message.
    static void WriteAutofocus(qor::ostream& out, ArtNet::Message const& command);

signals:
    void commandReceived(ArtNet::ArtCommand const& command, ArtNet::NodeAddress const& node);

private:
    DmxVisualizerNetManager() = default;
    ~DmxVisualizerNetManager() override { Transceiver::Stop(); }

    void Forward(ArtNet::Message const& command, ArtNet::NodeAddress node);

    std::int32_t m_startCount = 0;
    // The listener thread's alone.
    AutofocusLimit m_limit;
};

// Sends what the Art-Net, visualiser and sACN outputs queued in a frame.
void FlushOutputs();

// "PB.Dmx.Output.ArtNet", the context of the Art-Net engines and link managers.
Os::Log::Context const& ArtNetOutputLogContext();

} // namespace pb::Dmx
