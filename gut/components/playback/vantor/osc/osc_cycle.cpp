// The "OSC" thread: every 20 ms one cycle receives what arrived on UDP and
// TCP, dispatches it, and sends what the rest of the console queued.

#include "playback/vantor/osc/osccontroller.h"

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_system.h"
#include "system/qorlib/exception.h"

#include <ctime>
#include <exception>
#include <sstream>
#include <string>

namespace pb {

namespace {

#define CYCLE_LOG(severity, message) OS_LOG(OscControllerLogContext(), severity, message)

// At 20 ms a cycle, the counters below turn into time: 150 cycles are about 3 s, and a flash
// period of 51 cycles is just over 1 s. The work of a cycle comes on top of the sleep, so these
// are lower bounds.
constexpr unsigned int CyclePeriod = 20;
constexpr int ReinitCycles = 150;
// One flash period of 51 cycles: on at phase 0, off at 25.
constexpr int FlashOff = 25;
constexpr int FlashLast = 50;
// Bounds the time one cycle spends on datagrams while m_lock is held; what is left waits in the
// socket for the next cycle.
constexpr int DatagramsPerCycle = 100;
constexpr std::size_t MaxSenders = 1024;
constexpr std::size_t TcpBufferBytes = 65536;

// Brings a qor exception's wide text down to the narrow log: plain ASCII passes through, and each
// character from 0x80 up becomes one '?', so the length stays the same.
std::string Narrow(std::wstring const& text)
{
    std::string narrow;
    for (wchar_t const c : text)
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

} // namespace

// Thread entry; argument is the controller, which has to outlive the thread. Clearing m_running
// ends the loop once the sleep and tick in progress are done. The handlers sit inside the loop, so
// a cycle that throws a qor or standard exception loses its remaining steps but the next one still
// runs.
unsigned int OscController::ControllerMain(void* argument)
{
    auto* const controller = static_cast<OscController*>(argument);
    CycleClock clock;
    {
        // The clock is copied once under the lock, so the sleeps below run without holding m_lock.
        Os::Key const hold(controller->m_lock);
        clock = controller->m_clock;
    }
    while (controller->m_running.load()) {
        clock.sleep(CyclePeriod);
        try {
            controller->tick();
        } catch (qor::exception const& e) {
            CYCLE_LOG(Os::Log::Error, Narrow(e.gwhat()).c_str());
        } catch (std::exception const& e) {
            CYCLE_LOG(Os::Log::Error, e.what());
        }
    }
    return 0;
}

// Runs one cycle: everything that touches shared state happens under m_lock, then the collected
// fader moves are applied without it. receiveUdp can reach Recv_fader_move, which takes m_lock
// again on this same thread, so the lock has to be re-entrant.
void OscController::tick()
{
    std::map<std::uint32_t, std::uint32_t> moves;
    {
        Os::Key const hold(m_lock);
        // Compares whole seconds, so the time goes out once when the second changes and not in
        // each of the roughly 50 cycles in between.
        if (std::time_t const now = m_clock.now(); now != m_lastSecond) {
            std::tm local{};
            char text[16] = {};
            if (localtime_r(&now, &local))
                std::strftime(text, sizeof text, "%H:%M:%S", &local);
            auto message = std::make_unique<oscpkt::Message>(getOscAddressString(OSC_STATUS_TIME));
            message->pushStr(text);
            qForOutput(std::move(message));
            m_lastSecond = now;
        }
        // One LED per cycle spreads a refresh out: 100 entries take 100 cycles, about 2 s. The
        // iterator lives on between cycles, so code that changes m_ledMap has to keep it valid or
        // reset it.
        if (m_ledRefreshPos != m_ledMap.end()) {
            SendLED(m_ledRefreshPos->first, m_ledRefreshPos->second);
            ++m_ledRefreshPos;
        }
        // The counter is cleared after the call, so if InitOutputSocket throws, the next cycle
        // tries again.
        if (m_reinitCount == ReinitCycles) {
            InitOutputSocket();
            m_reinitCount = 0;
        }
        if (m_flashPhase == 0)
            iterateFlashLEDs(true);
        else if (m_flashPhase == FlashOff)
            iterateFlashLEDs(false);
        else if (m_flashPhase == FlashLast)
            m_flashPhase = -1;
        serviceTcp();
        receiveUdp();
        for (auto const& [master, value] : m_faderOut)
            sendFADER(master, value);
        m_faderOut.clear();
        // Runs after the other steps so that what they queued, such as the time message above,
        // leaves in the same cycle.
        sendQueued();
        ++m_reinitCount;
        // Phase 50 was set to -1 above, so this brings it to 0 and the next cycle switches the
        // flashing LEDs on again.
        ++m_flashPhase;
        // Applied outside the lock: a fader's move tells its listeners,
        // the controller's own fader slot among them, on this thread.
        moves.swap(m_faderMoves);
    }
    // The moves were already taken out of m_faderMoves, so those that arrive before the system is
    // initialized are dropped, not kept for later.
    if (moves.empty() || !pb::IsInitialized())
        return;
    HConsole const console = Console::Local(throw_off);
    if (!console.IsValid())
        return;
    for (auto const& [masterId, position] : moves)
        if (HPlayback const playback = console->PlaybackForMasterId(masterId); playback.IsValid())
            playback->SetFaderPos(position, false, false, nullptr, -1);
}

// Polls with a zero timeout because m_lock is held, and accepts at most one connection per cycle;
// further callers wait for the following cycles.
void OscController::serviceTcp()
{
    if (m_tcpListen.IsValid() && m_tcpListen.Wait(Net::Socket::WaitForAccept, 0)) {
        Net::Address from;
        Net::Socket client = m_tcpListen.Accept(from, 0);
        if (client.IsValid() && m_tcpUsers.size() >= MaxTcpClients) {
            CYCLE_LOG(Os::Log::Information,
                      "refused TCP connection from " << from << ": " << MaxTcpClients << " clients connected already");
            client.Close();
        } else if (client.IsValid()) {
            CYCLE_LOG(Os::Log::Information, "Accepted TCP connection from " << from);
            // The clients are served one after another on this thread, so a blocking socket would
            // let one slow peer hold up the whole cycle.
            client.SetBlocking(false);
            client.SetReceiveBufferCapacity(TcpBufferBytes);
            client.SetSendBufferCapacity(TcpBufferBytes);
            client.SetKeepalive(true);
            m_tcpUsers.push_back(std::make_unique<OscTcpUser>(*this, from, client));
        }
    }
    // Erasing moves the next user into slot i, so the index advances only when nothing was
    // removed.
    for (std::size_t i = 0; i < m_tcpUsers.size();) {
        m_tcpUsers[i]->checkErrors();
        if (m_tcpUsers[i]->m_dead)
            m_tcpUsers.erase(m_tcpUsers.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    long connected = 0;
    for (std::unique_ptr<OscTcpUser> const& user : m_tcpUsers)
        if (user->m_connected) {
            user->readData();
            ++connected;
        }
    if (connected != m_lastClientCount) {
        m_lastClientCount = connected;
        CYCLE_LOG(Os::Log::Information, "There are now " << connected << " TCP/IP clients connected");
    }
}

void OscController::receiveUdp()
{
    if (!m_udpIn.IsValid())
        return;
    for (int i = 0; i < DatagramsPerCycle && m_udpIn.HasInput(); ++i) {
        Net::Address from;
        int const size = m_udpIn.ReceiveFrom(m_receiveBuffer.data(), m_receiveBuffer.size(), from, 0);
        if (size <= 0) {
            CYCLE_LOG(Os::Log::Error, "UDP Message receive failure: " << m_udpIn.GetErrorString().c_str());
            return;
        }
        CYCLE_LOG(Os::Log::Debug, "UDP: " << size << " bytes from " << from);
        // Anyone may send: the senders remembered are bounded, and a full set
        // starts again, so a flood of sources costs no more than this.
        if (m_senders.size() >= MaxSenders && !m_senders.count(from))
            m_senders.clear();
        // insert reports true only for a sender not yet in the set, so a source is logged once
        // until the set is cleared.
        if (m_senders.insert(from).second)
            CYCLE_LOG(Os::Log::Information, "first OSC packet from " << from);
        ProcessOSC(m_receiveBuffer.data(), size);
    }
}

// Sends the queue in order, one packet per message, to the UDP destinations and the TCP clients.
// The caller holds m_lock.
void OscController::sendQueued()
{
    std::vector<std::unique_ptr<oscpkt::Message>> queue;
    // The queue is emptied before the output check, so messages queued while output is off are
    // discarded and do not burst out when it is switched on.
    queue.swap(m_outQueue);
    if (!m_outputEnabled.load())
        return;
    // Through the input socket when it is open, so replies come from the input port.
    Net::Socket udp = m_udpIn.IsValid() ? m_udpIn : m_udpOut;
    oscpkt::PacketWriter packet;
    for (std::unique_ptr<oscpkt::Message> const& message : queue) {
        if (OscControllerLogContext().IsEnabled(Os::Log::Debug)) {
            std::ostringstream text;
            text << *message;
            CYCLE_LOG(Os::Log::Debug, "OSC SEND: " << text.str().c_str());
        }
        // init() resets the writer, which is reused for all messages; without it a packet would
        // still carry the previous message.
        packet.init().startBundle().startBundle().addMessage(*message).endBundle().endBundle();
        if (packet.packetSize() == 0)
            continue;
        if (udp.IsValid())
            for (Net::Address const& to : m_destinations)
                if (to.IsValid())
                    udp.SendTo(packet.packetData(), packet.packetSize(), to, 0);
        for (std::unique_ptr<OscTcpUser> const& user : m_tcpUsers)
            if (!user->m_dead)
                user->writeData(packet);
    }
}

} // namespace pb
