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

std::uint32_t Be16(Message const& message, std::uint32_t at)
{
    return (std::uint32_t(message.GetBuffer()[at]) << 8) | message.GetBuffer()[at + 1];
}

} // namespace

void RegisterMetaTypes()
{
    qRegisterMetaType<ArtPoll>("ArtNet::ArtPoll");
    qRegisterMetaType<ArtPollReply>("ArtNet::ArtPollReply");
    qRegisterMetaType<ArtDmx>("ArtNet::ArtDmx");
    qRegisterMetaType<NodeAddress>("ArtNet::NodeAddress");
}

bool IsAcceptable(Message const& message)
{
    std::uint32_t const size = message.GetSize();
    if (!message.HasId() || size < Message::HeaderSize)
        return false;
    switch (message.GetOpCode()) {
    case Message::OpPoll:
        return size >= ArtPoll::Size;
    case Message::OpPollReply:
        return size >= ArtPollReply::MinimumSize;
    case Message::OpDmx: {
        if (size < ArtDmx::HeaderSize)
            return false;
        std::uint32_t const length = Be16(message, 16);
        return message.GetBuffer()[15] == 0 && length >= 1 && length <= ArtDmx::MaxSlots &&
               ArtDmx::HeaderSize + length <= size;
    }
    case Message::OpCommand: {
        if (size < ArtCommand::HeaderSize)
            return false;
        return ArtCommand::HeaderSize + Be16(message, 14) <= size;
    }
    default:
        return true;
    }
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
