/*
 * Carries log configuration between nodes in both directions. As a client, GetLogState,
 * SetLogState and GetCallStack each open a TCP stream of their own, write a request through Send
 * and, where an answer is due, wait for it in Fetch before decoding. As a server, HandleMessage
 * checks the sender, reads the command and passes the rest of the stream to one handler. A state
 * from a peer passes the size, decoding, limit and ceiling steps in that order before it reaches
 * the log manager. Initialize and Shutdown switch only the server side.
 */
#include "zublog/zublog_config_manager.h"

#include "zublog/zublog_known_node.h"
#include "zublog/zublog_log.h"

#include "system/os/oslogmanager.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <algorithm>
#include <map>
#include <string>

namespace ZubLog {

namespace {

// Fills the argument of a request that has none, so Send can stream it like the others and the
// message ends after the command.
struct NoArgument {};

qor::ostream& operator<<(qor::ostream& stream, NoArgument)
{
    return stream;
}

// Answers hold the answer alone, without type or guid.
bool Answer(Net::Stream& stream, auto const& write)
{
    stream.BeginMessage();
    write(stream);
    stream.EndMessage();
    // The handlers pass this result on as their own, so a false here becomes HandleMessage's
    // result, while a refused request gives true.
    return stream.ocommit();
}

// The contexts whose masks a remote state may not raise past a ceiling, by
// full name. A leaf: nothing else is taken while it is held.
qor::checked_mutex limitedLock;
std::map<qor::string<char>, Os::Log::Severity> limitedContexts GUT_GUARDED_BY(limitedLock);

// Whether the tree names the context; nothing is added.
bool Names(LogState::ContextTree const& tree, qor::string<char> const& fullName)
{
    // Goes down one level per dot-separated piece. For "ZubLog.Listener" the first cut is 6 and
    // the next start 7; no further dot is found, so the cut becomes the size, 15, and start 16
    // ends the loop. The node turns null at the first piece that no child is named after.
    LogState::ContextTree const* node = &tree;
    for (std::size_t start = 0; node && start <= fullName.size();) {
        std::size_t const cut = std::min(fullName.find('.', start), fullName.size());
        std::string const piece = fullName.substr(start, cut - start);
        auto const found = std::find_if(node->begin(), node->end(),
                                        [&](LogState::ContextTree const& child) { return child.name() == piece; });
        node = found == node->end() ? nullptr : &*found;
        start = cut + 1;
    }
    return node != nullptr;
}

// A limited context's mask in the tree cut to its ceiling.
void KeepLimitedMasks(LogState::ContextTree& tree)
{
    qor::checked_lock const hold(limitedLock);
    for (auto const& [name, ceiling] : limitedContexts)
        if (Names(tree, name)) {
            LogState::ContextTree& node = tree[name];
            // An intersection, so a ceiling only clears bits: mask 0b1101 under ceiling 0b0110
            // becomes 0b0100, and a mask already within its ceiling is unchanged.
            node = static_cast<Os::Log::Severity>(node.value() & ceiling);
        }
}

} // namespace

void ConfigManager::LimitRemoteMask(qor::string<char> const& fullName, Os::Log::Severity ceiling)
{
    qor::checked_lock const hold(limitedLock);
    // A later call for the same context replaces its ceiling. Masks already applied stay as they
    // are, since ceilings are consulted only when a state arrives.
    limitedContexts[fullName] = ceiling;
}

ConfigManager::ConfigManager(ZubNet::Framework& framework) : m_framework(framework) {}

bool ConfigManager::Initialize()
{
    // Held across the registration, so that two starts at once cannot both register the type.
    qor::checked_lock const hold(m_lock);
    if (!m_registered)
        m_registered = m_framework.GetServer().Register(MessageType, *this);
    return m_registered;
}

void ConfigManager::Shutdown()
{
    qor::checked_lock const hold(m_lock);
    if (m_registered)
        m_framework.GetServer().Unregister(MessageType);
    m_registered = false;
}

template <class Argument>
bool ConfigManager::Send(ZubNet::TcpStream& stream, Gut::Guid const& node, Command command,
                         Argument const& argument) const
{
    ZubNet::Message::Header const header(MessageType);
    stream.BeginMessage();
    // The command goes out as 16 bits because HandleMessage reads it into a uint16_t; the argument
    // must likewise match what the command's handler reads.
    stream << header << static_cast<std::uint16_t>(command) << argument;
    stream.EndMessage();
    if (stream.Send(node))
        return true;
    OS_LOG(ConfigManagerLogContext(), Os::Log::Error, "Send failure to " << node.GetTextName(true).c_str());
    return false;
}

bool ConfigManager::Fetch(ZubNet::TcpStream& stream, Gut::Guid const& node) const
{
    if (stream.ifetch(0))
        return true;
    OS_LOG(ConfigManagerLogContext(), Os::Log::Error, "Receive failure from " << node.GetTextName(true).c_str());
    return false;
}

LogState ConfigManager::GetLogState(Gut::Guid const& node) const
{
    ZubNet::TcpStream stream(m_framework);
    LogState state;
    // Fetch runs only after a successful send; whichever fails has logged it, and the default
    // state goes back.
    if (!Send(stream, node, GetLogStateCommand, NoArgument{}) || !Fetch(stream, node))
        return state;
    stream >> state;
    if (!stream.igood())
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error, "Receive failure from " << node.GetTextName(true).c_str());
    return state;
}

