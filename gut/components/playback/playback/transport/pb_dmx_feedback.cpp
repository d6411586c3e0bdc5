/*
 * Carries one universe's DMX state between nodes, as requester and as server. A request finds the
 * target's Guid, sends one message over a TCP stream and reads a result byte, followed by a
 * universe for a get that succeeded. On the serving side HandleMessage reads the command and
 * passes the stream to a handler, which parses the rest, calls the virtual local operation and
 * replies on the same stream. Requests share the last target found, under its own lock; Initialize
 * and Shutdown bracket the serving side.
 */
#include "playback/playback/transport/pb_dmx_feedback.h"

#include "playback/playback/transport/pb_dmx_messages.h"

#include "lightinglayer/lumadex/library/lumadex_physical_node.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/network/lumadex_show_nodes.h"
#include "system/net/stream.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"

#include <memory>

namespace pb::Dmx {

namespace {

constexpr unsigned int VisualizerUserNumber = 1;

qor::string<char> NameOf(Gut::Guid const& guid)
{
    return guid.GetTextName(true);
}

// A peer's byte in a log line: printable ASCII as it is, else "\x" and two
// hexadecimal digits, so that no control character reaches the log.
void AppendByte(qor::text_base<char>& text, std::uint8_t byte)
{
    // 0x7F is outside the range because DEL is a control character as well; a byte of 7 comes out
    // as \x07.
    if (byte >= 0x20 && byte < 0x7F)
        text << static_cast<char>(byte);
    else
        text.append("\\x").add_hex(byte, 2);
}

// Each receiving thread answers a get from a universe of its own, set back
// to its defaults once the answer has left (or the host threw): the block
// copy of the defaults then runs while the requester reads the answer, not
// before the answer is sent.
class AnswerState {
public:
    // Binds to the calling thread's one universe, so two of these alive on the same thread would
    // share it, and the first to end would reset the other's answer.
    AnswerState() : m_state(Kept()) {}
    ~AnswerState() { m_state.Reset(); }
    AnswerState(AnswerState const&) = delete;
    AnswerState& operator=(AnswerState const&) = delete;

    Universe& Get() { return m_state; }

private:
    static Universe& Kept()
    {
        // Allocated at a thread's first get and kept until the thread ends, so thread-local
        // storage holds just a pointer and not 512 channels.
        thread_local std::unique_ptr<Universe> const kept = std::make_unique<Universe>();
        return *kept;
    }

