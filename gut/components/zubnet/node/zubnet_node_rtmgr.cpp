/*
 * Sends reset and diagnostics commands to other nodes and serves those that come in. Outgoing
 * calls share SendCommand, which frames one command byte on a TCP stream; GetDiagnostics then
 * reads the answer from that same stream. Incoming commands reach HandleMessage once Initialize
 * has registered the manager with the framework's server, pass the checks on connection and
 * address, and are answered through SendDiagnostics or posted as program messages. Shutdown undoes
 * the registration, and m_registered lets both be called again without harm.
 */
#include "zubnet/node/zubnet_node_rtmgr.h"

#include "system/application/gutapplication.h"
#include "system/messaging/message_types.h"
#include "system/net/stream.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/node/zubnet_node_attrsmgr.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

namespace ZubNet::Node {

namespace {

qor::string<char> Name(Gut::Guid const& guid)
{
    return guid.GetTextName(true);
}

// A command byte in a log line: itself when printable, so that no peer can
// write control characters into this node's log.
struct CommandText {
    std::uint8_t command;
};

qor::text_base<char>& operator<<(qor::text_base<char>& text, CommandText c)
{
    // Printable ASCII runs from 0x20 to 0x7E, so 0x41 prints as A, while 4 and the delete
    // character 0x7F take the hex path.
    if (c.command >= 0x20 && c.command < 0x7F)
        return text << static_cast<char>(c.command);
    text << "\\x";
    return text.add_hex(c.command, 2);
}

} // namespace

Os::Log::Context const& RuntimeLogContext()
{
    static Os::Log::Context const context("Runtime", NodeLogContext(), Os::Log::AllButDebug);
    return context;
}

// Nothing is served until Initialize. The framework is held by reference and is used again by the
// destructor, so it must outlive the manager.
RuntimeManager::RuntimeManager(Framework& framework) : m_framework(framework)
{
    // Built before the manager, so that it outlives a manager of static duration.
    RuntimeLogContext();
}

RuntimeManager::~RuntimeManager()
{
    // The server must not keep a handler that is gone, and its Unregister waits for a call still
    // running on another thread.
    Shutdown();
}

bool RuntimeManager::Initialize()
{
    OS_LOG(RuntimeLogContext(), Os::Log::Debug, "Initializing ZubNet runtime manager");
    // A second start of a running framework finds the type served already.
    if (m_registered.load())
        return true;
    if (!m_framework.GetServer().Register(RuntimeMessageType, *this))
        return false;
    // Set only after a successful Register, so that a Shutdown after a refused start leaves the
    // other handler in place.
    m_registered.store(true);
    return true;
}

void RuntimeManager::Shutdown()
{
    OS_LOG(RuntimeLogContext(), Os::Log::Debug, "Finalizing ZubNet runtime manager");
    // Only its own registration: another handler of the type is not its to remove.
    if (m_registered.exchange(false))
        m_framework.GetServer().Unregister(RuntimeMessageType);
}

// The stream belongs to the caller, so that an answer can be read from the same connection
// afterwards. The failure text has to end where the node's name is to follow.
bool RuntimeManager::SendCommand(TcpStream& stream, Gut::Guid const& guid, Command command, char const* failure) const
{
    stream.BeginMessage();
    stream << Message::Header(RuntimeMessageType) << static_cast<unsigned char>(command);
    stream.EndMessage();
    if (stream.Send(guid))
        return true;
    OS_LOG(RuntimeLogContext(), Os::Log::Error, failure << Name(guid).c_str());
    return false;
}

bool RuntimeManager::HardResetNode(Gut::Guid const& guid) const
{
    // The stream lives only for this call, since a reset has no answer to wait for.
    TcpStream stream(m_framework);
    return SendCommand(stream, guid, HardReset, "Hard reset send failure to ");
}

bool RuntimeManager::SoftResetNode(Gut::Guid const& guid) const
{
    TcpStream stream(m_framework);
    return SendCommand(stream, guid, SoftReset, "Soft reset send failure to ");
}

bool RuntimeManager::ResetDiagnostics(Gut::Guid const& guid) const
{
    TcpStream stream(m_framework);
    return SendCommand(stream, guid, DiagnosticsReset, "Node diagnostics reset send failure to ");
}

Diagnostics RuntimeManager::GetDiagnostics(Gut::Guid const& guid) const
{
    Os::Log::Context const& context = RuntimeLogContext();
    Diagnostics tree;
    TcpStream stream(m_framework);
    if (!SendCommand(stream, guid, DiagnosticsRequest, "Node diagnostics request send failure to "))
        return tree;
    // No answer came, so the tree is still empty when it is returned.
    if (!stream.ifetch(0)) {
        OS_LOG(context, Os::Log::Error, "Node diagnostics receive failure from " << Name(guid).c_str());
        return tree;
    }
    // The reader stops at the end of the input and refuses counts beyond it
    // and trees nested deeper than it takes.
    qor::StreamIn(stream, tree);
    // The result carries no error, so this log line is what tells a tree cut short from a whole
    // one.
    if (!stream.igood())
        OS_LOG(context, Os::Log::Error, "Malformed node diagnostics from " << Name(guid).c_str());
    return tree;
}

bool RuntimeManager::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::Log::Context const& context = RuntimeLogContext();
    unsigned char command = 0;
    stream >> command;
    // Must come before the command is used: it starts as 0, which is DiagnosticsRequest, so a
    // message without a command byte would otherwise count as a request.
    if (!stream.igood()) {
        OS_LOG(context, Os::Log::Error, "Malformed ZubNet runtime message from " << Name(sender).c_str());
        return false;
    }
    // Over TCP the peer's address is proven by the connection; a datagram's
    // source is not, and a diagnostics answer to it would go wherever it says.
    Net::Address const from = stream.GetAddress();
    // Validity is tested first, so the protocol is asked only of a valid socket.
    bool const connected = stream.GetSocket().IsValid() && stream.GetSocket().GetProtocol() == Net::Socket::Tcp;
    Attributes const known = m_framework.GetAttributesManager().GetAttributes(sender, true);
    // The first test that fails names the reason. The address test needs known attributes, so it
    // comes last; it compares the host IP without the port, so a connection may come from any port
    // of the announced host.
    char const* const refusal = !connected                       ? "not over TCP"
                                : !known.GetGuid().IsValid()     ? "not a known node"
                                : known.m_ip != from.GetHostIp() ? "not the address the node announced"
                                                                 : nullptr;
    if (refusal) {
        OS_LOG(context, Os::Log::Error,
               "Refusing ZubNet runtime command " << unsigned(command) << " from " << Name(sender).c_str() << " at "
                                                  << from << ": " << refusal);
        return false;
    }
    switch (command) {
    case DiagnosticsRequest:
        SendDiagnostics(stream, sender);
        return true;
    case DiagnosticsReset:
        return true;
    case SoftReset:
        OS_LOG(context, Os::Log::Warning, "Soft reset asked by " << Name(sender).c_str() << " at " << from);
        OS_LOG(context, Os::Log::Debug, "Posting soft reset message");
        Os::Post(Gut::Message(Gut::MID_SOFT_RESET_NODE, 0, 0), Self);
        return true;
    case HardReset:
        OS_LOG(context, Os::Log::Warning, "Hard reset asked by " << Name(sender).c_str() << " at " << from);
        OS_LOG(context, Os::Log::Debug, "Posting hard reset message");
        Os::Post(Gut::Message(Gut::MID_HARD_RESET_NODE, 0, 0), Self);
        return true;
    default:
        OS_LOG(context, Os::Log::Error,
               "Unknown ZubNet runtime command " << CommandText{command} << " from " << Name(sender).c_str());
        return true;
    }
}

bool RuntimeManager::SendDiagnostics(Net::Stream& stream, Gut::Guid const& requester) const
{
    Os::Log::Context const& context = RuntimeLogContext();
    Diagnostics tree;
    Os::Diagnostics::Manager::Get().GetDiagnostics(tree);
    stream.BeginMessage();
    stream << tree;
    stream.EndMessage();
    // The answer leaves on the requester's own connection, where its GetDiagnostics is waiting to
    // fetch it.
    if (!stream.ocommit()) {
        OS_LOG(context, Os::Log::Error, "Node diagnostics Send failure to " << Name(requester).c_str());
        return false;
    }
    // The whole tree is turned into text only when the debug line will be written.
    if (context.IsEnabled(Os::Log::Debug)) {
        qor::text_base<char> text(4096, 0);
        text << "<root>\n";
        // The root tags are written by hand around the children, which therefore start at depth 1.
        for (Diagnostics const& child : tree)
            qor::TextOut(text, child, 1);
        text << "</root>\n";
        OS_LOG(context, Os::Log::Debug, "Node diagnostics " << text << " sent to " << Name(requester).c_str());
    }
    return true;
}

} // namespace ZubNet::Node
