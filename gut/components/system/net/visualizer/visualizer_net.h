#pragma once

#include "system/net/artnet/artnet_server.h"

#include <cstdint>

namespace VisualizerNet {

// The root log context "VisualizerNet".
Os::Log::Context const& VisualizerNetLogContext();

// Visualisers speak Art-Net on this port instead of 6454.
inline constexpr Net::HostPort Port = 6447;

// A visualiser maker, by the manufacturer id of visualiser device ids (4
// bits); only the number travels, as the OEM code of a reply.
enum MANUFACTURER : std::uint32_t {
    MANUFACTURER_FIRST = 0,
    MANUFACTURER_LAST = 15
};

// The console side of the visualiser link: the Art-Net server's exchange on
// the visualisers' port.
class Server : public ArtNet::Transceiver {
    Q_OBJECT

public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    bool Start() override;
    void Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node) override;

signals:
    void pollReceived(ArtNet::ArtPoll const& poll, ArtNet::NodeAddress const& node);
    void pollReplyReceived(ArtNet::ArtPollReply const& reply, ArtNet::NodeAddress const& node);
    void dmxReceived(ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const& node);
};

// The visualiser side: answers polls with a node's reply that carries the
// manufacturer as its OEM code.
class Node : public ArtNet::Transceiver {
    Q_OBJECT

public:
    Node(QObject* parent, MANUFACTURER manufacturer);
    ~Node() override;

    void Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node) override;

private:
    MANUFACTURER m_manufacturer;
};

} // namespace VisualizerNet
