/*
 * Runs the controller side on top of Transceiver: a successful start is followed by a broadcast
 * poll, and accepted packets go from the listener thread through Process to ProcessAsController,
 * which answers polls and emits the signals.
 */
#include "system/net/artnet/artnet_server.h"

#include "system/net/artnet/artnet_adapter.h"
#include "system/net/artnet/artnet_server_process.h"

namespace ArtNet {

namespace {

Os::Log::Context const& ServerLogContext()
{
    static Os::Log::Context context("Server", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

void RegisterMetaTypes()
{
    // Qt looks up a queued argument by name, so these carry the namespace just as the signal
    // declarations do.
    qRegisterMetaType<ArtPoll>("ArtNet::ArtPoll");
    qRegisterMetaType<ArtPollReply>("ArtNet::ArtPollReply");
    qRegisterMetaType<ArtDmx>("ArtNet::ArtDmx");
    qRegisterMetaType<NodeAddress>("ArtNet::NodeAddress");
}

Server::Server(QObject* parent) : Transceiver(parent)
{
    ServerLogContext();
    RegisterMetaTypes();
}

Server::~Server()
{
    Stop();
}

bool Server::Start()
{
    // The poll announces a start, not a repeated call.
    if (IsRunning())
        return true;
    if (!Transceiver::Start())
        return false;
    return Broadcast(ArtPoll());
}

void Server::Process(Message const& message, NodeAddress const& node)
{
    ProcessAsController(*this, ServerLogContext(), message, node);
}

} // namespace ArtNet