    Universe& m_state;
};

} // namespace

Feedback::Feedback(ZubNet::Framework& framework) : m_framework(framework) {}

Feedback::~Feedback()
{
    Shutdown();
}

// Registers at most once until Shutdown clears the flag, after which it can register again.
bool Feedback::Initialize()
{
    if (m_registered)
        return true;
    m_registered = true;
    m_owner = m_framework.GetServer().Register(MessageType, *this);
    return m_owner;
}

void Feedback::Shutdown()
{
    // Only the service that holds the type gives it up: a requester's end
    // must not take the node's own service off the LAN.
    if (m_owner)
        m_framework.GetServer().Unregister(MessageType);
    // With both flags cleared a second call does nothing, so the destructor can follow a host that
    // has already shut down.
    m_owner = false;
    m_registered = false;
}

// Gives an empty Guid when there is no array of physical nodes or no such node in it; callers test
// it with IsValid.
Gut::Guid Feedback::GetVisualizer(std::uint32_t) const
{
    qor::counted_ref<Lumadex::PhysicalNodeArray> const physical = Lumadex::PhysicalNodeArray::GetArray();
    if (!physical)
        return {};
    Comm::ObjectRef<Lumadex::PhysicalNode> const node =
        physical->GetNode(Lumadex::LogicalNodeClassId(Lumadex::VisualizerNode::TypeCode), VisualizerUserNumber);
    return node ? node->guid : Gut::Guid();
}

// Needs both array references to be set, which holds because FindTarget keeps a target only when
// it has both. The stamps are asked of the arrays held here, and only after the node, show and
// database values have matched.
bool Feedback::FoundTarget::Holds(std::uint32_t nodeNow, std::uint64_t generationNow, Comm::Database const* databaseNow,
                                  std::uint64_t arraysNow) const
{
    return node == nodeNow && generation == generationNow && database == databaseNow && arraysStamp == arraysNow &&
           logical->GetChangeStamp() == logicalStamp && physical->GetChangeStamp() == physicalStamp;
}

// Tries the logical node array first and falls back to the visualiser when the array is null or
// gives no valid Guid. The error is logged only when both fail.
Gut::Guid Feedback::LookUpTarget(std::uint32_t node, Lumadex::LogicalNodeArray* logical) const
{
    Gut::Guid target;
    if (logical)
        target = logical->GetGuid(Lumadex::LogicalNodeId(node));
    if (!target.IsValid())
        target = GetVisualizer(node);
    if (!target.IsValid())
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Guid not found for logical node ID " << node << "\n");
    return target;
}

Gut::Guid Feedback::FindTarget(std::uint32_t node) const
{
    // Every stamp is read before what it guards, so that a target found
    // across a change is looked up again at the next request.
    if (!Lumadex::Database::IsSet())
        return LookUpTarget(node, nullptr);
    std::uint64_t const generation = Lumadex::Database::Generation();
    Comm::Database const* const database = Lumadex::Database::Get();
    std::uint64_t const arraysStamp = database->GetArraysStamp();
    {
        // Held for the comparison only; the look-up below runs unlocked. Two threads may therefore
        // look up at once, and the later one to store wins.
        Os::Key const hold(m_targetLock);
        if (m_target && m_target->Holds(node, generation, database, arraysStamp))
            return m_target->guid;
    }
    FoundTarget found{node,
                      generation,
                      database,
                      arraysStamp,
                      Lumadex::LogicalNodeArray::GetArray(),
                      0,
                      Lumadex::PhysicalNodeArray::GetArray(),
                      0,
                      {}};
    // Say the stamp is 7 here and the array moves to 8 during the look-up: the target is kept with
    // 7, Holds fails at the next request, and the node is looked up afresh. Reading the stamp
    // after the look-up would hide that change.
    if (found.logical)
        found.logicalStamp = found.logical->GetChangeStamp();
    if (found.physical)
        found.physicalStamp = found.physical->GetChangeStamp();
    found.guid = LookUpTarget(node, found.logical.get());
    // Copied out before the move below empties the found target.
    Gut::Guid const target = found.guid;
    // A failed look-up is not kept, so a node that turns up later is found by the next request,
    // and an earlier kept target is left in place.
    if (found.logical && found.physical && target.IsValid()) {
        Os::Key const hold(m_targetLock);
        m_target = std::move(found);
    }
    return target;
}

// Each failure is logged at its own step and returns false. The caller's universe is touched only
// by the last read, which leaves it as it was when it fails.
bool Feedback::GetDmxState(std::uint32_t node, VirtualDevice::Index output, Universe& state) const
{
    Gut::Guid const target = FindTarget(node);
    if (!target.IsValid())
        return false;
    OS_LOG(FeedbackLogContext(), Os::Log::Debug,
           "Getting DMX state of " << NameOf(target).c_str() << " universe " << static_cast<unsigned int>(output));
    ZubNet::TcpStream stream(m_framework);
    stream.BeginMessage();
    WriteGetRequest(stream, ZubNet::GetGuid(), node, output);
    stream.EndMessage();
    if (!stream.Send(target)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Send failure to " << NameOf(target).c_str());
        return false;
    }
    // Asks for the result byte alone first, so that a node that does not answer is logged as a
    // receive failure and not as a malformed reply.
    if (!stream.ifetch(1)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Receive failure from " << NameOf(target).c_str());
        return false;
    }
    std::uint8_t result = 0;
    stream >> result;
    if (!stream.igood()) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Malformed result from " << NameOf(target).c_str());
        return false;
    }
    // A zero result has no universe behind it, so there is nothing more to read.
    if (result == 0) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "DMX state not available from " << NameOf(target).c_str());
        return false;
    }
    if (!ReadReplyState(stream, state)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Malformed DMX state from " << NameOf(target).c_str());
        return false;
    }
    return true;
}

