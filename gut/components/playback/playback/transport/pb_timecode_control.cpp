/*
 * Sends timecode commands to other nodes and turns received ones into Qt signals. Qt's connection
 * callbacks count the connections: the first registers the message type and joins the multicast
 * group, the last withdraws both. HandleMessage parses a body and emits the matching signal
 * without taking the lifecycle lock, under which connections start and stop the listening. A
 * withdrawal does not wait, so the calls still under way are parked in a list that Stop later
 * drains. Sending does not look at the listening state.
 */
#include "playback/playback/transport/pb_timecode_control.h"

#include "playback/playback/transport/pb_timecode_messages.h"

#include "system/net/stream.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/tcpstream/zubnet_tcpstream.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <QMetaMethod>

namespace pb::Timecode {

Os::Log::Context const& ControlLogContext()
{
    static Os::Log::Context const context("Control", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

void RegisterControlMetaTypes()
{
    // Qt needs these types registered before it can queue the signals to a receiver living in
    // another thread, and they are emitted on the receiving thread. The static makes this happen
    // once, however many transceivers are built.
    static bool const registered = [] {
        qRegisterMetaType<pb::Timecode::Id>("pb::Timecode::Id");
        qRegisterMetaType<Gut::Guid>("Gut::Guid");
        qRegisterMetaType<Hardware::Timecode::Frame>("Hardware::Timecode::Frame");
        return true;
    }();
    (void)registered;
}

} // namespace

ControlTransceiver& ControlTransceiver::Get()
{
    static ControlTransceiver transceiver;
    return transceiver;
}

ControlTransceiver::ControlTransceiver(QObject* parent) : ControlTransceiver(*ZubNet::Get(), parent) {}

ControlTransceiver::ControlTransceiver(ZubNet::Framework& framework, QObject* parent)
    : QObject(parent), m_framework(framework)
{
    RegisterControlMetaTypes();
}

ControlTransceiver::~ControlTransceiver()
{
    // The wait belongs here, before the members go and QObject's destructor takes the connections
    // apart: a delivery still running would use both.
    Stop();
}

bool ControlTransceiver::Start()
{
    // A second join would add a membership that StopListening, which leaves once, would not give
    // back.
    if (m_started.load())
        return true;
    if (!m_framework.GetServer().Register(ControlMessageType, *this)) {
        OS_LOG(ControlLogContext(), Os::Log::Error, "Timecode message type registration failed");
        return false;
    }
    if (!m_framework.GetUdpListener().JoinGroup(m_framework.GetMulticastBase() + ControlGroupOffset)) {
        OS_LOG(ControlLogContext(), Os::Log::Error, "Timecode multicast group join failed");
        return false;
    }
    // Set only after the join, so that the flag means one group membership is held by this object.
    m_started.store(true);
    return true;
}

void ControlTransceiver::Stop()
{
    std::vector<std::shared_ptr<ZubNet::CallCount const>> delivering;
    {
        qor::checked_lock const lifecycle(m_lifecycle);
        StopListening();
        // The swap empties the member, so the waiting below needs no lock and a later Stop does
        // not wait for the same calls again.
        delivering.swap(m_withdrawn);
    }
    // Outside the lock: a command's slot may disconnect, which takes it.
    for (std::shared_ptr<ZubNet::CallCount const> const& calls : delivering)
        calls->AwaitOthers();
}

void ControlTransceiver::StopListening()
{
    // Tried whatever m_started says, because a Start whose group join failed has already
    // registered the type. A null result adds nothing to the list.
    if (std::shared_ptr<ZubNet::CallCount const> calls = m_framework.GetServer().Withdraw(ControlMessageType)) {
        // Connections that come and go keep only the withdrawals still delivering.
        std::erase_if(m_withdrawn,
                      [](std::shared_ptr<ZubNet::CallCount const> const& withdrawn) { return withdrawn->IsIdle(); });
        m_withdrawn.push_back(std::move(calls));
    }
    // The memberships are counted: leave only the one this object holds.
    if (m_started.exchange(false))
        m_framework.GetUdpListener().LeaveGroup(m_framework.GetMulticastBase() + ControlGroupOffset);
}

bool ControlTransceiver::SendQuery(Id const& id) const
{
    return SendIdCommand(id, CommandQuery);
}

bool ControlTransceiver::SendEnabled(Id const& id) const
{
    return SendIdCommand(id, CommandEnabled);
}

bool ControlTransceiver::SendStart(Id const& id) const
{
    return SendIdCommand(id, CommandStart);
}

bool ControlTransceiver::SendDisable(Id const& id) const
{
    return SendIdCommand(id, CommandDisable);
}

bool ControlTransceiver::SendDisabled(Id const& id) const
{
    return SendIdCommand(id, CommandDisabled);
}

bool ControlTransceiver::SendStop(Id const& id) const
{
    return SendIdCommand(id, CommandStop);
}

// Builds one datagram for the control group: address first, then header and body between
// BeginMessage and EndMessage, and ocommit sends it and gives the result. The multicast senders
// without a frame all end here. CommandJump does not belong here, as it would go out with the
// default frame; SendJump passes a real one.
bool ControlTransceiver::SendIdCommand(Id const& id, std::uint16_t command) const
{
    ZubNet::UdpStream stream(m_framework);
    stream.SetAddress(Net::Address(m_framework.GetMulticastBase() + ControlGroupOffset, m_framework.GetPort()));
    stream.BeginMessage();
    WriteControlMessage(stream, ZubNet::GetGuid(), command, id);
    stream.EndMessage();
    return stream.ocommit();
}

bool ControlTransceiver::SendJump(Id const& id, Hardware::Timecode::Frame const& frame) const
{
    ZubNet::UdpStream stream(m_framework);
    stream.SetAddress(Net::Address(m_framework.GetMulticastBase() + ControlGroupOffset, m_framework.GetPort()));
    stream.BeginMessage();
    WriteControlMessage(stream, ZubNet::GetGuid(), CommandJump, id, frame);
    stream.EndMessage();
    return stream.ocommit();
}

// The target is found by its guid alone; the node number inside the id travels as data and does
// not choose the receiver.
bool ControlTransceiver::SendEnable(Gut::Guid const& node, Id const& id) const
{
    ZubNet::TcpStream stream(m_framework);
    stream.BeginMessage();
    WriteControlMessage(stream, ZubNet::GetGuid(), CommandEnable, id);
    stream.EndMessage();
    return stream.Send(node);
}

// Directly connected slots run inside the emit, so they hold up this delivery and any Stop that
// waits for it. No lock is held here, since a slot may connect or disconnect, which takes
// m_lifecycle. Malformed and unknown commands are logged and dropped, and return true like the
// others.
bool ControlTransceiver::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    ControlBody body;
    if (!ReadControlBody(stream, body)) {
        OS_LOG(ControlLogContext(), Os::Log::Error, "Malformed command from " << sender.GetTextName(true).c_str());
        return true;
    }
    switch (body.command) {
    case CommandQuery:
        emit queryReceived(body.id, sender);
        break;
    case CommandEnable:
        emit enableReceived(body.id, sender);
        break;
    case CommandEnabled:
        emit enabledReceived(body.id, sender);
        break;
    case CommandStart:
        emit startReceived(body.id, sender);
        break;
    case CommandDisable:
        emit disableReceived(body.id, sender);
        break;
    case CommandDisabled:
        emit disabledReceived(body.id, sender);
        break;
    case CommandStop:
        emit stopReceived(body.id, sender);
        break;
    case CommandJump:
        emit jumpReceived(body.id, sender, body.frame);
        break;
    // Logged at Debug, which ControlLogContext leaves out, so commands unknown to this node do not
    // fill the log.
    default:
        OS_LOG(ControlLogContext(), Os::Log::Debug,
               "Unknown command " << static_cast<unsigned int>(body.command) << " from "
                                  << sender.GetTextName(true).c_str());
        break;
    }
    return true;
}

// Keeps QObject's own signals, such as destroyed, out of the count: connecting to one of them must
// not start the listening. A signal added to the class has to be added here too, or its
// connections would not count.
bool ControlTransceiver::IsOwnSignal(QMetaMethod const& signal) const
{
    return signal == QMetaMethod::fromSignal(&ControlTransceiver::queryReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::enableReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::disableReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::enabledReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::disabledReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::startReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::stopReceived) ||
           signal == QMetaMethod::fromSignal(&ControlTransceiver::jumpReceived);
}

void ControlTransceiver::connectNotify(QMetaMethod const& signal)
{
    if (!IsOwnSignal(signal))
        return;
    qor::checked_lock const lifecycle(m_lifecycle);
    // fetch_add returns the count before the step: 0 for the first connection, which starts, 1 or
    // more for later ones. The lock keeps the count and the start it asks for together against a
    // disconnection on another thread.
    if (m_connections.fetch_add(1) == 0)
        Start();
}

void ControlTransceiver::disconnectNotify(QMetaMethod const& signal)
{
    qor::checked_lock const lifecycle(m_lifecycle);
    // Without a named signal the count is cleared in one step. exchange returns the old count, so
    // 3 connections stop the listening once and 0 do nothing.
    if (!signal.isValid()) {
        if (m_connections.exchange(0) > 0)
            StopListening();
        return;
    }
    // The count before the step is tested: with three connections the disconnections see 3, 2 and
    // 1, and the one that sees 1 stops the listening.
    if (IsOwnSignal(signal) && m_connections.fetch_sub(1) == 1)
        StopListening();
}

} // namespace pb::Timecode