bool ConfigManager::SetLogState(Gut::Guid const& node, LogState const& state)
{
    ZubNet::TcpStream stream(m_framework);
    return Send(stream, node, SetLogStateCommand, state);
}

qor::cstring ConfigManager::GetCallStack(Gut::Guid const& node, unsigned int sequence) const
{
    ZubNet::TcpStream stream(m_framework);
    qor::cstring text;
    if (!Send(stream, node, GetCallStackCommand, sequence) || !Fetch(stream, node))
        return text;
    stream >> text;
    if (!stream.igood())
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error, "Receive failure from " << node.GetTextName(true).c_str());
    return text;
}

bool ConfigManager::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    // Comes before the first read, so that a refused sender's command is not even looked at.
    if (!IsKnownNodeAt(m_framework, sender, stream.GetAddress())) {
        OS_LOG(ConfigManagerLogContext(), Os::Log::Warning,
               "Config command refused from " << sender.GetTextName(true).c_str() << " at " << stream.GetAddress());
        return true;
    }
    std::uint16_t command = 0;
    stream >> command;
    switch (command) {
    case GetLogStateCommand:
        return HandleGetLogState(stream, sender);
    case SetLogStateCommand:
        return HandleSetLogState(stream, sender);
    case GetCallStackCommand:
        return HandleGetCallStack(stream, sender);
    default:
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error, "Invalid config command " << command);
        return true;
    }
}

bool ConfigManager::HandleGetLogState(Net::Stream& stream, Gut::Guid const&)
{
    Os::Log::Manager const& manager = *Os::Log::Manager::Get();
    LogState state;
    state.SetContextTree(manager.GetContextTree());
    state.SetMaxFloodPeriod(manager.GetMaxFloodPeriod());
    state.SetMaxFloodCount(manager.GetMaxFloodCount());
    return Answer(stream, [&](qor::ostream& out) { out << state; });
}

bool ConfigManager::HandleSetLogState(Net::Stream& stream, Gut::Guid const& sender)
{
    // The state is the rest of the message: one larger than a state may be
    // is not even read into a tree.
    if (static_cast<std::size_t>(stream.isize()) > LogState::MaxSize) {
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error,
               "Log state refused from " << sender.GetTextName(true).c_str() << ": too large");
        return true;
    }
    LogState state;
    stream >> state;
    if (!stream.igood()) {
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error,
               "Malformed log state received from " << sender.GetTextName(true).c_str());
        return true;
    }
    // The byte limit above does not cover the tree's shape: a name of 300 characters fits within
    // it but is over MaxNameLength, 255, and the whole state is dropped.
    if (char const* excess = state.Exceeds()) {
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error,
               "Log state refused from " << sender.GetTextName(true).c_str() << ": " << excess);
        return true;
    }
    // Must come before ApplyTo, which hands the tree to the manager as it stands.
    KeepLimitedMasks(state.GetContextTree());
    state.ApplyTo(*Os::Log::Manager::Get());
    return true;
}

bool ConfigManager::HandleGetCallStack(Net::Stream& stream, Gut::Guid const& sender)
{
    unsigned int sequence = 0;
    stream >> sequence;
    if (!stream.igood()) {
        OS_LOG(ConfigManagerLogContext(), Os::Log::Error,
               "Malformed callstack source received from " << sender.GetTextName(true).c_str());
        return true;
    }
    qor::cstring const text = Os::Log::Manager::Get()->GetCallStack(sequence);
    return Answer(stream, [&](qor::ostream& out) { out << text; });
}

} // namespace ZubLog
