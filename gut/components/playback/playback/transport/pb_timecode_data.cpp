/*
 * Multicasts timecode frames and hands each frame read whole to the receivers registered in this
 * process. Registration drives the listening: the first receiver registers the message type and
 * joins the group, and the last to leave undoes both. m_lifecycle orders these changes and is
 * taken before m_lock, which guards the receiver set. HandleMessage takes m_lock alone, and Stop
 * is called without it, so a stop can wait for a delivery that needs it.
 */
#include "playback/playback/transport/pb_timecode_data.h"

#include "playback/playback/transport/pb_timecode_messages.h"

#include "system/net/stream.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

namespace pb::Timecode {

Os::Log::Context const& DataLogContext()
{
    static Os::Log::Context const context("Data", TimecodeLogContext(), Os::Log::AllButDebug);
    return context;
}

DataTransceiver::Func::~Func()
{
    Leave();
}

void DataTransceiver::Func::Leave()
{
    // Null when no transceiver was set, or once a destroyed one has cleared it. A second call,
    // from the base destructor after a derived one, finds nothing left to remove.
    if (DataTransceiver* const transceiver = m_transceiver.load())
        transceiver->Unregister(*this);
}

DataTransceiver& DataTransceiver::Get()
{
    static DataTransceiver transceiver(*ZubNet::Get());
    return transceiver;
}

DataTransceiver::DataTransceiver(ZubNet::Framework& framework) : m_framework(framework) {}

DataTransceiver::~DataTransceiver()
{
    qor::checked_lock const lifecycle(m_lifecycle);
    // Stopped before m_lock is taken: a delivery in progress needs that lock to finish, and the
    // stop waits for it.
    Stop();
    Os::Key const key(m_lock);
    for (Func* receiver : m_receivers)
        receiver->m_transceiver.store(nullptr);
    m_receivers.clear();
}

bool DataTransceiver::SendFrame(Id const& id, Frame const& frame) const
{
    OS_LOG(DataLogContext(), Os::Log::Debug, "Sending frame " << frame << " for ID " << id);
    ZubNet::UdpStream stream(m_framework);
    stream.SetAddress(Net::Address(m_framework.GetMulticastBase() + DataGroupOffset, m_framework.GetPort()));
    stream.BeginMessage();
    WriteFrameMessage(stream, ZubNet::GetGuid(), id, frame);
    stream.EndMessage();
    return stream.ocommit();
}

bool DataTransceiver::Register(Func& receiver)
{
    qor::checked_lock const lifecycle(m_lifecycle);
    bool empty = false;
    {
        Os::Key const key(m_lock);
        empty = m_receivers.empty();
    }
    // m_lock is released by now, but m_lifecycle still keeps other registrations from changing the
    // set between the test and the insertion.
    if (empty && !Start())
        return false;
    Os::Key const key(m_lock);
    m_receivers.insert(&receiver);
    return true;
}

void DataTransceiver::Unregister(Func& receiver)
{
    qor::checked_lock const lifecycle(m_lifecycle);
    bool empty = false;
    {
        Os::Key const key(m_lock);
        // Nothing was removed, so nothing is stopped: an unknown receiver must not end a listening
        // that Start began without receivers.
        if (m_receivers.erase(&receiver) == 0)
            return;
        empty = m_receivers.empty();
    }
    if (empty)
        Stop();
}

bool DataTransceiver::Start()
{
    if (m_started.load())
        return true;
    if (!m_framework.GetServer().Register(DataMessageType, *this)) {
        OS_LOG(DataLogContext(), Os::Log::Error, "Timecode data message type registration failed");
        return false;
    }
    if (!m_framework.GetUdpListener().JoinGroup(m_framework.GetMulticastBase() + DataGroupOffset)) {
        OS_LOG(DataLogContext(), Os::Log::Error, "Timecode data multicast group join failed");
        return false;
    }
    m_started.store(true);
    return true;
}

void DataTransceiver::Stop()
{
    m_framework.GetServer().Unregister(DataMessageType);
    if (m_started.exchange(false))
        m_framework.GetUdpListener().LeaveGroup(m_framework.GetMulticastBase() + DataGroupOffset);
}

bool DataTransceiver::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Id id;
    Frame frame;
    if (!ReadFrameBody(stream, id, frame)) {
        OS_LOG(TimecodeLogContext(), Os::Log::Error, "Malformed frame from " << sender.GetTextName(true).c_str());
        return false;
    }
    OS_LOG(DataLogContext(), Os::Log::Debug, "Receiving frame " << frame << " for ID " << id);
    // Held through all the calls, which makes the erase in Unregister wait for this loop; after it
    // the receiver cannot be called again.
    Os::Key const key(m_lock);
    for (Func* receiver : m_receivers)
        receiver->HandleFrame(id, frame);
    return true;
}

} // namespace pb::Timecode
