/*
 * Runs the two endpoints the engines share and turns visualiser commands into LAN datagrams. Each
 * manager counts its users, so every Start needs its own Stop, even a Start that returned false. A
 * packet enters through Process under the endpoint's own manager; on the visualiser link a command
 * goes on to Forward, which asks AutofocusLimit before WriteAutofocus fills the stream. The
 * outputs only queue their packets, and FlushOutputs sends them once a frame.
 */
#include "playback/merrow/dmx/DmxArtNetManager.h"

#include "playback/merrow/VirtualEngineManager.h"
#include "playback/merrow/dmx/DmxOutputAcn.h"
#include "playback/merrow/dmx/dmx_virtual_engine.h"
#include "playback/merrow/engine_clock.h"

#include "ostrand/WygAutoFocusMessage.h"
#include "system/net/acn/e131_stream.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/text.h"
#include "zubnet/framework/zubnet.h"
#include "zubnet/server/zubnet_message.h"
#include "zubnet/udpstream/zubnet_udpstream.h"

#include <atomic>

namespace pb::Dmx {

namespace {

// Which endpoints exist, so that a frame's flush makes none.
std::atomic<bool> g_artNetMade{false};
std::atomic<bool> g_visualizerMade{false};

// Runs during static initialisation, so the flush is in place without any call from the outputs.
[[maybe_unused]] bool const g_flushRegistered = [] {
    pb::SetTransmitFlush(&FlushOutputs);
    return true;
}();

// The record a command without a valid message is forwarded as.
constexpr std::uint8_t no_message = 0x7F;
// The Data bytes before the autofocus message, which nothing reads.
constexpr std::uint32_t skipped_data = 4;

// Frees the parser's payload however the write ends.
struct HeldRecord {
    // The record's m_data is deleted by this holder alone. Copying is forbidden because two
    // holders would delete the same array.
    WygAutoFocusMessage record{no_message, no_message, 0, nullptr};
    HeldRecord() = default;
    HeldRecord(HeldRecord const&) = delete;
    HeldRecord& operator=(HeldRecord const&) = delete;
    ~HeldRecord() { delete[] record.m_data; }
    void Reset()
    {
        // Freed before the assignment, which overwrites the pointer. A parse that failed halfway
        // may have filled some fields, so the whole record goes back to no_message.
        delete[] record.m_data;
        record = WygAutoFocusMessage{no_message, no_message, 0, nullptr};
    }
};

} // namespace

Os::Log::Context const& ArtNetOutputLogContext()
{
    // Built on the first call, which also builds the parent context first, whatever order the
    // files are initialised in.
    static Os::Log::Context const context("ArtNet", OutputLogContext(), Os::Log::AllButDebug);
    return context;
}

ArtNetManager& ArtNetManager::Get()
{
    static ArtNetManager manager;
    // Relaxed is enough: the flag only says that the manager exists, and FlushOutputs reaches it
    // through Get, where the static's own initialisation does the synchronising.
    g_artNetMade.store(true, std::memory_order_relaxed);
    return manager;
}

bool ArtNetManager::Start()
{
    // A first start that failed is tried again by the next user, rather
    // than reported as done to every later one.
    if (++m_startCount == 1 || !IsRunning())
        return ArtNet::Server::Start();
    return true;
}

void ArtNetManager::Stop()
{
    // Unbalanced stops never take the count below 0.
    if (m_startCount > 0 && --m_startCount == 0)
        Transceiver::Stop();
}

void ArtNetManager::Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node)
{
    // Slots connected directly run inside this lock, so a slow one holds up WaitForDelivery.
    qor::checked_lock const delivering(m_dispatchLock);
    ArtNet::Server::Process(message, node);
}

void ArtNetManager::WaitForDelivery()
{
    // An empty critical section: the lock is granted only when the delivery holding it has ended.
    // A new delivery may begin right after, so the caller disconnects first.
    qor::checked_lock const waited(m_dispatchLock);
}

// A count of 0 marks a free window. The loop does not stop at a free one, as the sender's own may
// come later. With all 16 in use, a 17th sender takes the window with the earliest start, and the
// evicted sender counts from 0 if it returns.
AutofocusLimit::Window& AutofocusLimit::Find(ArtNet::NodeAddress sender)
{
    Window* stalest = &m_windows[0];
    for (Window& w : m_windows) {
        if (w.sender == sender && w.count)
            return w;
        if (!w.count || (stalest->count && w.start < stalest->start))
            stalest = &w;
    }
    *stalest = Window{sender, Os::TimeMs(), 0};
    return *stalest;
}

