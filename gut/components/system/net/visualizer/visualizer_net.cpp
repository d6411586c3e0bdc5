/*
 * Puts two Art-Net transceivers on the visualisers' port. The server broadcasts a poll when it
 * starts and hands each incoming message to the Art-Net controller code; the node waits for polls
 * and answers them itself. Both set the port in the constructor, before Start can run, and stop in
 * their own destructor.
 */
#include "system/net/visualizer/visualizer_net.h"

#include "system/net/artnet/artnet_server_process.h"
#include "system/os/osaddresstext.h"

namespace VisualizerNet {

Os::Log::Context const& VisualizerNetLogContext()
{
    static Os::Log::Context context("VisualizerNet", Os::Log::AllButDebug);
    return context;
}

namespace {

Os::Log::Context const& ServerLogContext()
{
    static Os::Log::Context context("Server", VisualizerNetLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& NodeLogContext()
{
    static Os::Log::Context context("Node", VisualizerNetLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace

Server::Server(QObject* parent) : ArtNet::Transceiver(parent)
{
    // Called for its effect alone: the context exists from here on, before the first message is
    // logged.
    ServerLogContext();
    ArtNet::RegisterMetaTypes();
    SetPort(Port);
}

Server::~Server()
{
    // Stops while the object is still a Server; once this body has ended, a virtual call no longer
    // reaches this class's Process.
    Stop();
}

bool Server::Start()
{
    // The poll announces a start, not a repeated call.
    if (IsRunning())
        return true;
    if (!ArtNet::Transceiver::Start())
        return false;
    return Broadcast(ArtNet::ArtPoll());
}

void Server::Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node)
{
    ArtNet::ProcessAsController(*this, ServerLogContext(), message, node);
}

Node::Node(QObject* parent, MANUFACTURER manufacturer) : ArtNet::Transceiver(parent), m_manufacturer(manufacturer)
{
    NodeLogContext();
    SetPort(Port);
}

Node::~Node()
{
    Stop();
}

void Node::Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node)
{
    Os::Log::Context const& log = NodeLogContext();
    switch (message.GetOpCode()) {
    case ArtNet::Message::OpPoll: {
        ArtNet::ArtPoll const poll(message);
        ArtNet::ArtPollReply reply;
        reply.SetStyleCode(0);
        reply.SetOemCode(static_cast<std::uint16_t>(m_manufacturer));
        bool const unicast = poll.IsReplyUnicast();
        // The poll decides the way back: to its sender alone, or to the whole subnet.
        if (unicast)
            Transmit(reply, node);
        else
            Broadcast(reply);
        // Asked first, so that no text is built for a line that would be dropped.
        if (log.IsEnabled(Os::Log::Debug)) {
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Message OpPoll from ";
            text << Os::AddressText(node).c_str() << " type " << (unicast ? "unicast." : "broadcast.");
            OS_LOG_TEXT(log, Os::Log::Debug, text);
        }
        break;
    }
    // Replies of other nodes are logged at most; they change nothing here.
    case ArtNet::Message::OpPollReply: {
        ArtNet::ArtPollReply const reply(message);
        if (log.IsEnabled(Os::Log::Debug)) {
            qor::text_base<char> text(Os::Log::TextCapacity, 0);
            text << "Message OpPollReply from ";
            text << Os::AddressText(node).c_str() << ' ' << reply.GetShortName();
            OS_LOG_TEXT(log, Os::Log::Debug, text);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace VisualizerNet
