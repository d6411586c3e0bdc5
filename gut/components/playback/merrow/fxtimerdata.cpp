/*
 * Collects effect-timer starts by sender and hands each finished send to the engine. HandleMessage
 * drops overdue collections, has Read add the datagram to the sender's own, and publishes and
 * erases that one when Read meets the last marker. Nothing of a send reaches the Boss's table
 * before then. Initialize takes the group address and port from ZubNet, which must exist by that
 * time.
 */
#include "playback/merrow/fxtimerdata.h"

#include "playback/merrow/boss.h"

#include "playback/playback/feedback/pb_log.h"
#include "system/net/address.h"
#include "system/qorlib/byte_order.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/archive_log.h"
#include "zubnet/framework/zubnet.h"

#include <exception>
#include <span>

namespace {

// The byte ahead of each record and at the datagram's end. After a record another marker follows;
// FxTimerMore ends a datagram whose send goes on in a later one, FxTimerLast ends the send.
enum FxTimerMarker : std::uint8_t {
    FxTimerRecord = 0,
    FxTimerMore = 1,
    FxTimerLast = 2,
};

// After the marker: device id, index and the entry count.
constexpr unsigned int FxTimerHeadBytes = 14;
constexpr unsigned int FxTimerEntryBytes = 12;

void WarnBadFxTimerRecord()
{
    qor::text_base<char> text(Os::Log::TextCapacity, 0);
    text << "FxTimerDataCollator Playset marker missing \n"
         << qor::runtime(L"FxTimerDataListener").gcallstack(0).c_str();
    OS_LOG_TEXT(FxTimerDataListenerLogContext(), Os::Log::Warning, text);
}

} // namespace

Os::Log::Context const& FxTimerDataListenerLogContext()
{
    static Os::Log::Context const context("FxTimerDataListener", pb::fb::PBFeedbackLogContext(), Os::Log::AllButDebug);
    return context;
}

FxTimerDataListener& FxTimerDataListener::Get()
{
    static FxTimerDataListener listener;
    return listener;
}

FxTimerDataListener::FxTimerDataListener(Os::MillisecondSource const& monotonic)
    : Lumadex::Pipe(MessageType), m_monotonic(monotonic)
{}

FxTimerDataListener::~FxTimerDataListener()
{
    // Finalize may have unregistered the pipe already.
    if (IsRegistered())
        Unregister();
}

void FxTimerDataListener::Initialize()
{
    ZubNet::Framework& lan = *ZubNet::Get();
    if (!Register(Net::Address(lan.GetMulticastBase() + GroupOffset, lan.GetPort())))
        OS_LOG(FxTimerDataListenerLogContext(), Os::Log::Error, "Effect-timer pipe not registered");
    OS_LOG(FxTimerDataListenerLogContext(), Os::Log::Information, "FxTimerDataCollator::Initialize( ) ");
}

void FxTimerDataListener::Finalize()
{
    Unregister();
    OS_LOG(FxTimerDataListenerLogContext(), Os::Log::Information, "FxTimerDataCollator::Finalize( ) ");
}

bool FxTimerDataListener::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    Os::ClockMs const now = m_monotonic.Now();
    // Every message sweeps the collections of all senders, and does so before looking up its own,
    // so that a sender's overdue remains are not joined to its new send. The age counts from the
    // first datagram, as later ones do not renew it: at 1000 ms a collection is still kept, at
    // 1001 it goes.
    for (auto at = m_collections.begin(); at != m_collections.end();) {
        if (now - at->second.since > PartialLifeMs)
            at = m_collections.erase(at);
        else
            ++at;
    }
    auto [own, added] = m_collections.try_emplace(sender);
    if (added)
        own->second.since = now;
    bool complete = false;
    // A throw leaves `complete` false, so the records merged before it stay collected and wait for
    // the sender's next datagram.
    try {
        complete = Read(stream, own->second.elements);
    } catch (...) {
        qor::text_base<char> text(Os::Log::TextCapacity, 0);
        text << "FxTimerDataCollator Playset marker missing ";
        xtti::append_exception(text, std::current_exception());
        OS_LOG_TEXT(FxTimerDataListenerLogContext(), Os::Log::Warning, text);
    }
    OS_LOG(FxTimerDataListenerLogContext(), Os::Log::Debug,
           "Node " << sender.GetTextName(true).c_str() << " data received "
                   << (complete ? qor::text_base<char>::true_literal : qor::text_base<char>::false_literal));
    if (complete) {
        Publish(own->second.elements);
        m_collections.erase(own);
    }
    return true;
}