AutofocusLimit::Verdict AutofocusLimit::Take(ArtNet::NodeAddress sender, Os::TimeMs now)
{
    Window& w = Find(sender);
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms. A window fresh from Find has count 0 and gets its start here.
    if (!w.count || static_cast<std::uint32_t>(now - w.start) >= WindowMs) {
        w.start = now;
        w.count = 0;
    }
    if (w.count < PerSecond) {
        ++w.count;
        return Verdict::Forward;
    }
    // Commands 1 to 50 of a window are forwarded. The 51st finds the count at 50 and warns; the
    // 52nd finds 51 and is dropped silently, so a flood logs one line per window.
    return w.count++ == PerSecond ? Verdict::DropAndWarn : Verdict::Drop;
}

DmxVisualizerNetManager& DmxVisualizerNetManager::Get()
{
    static DmxVisualizerNetManager manager;
    g_visualizerMade.store(true, std::memory_order_relaxed);
    return manager;
}

bool DmxVisualizerNetManager::Start()
{
    if (++m_startCount == 1 || !IsRunning())
        return VisualizerNet::Server::Start();
    return true;
}

void DmxVisualizerNetManager::Stop()
{
    if (m_startCount > 0 && --m_startCount == 0)
        Transceiver::Stop();
}

void DmxVisualizerNetManager::Process(ArtNet::Message const& message, ArtNet::NodeAddress const& node)
{
    if (message.GetOpCode() != ArtNet::Message::OpCommand) {
        VisualizerNet::Server::Process(message, node);
        return;
    }
    ArtNet::ArtCommand const command(message);
    // Emitted before the limit is asked, so local receivers see the commands that are not
    // forwarded too.
    emit commandReceived(command, node);
    Forward(message, node);
}

void DmxVisualizerNetManager::WriteAutofocus(qor::ostream& out, ArtNet::Message const& command)
{
    HeldRecord held;
    std::uint32_t const size = command.GetSize();
    // Checked before the subtraction, which would wrap to a huge count for a packet shorter than
    // the header.
    if (size >= ArtNet::ArtCommand::HeaderSize) {
        std::uint32_t const received = size - ArtNet::ArtCommand::HeaderSize;
        std::uint32_t const length = qor::get_be16({command.GetBuffer(), size}, 14);
        // The Length field is believed only as far as the packet holds data.
        if (length >= skipped_data && length <= received) {
            std::uint8_t const* data = command.GetBuffer() + ArtNet::ArtCommand::HeaderSize + skipped_data;
            if (!held.record.ParseAutoFocus(data, length - skipped_data))
                held.Reset();
        }
    }
    ZubNet::Message::Header const header(AutofocusMessageType);
    out << header;
    out << held.record;
}

void DmxVisualizerNetManager::Forward(ArtNet::Message const& command, ArtNet::NodeAddress node)
{
    switch (m_limit.Take(node, EngineLocalMs())) {
    case AutofocusLimit::Verdict::Forward:
        break;
    case AutofocusLimit::Verdict::DropAndWarn:
        OS_LOG(ArtNetOutputLogContext(), Os::Log::Warning,
               "Autofocus commands from " << Net::Address(node, VisualizerNet::Port) << " above "
                                          << AutofocusLimit::PerSecond << " a second are dropped");
        return;
    case AutofocusLimit::Verdict::Drop:
        return;
    }
    ZubNet::Framework* const lan = ZubNet::Get();
    // Without an open LAN port the command is dropped, though it has already counted against the
    // sender's limit.
    if (!lan || lan->GetPort() == 0)
        return;
    ZubNet::UdpStream stream(*lan);
    stream.BeginMessage();
    WriteAutofocus(stream, command);
    stream.SetAddress(Net::Address(lan->GetMulticastBase() + AutofocusGroupOffset, lan->GetPort()));
    stream.Send();
}

void FlushOutputs()
{
    // Get would construct the manager, so the flag is asked first.
    if (g_artNetMade.load(std::memory_order_relaxed))
        ArtNetManager::Get().Flush();
    if (g_visualizerMade.load(std::memory_order_relaxed))
        DmxVisualizerNetManager::Get().Flush();
    // Unlike the two flags, this count returns to 0 when the last sACN output is destroyed.
    if (OutputAcn::M_instanceCount.load(std::memory_order_relaxed))
        Acn::AcnStreamManager::Get().Flush();
}

} // namespace pb::Dmx