// Follows the same steps as a get, but the universe travels with the request and the reply is a
// single byte.
bool Feedback::SetDmxState(std::uint32_t node, VirtualDevice::Index output, Universe const& state) const
{
    Gut::Guid const target = FindTarget(node);
    if (!target.IsValid())
        return false;
    OS_LOG(FeedbackLogContext(), Os::Log::Debug,
           "Setting DMX state of " << NameOf(target).c_str() << " universe " << static_cast<unsigned int>(output));
    ZubNet::TcpStream stream(m_framework);
    stream.BeginMessage();
    WriteSetRequest(stream, ZubNet::GetGuid(), node, output, state);
    stream.EndMessage();
    if (!stream.Send(target)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Send failure to " << NameOf(target).c_str());
        return false;
    }
    if (!stream.ifetch(1)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Receive failure from " << NameOf(target).c_str());
        return false;
    }
    std::uint8_t result = 0;
    stream >> result;
    // Anything behind the result byte makes the reply malformed. A negative size, from a stream
    // that cannot tell, is let through.
    if (!stream.igood() || stream.isize() > 0) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error, "Malformed result from " << NameOf(target).c_str());
        return false;
    }
    // A refusal by the node returns false without a log line here, unlike the transport failures
    // above.
    return result != 0;
}

// The false becomes a reply of one zero byte, which the requester reports as state not available.
bool Feedback::GetLocalDmxState(std::uint32_t, VirtualDevice::Index, Universe&) const
{
    return false;
}

bool Feedback::SetLocalDmxState(std::uint32_t, VirtualDevice::Index, Universe const&, Gut::Guid const&)
{
    return false;
}

// A request that cannot be understood is logged and returns true with no reply sent; otherwise the
// value is that of the reply's commit.
bool Feedback::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    std::uint8_t command = 0;
    stream >> command;
    if (stream.igood() && command == CommandGet)
        return HandleGetDmxState(stream, sender);
    if (stream.igood() && command == CommandSet)
        return HandleSetDmxState(stream, sender);
    // When even the command byte could not be read, the line ends without one.
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "Invalid command ";
    if (stream.igood())
        AppendByte(text, command);
    OS_LOG_TEXT(FeedbackLogContext(), Os::Log::Error, text);
    return true;
}

bool Feedback::HandleGetDmxState(Net::Stream& stream, Gut::Guid const& sender)
{
    std::uint32_t node = 0;
    VirtualDevice::Index output = 0;
    if (!ReadGetRequest(stream, node, output)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error,
               "Malformed DMX state request received from " << NameOf(sender).c_str());
        return true;
    }
    // Must outlive the commit below: its destructor resets the universe the reply is written from.
    AnswerState answer;
    bool const result = GetLocalDmxState(node, output, answer.Get());
    stream.BeginMessage();
    // The universe is offered even after a refusal, but WriteReply sends it only with a true
    // result, so whatever a host filled in before refusing stays here.
    WriteReply(stream, result, &answer.Get());
    stream.EndMessage();
    return stream.ocommit();
}

bool Feedback::HandleSetDmxState(Net::Stream& stream, Gut::Guid const& sender)
{
    std::uint32_t node = 0;
    VirtualDevice::Index output = 0;
    // A fresh universe has no engine links, so reading the peer's bytes into it moves no output;
    // that is left to SetLocalDmxState.
    Universe state;
    if (!ReadSetRequest(stream, node, output, state)) {
        OS_LOG(FeedbackLogContext(), Os::Log::Error,
               "Malformed DMX state configuration received from " << NameOf(sender).c_str());
        return true;
    }
    bool const result = SetLocalDmxState(node, output, state, sender);
    stream.BeginMessage();
    // No universe is passed, so the reply is the result byte alone, as SetDmxState requires.
    WriteReply(stream, result, nullptr);
    stream.EndMessage();
    return stream.ocommit();
}

} // namespace pb::Dmx
