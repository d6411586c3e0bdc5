#pragma once

#include "system/net/artnet/artnet_transceiver.h"

#include <QMetaType>

namespace ArtNet {

// The controller side of Art-Net: announces itself with one ArtPoll at each
// Start, answers every poll as a controller, and passes received polls,
// replies and ArtDmx on as signals, emitted on the listener thread; the
// packets live until the call returns. It keeps no list of nodes.
class Server : public Transceiver {
    Q_OBJECT

public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    bool Start() override;
    void Process(Message const& message, NodeAddress const& node) override;

signals:
    void pollReceived(ArtNet::ArtPoll const& poll, ArtNet::NodeAddress const& node);
    void pollReplyReceived(ArtNet::ArtPollReply const& reply, ArtNet::NodeAddress const& node);
    void dmxReceived(ArtNet::ArtDmx const& dmx, ArtNet::NodeAddress const& node);
};

// The base of a device-side node; its subclasses implement Process.
class Node : public Transceiver {
public:
    explicit Node(QObject* parent = nullptr) : Transceiver(parent) {}
};

// Registers the packet and address meta-types for queued connections.
void RegisterMetaTypes();

} // namespace ArtNet

Q_DECLARE_METATYPE(ArtNet::ArtPoll)
Q_DECLARE_METATYPE(ArtNet::ArtPollReply)
Q_DECLARE_METATYPE(ArtNet::ArtDmx)
