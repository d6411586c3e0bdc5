/*
 * Turns each live feedback message into one begin, a call per parameter record and one end.
 * Initialize stores the callbacks and joins the multicast group; from then on HandleMessage passes
 * each body to Unpack, whose first byte selects the plain or the packed reader. Faults found on
 * the way go to WarnBadMessage, which limits how often they are logged, and records handed on
 * before a fault stand. The packed reader reuses one member buffer, so a pipe unpacks one message
 * at a time.
 */
#include "playback/vantor/feedback/livedata.h"

#include "playback/ferrel/playmessage.h"
#include "playback/playback/feedback/FBDecompressor.h"
#include "playback/playback/feedback/pb_log.h"
#include "system/net/address.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "zubnet/framework/zubnet.h"

#include <exception>

Os::Log::Context const& LiveDataLogContext()
{
    static Os::Log::Context const context("LiveData", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

namespace {

constexpr std::uint16_t EndOfDevices = 0xFFFF;

// Calls the end callback however the message's unpacking ends.
class EndGuard {
public:
    explicit EndGuard(LiveDataPipe::EndCallback end) : m_end(end) {}
    // A destructor is noexcept, so an end callback that throws ends the process.
    ~EndGuard()
    {
        if (m_end)
            m_end();
    }
    EndGuard(EndGuard const&) = delete;
    EndGuard& operator=(EndGuard const&) = delete;

private:
    LiveDataPipe::EndCallback m_end;
};

} // namespace

LiveDataPipe* LiveDataPipe::Get()
{
    static LiveDataPipe pipe;
    return &pipe;
}

LiveDataPipe::LiveDataPipe(Os::MillisecondSource const& monotonic) : Lumadex::Pipe(MessageType), m_monotonic(monotonic)
{}

LiveDataPipe::~LiveDataPipe()
{
    if (IsRegistered())
        Unregister();
}

void LiveDataPipe::Create(BeginCallback begin, RecordCallback record, EndCallback end)
{
    OS_LOG(LiveDataLogContext(), Os::Log::Information, "Live data pipe created");
    Initialize(begin, record, end);
}

void LiveDataPipe::Initialize(BeginCallback begin, RecordCallback record, EndCallback end)
{
    // The callbacks are set before registering, since a message can arrive as soon as the pipe is
    // on the group.
    m_begin = begin;
    m_record = record;
    m_end = end;
    ZubNet::Framework const& lan = *ZubNet::Get();
    if (!Register(Net::Address(lan.GetMulticastBase() + GroupOffset, lan.GetPort())))
        OS_LOG(LiveDataLogContext(), Os::Log::Error, "Live data pipe not registered");
}

bool LiveDataPipe::HandleMessage(Net::Stream& stream, Gut::Guid const& /*sender*/)
{
    Unpack(stream, m_begin, m_record, m_end);
    return true;
}

void LiveDataPipe::Unpack(qor::istream& stream, BeginCallback begin, RecordCallback record, EndCallback end)
{
    if (begin)
        begin();
    // Declared outside the try block, so the end callback runs after a caught exception has been
    // warned of.
    EndGuard const ending(end);
    try {
        std::uint8_t form = 0;
        stream >> form;
        if (!stream.igood())
            WarnBadMessage("empty");
        else if (form == 0)
            ReadPlain(stream, record);
        else
            ReadPacked(stream, record);
    } catch (...) {
        // Exceptions from the record callback land here too, and the rest of the message is given
        // up.
        WarnBadMessage("unreadable");
    }
}

void LiveDataPipe::ReadPlain(qor::istream& stream, RecordCallback record)
{
    // Every record takes at least its first word, so the datagram bounds
    // the loop; a stream that fails ends it.
    pb::fb::ParamFeedbackDataHolder holder;
    for (;;) {
        stream >> holder.device;
        if (!stream.igood()) {
            WarnBadMessage("cut before its end");
            return;
        }
        if (holder.device == EndOfDevices)
            return;
        for (;;) {
            stream >> holder.data;
            if (!stream.igood()) {
                WarnBadMessage("cut in a record");
                return;
            }
            // A record without change flags ends its device: 3, record, record, 0, 4, 0, FFFF
            // gives two calls for device 3 and none for device 4.
            if (holder.data.changeFlags == 0)
                break;
            if (record)
                record(holder);
        }
    }
}

void LiveDataPipe::ReadPacked(qor::istream& stream, RecordCallback record)
{
    if (!record)
        return;
    m_holders.clear();
    pb::fb::LivePacketStreamReader reader;
    bool const whole = reader.DecodePacket(stream, m_holders);
    // What the reader decoded before a fault is sound.
    for (pb::fb::ParamFeedbackDataHolder const& holder : m_holders)
        record(holder);
    if (!whole)
        WarnBadMessage("a bad packed stream");
}

void LiveDataPipe::WarnBadMessage(char const* what)
{
    Os::ClockMs const now = m_monotonic.Now();
    Os::ClockMs const last = m_lastWarning.load();
    // The separate flag lets the first warning through even when the clock still reads near 0.
    // With bad messages at 5000, 5400 and 6000 ms, the first is logged, the second counted, and
    // the third logged with "1 more".
    if (m_warned.load() && now - last < WarningIntervalMs) {
        ++m_unwarned;
        return;
    }
    m_warned = true;
    m_lastWarning = now;
    // Reading and zeroing in one step loses no count that another thread adds meanwhile.
    unsigned int const unwarned = m_unwarned.exchange(0);
    OS_LOG(LiveDataLogContext(), Os::Log::Warning,
           "Live data message " << what << " dropped; " << unwarned << " more since the last warning");
}

void LiveDataPipe::Shutdown()
{
    // The reverse of Initialize: off the group first, then the callbacks are cleared.
    Unregister();
    m_begin = nullptr;
    m_record = nullptr;
    m_end = nullptr;
}

void LiveDataPipe::Destroy()
{
    Shutdown();
}

bool LiveDataPipe::Stim()
{
    PlayMessage stim(cloud::Guid::Invalid);
    stim.command = StimCommand;
    return stim.Tx(true);
}