bool FxTimerDataListener::Read(qor::istream& stream, FxTimerDataMap& collected)
{
    for (;;) {
        std::uint8_t marker = 0xFF;
        stream.get_bytes(&marker, 1);
        if (!stream.igood()) {
            WarnBadFxTimerRecord();
            return false;
        }
        if (marker == FxTimerLast)
            return true;
        if (marker == FxTimerMore)
            return false;
        if (marker != FxTimerRecord) {
            WarnBadFxTimerRecord();
            return false;
        }
        std::uint8_t head[FxTimerHeadBytes];
        stream.get_bytes(head, sizeof head);
        if (!stream.igood()) {
            WarnBadFxTimerRecord();
            return false;
        }
        // The count is checked against what is left before anything is
        // reserved for it: a lying count ends the datagram.
        std::uint32_t const count = qor::get_be32(head, 10);
        std::int64_t const left = stream.isize();
        // A negative size skips the second test and leaves the cap alone, which also keeps the
        // read within the stack buffer below. With 30 bytes left a count of 3 is refused, since 30
        // / 12 gives 2.
        if (count > MaxDatagramEntries || (left >= 0 && count > static_cast<std::uint64_t>(left) / FxTimerEntryBytes)) {
            WarnBadFxTimerRecord();
            return false;
        }
        // One scratch list serves every record, so two reads must not run at once on the same
        // listener.
        m_entries.clear();
        m_entries.reserve(count);
        std::uint8_t entries[FxTimerEntryBytes * MaxDatagramEntries];
        stream.get_bytes(entries, count * FxTimerEntryBytes);
        if (!stream.igood()) {
            WarnBadFxTimerRecord();
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::span<std::uint8_t const> const e(entries + i * FxTimerEntryBytes, FxTimerEntryBytes);
            m_entries.push_back({qor::get_be32(e, 0), qor::get_be16(e, 4), qor::get_be16(e, 6), qor::get_be32(e, 8)});
        }
        cloud::Guid playset;
        for (unsigned int i = 0; i < Gut::DeviceId::Length; ++i)
            playset.Node()[i] = head[i];
        // The head holds the node bytes first, the serial at byte 6 and the count at byte 10.
        playset.SetSerial(qor::get_be32(head, 6));
        auto found = collected.find(playset);
        if (found == collected.end()) {
            auto const pInsert = collected.try_emplace(playset);
            Trap( pInsert.second == false );
            found = pInsert.first;
            found->second.index = playset.Serial();
        }
        // Merged rather than assigned, because a playback's entries may be spread over several
        // records or datagrams of one send.
        found->second.timers.Merge(m_entries);
    }
}

void FxTimerDataListener::Publish(FxTimerDataMap const& collected)
{
    Boss* const boss = Boss::s_pBoss;
    // Without an engine the send is lost: HandleMessage erases the collection all the same.
    if (!boss)
        return;
    for (auto const& [playset, element] : collected)
        for (pb::fb::ActiveFxTimerData const& entry : element.timers) {
            FxTimerKey const key{playset, entry.id, entry.index};
            if (entry.status == TimerGone)
                boss->EraseTimerStart(key);
            else
                boss->AddFxTimer(key, FxTimerPayload{entry.value, entry.status});
        }
}
