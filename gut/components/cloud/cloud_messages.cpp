/*
 * Sends messages to the other cloud nodes, reads those that arrive, and hands both kinds to their
 * target object and the event bindings. A sent message is stamped, encoded into a packet and then,
 * unless it is meant for remote nodes only, put through InsertDispatch for delivery on the sending
 * thread. A received one is decoded by ProcessMessage and waits in the queue of its type until
 * DispatchMessages runs with a mask that matches its flags. Latest-only messages leave a
 * placeholder behind after delivery, so that an older one coming late is recognised and dropped.
 * The queue, send-time and factory locks are each held briefly, and no handler runs under them.
 */
#include "cloud/cloud_messages.h"

#include "cloud/cloud_bounded.h"
#include "cloud/cloud_event.h"
#include "cloud/cloud_log.h"
#include "cloud/cloud_packetbatch.h"
#include "cloud/cloud_scratch.h"
#include "cloud/cloud_store.h"

#include "system/os/oslock.h"
#include "system/qorlib/memory_stream.h"

#include <array>
#include <optional>
#include <vector>

namespace cloud {

namespace {

// Each thread's block for the message bodies it encodes, kept from message
// to message so that a warm send allocates nothing; a block that a large
// body grew past MaxKeptBody is let go after it.
constexpr std::uint32_t MaxKeptBody = 64 * 1024;

// Its contents mean something only inside one EmitMessage call; between calls just the capacity
// matters. Being per thread, it needs no lock.
thread_local details::Scratch t_body;

bool HasTarget(Messages::MsgDispatch const& entry)
{
    return (entry.flags & Messages::MsgDispatch::HasTarget) != 0;
}

bool IsLatestOnly(Messages::MsgDispatch const& entry)
{
    return (entry.flags & Messages::MsgDispatch::LatestOnly) != 0;
}

bool IsPlaceholder(Messages::MsgDispatch const& entry)
{
    return (entry.flags & Messages::MsgDispatch::Placeholder) != 0;
}

// The queued latest-only entry that a new one with the same target and group
// replaces; end when there is none.
template <class List>
typename List::iterator SameKey(List& entries, Messages::MsgDispatch const& entry)
{
    // Both callers hold the queue lock and must be done with the iterator before they let it go,
    // as another thread may then swap the list out or release the entry.
    for (auto at = entries.begin(); at != entries.end(); ++at)
        if ((*at)->SameKey(entry))
            return at;
    return entries.end();
}

// Used in log lines only. The result is signed, so a message stamped 5 ms ahead of the local clock
// shows as -5 rather than as a huge age.
std::int32_t Age(Os::TimeMs now, Os::TimeMs time)
{
    return static_cast<std::int32_t>(now - time);
}

} // namespace

// Times play no part here; the callers compare those. The target is compared only when both
// entries have one, so an untargeted entry never matches a targeted one, whatever its target field
// holds.
bool Messages::MsgDispatch::SameKey(MsgDispatch const& other) const
{
    bool const targeted = (flags & HasTarget) != 0;
    return typeId == other.typeId && group == other.group && targeted == ((other.flags & HasTarget) != 0) &&
           (!targeted || target == other.target);
}

void* Messages::MsgDispatch::operator new(std::size_t size)
{
    // The pool hands out blocks of exactly this size, so a larger derived type must not come
    // through here.
    Trap( size != sizeof(MsgDispatch) );
    return qor::SizePool<sizeof(MsgDispatch)>().New();
}

void Messages::MsgDispatch::operator delete(void* p)
{
    qor::SizePool<sizeof(MsgDispatch)>().Delete(p);
}

// The destructor drops the reference to the message and the class's operator delete returns the
// block to the pool. The queues hold plain pointers, so each entry has to come through here
// exactly once.
void Messages::Release(MsgDispatch* entry)
{
    delete entry;
}

// The caller owns the entry until it passes it to InsertDispatch or Release. A target given here
// does not set HasTarget: the flags must already say so, since delivery and SameKey go by the flag
// and not by the field.
Messages::MsgDispatch* Messages::CreateMsgDispatch(std::shared_ptr<cloud::Message> const& message, Guid const* target,
                                                   GroupId group, Os::TimeMs time, std::uint32_t flags)
{
    MsgDispatch* const entry = new MsgDispatch();
    entry->message = message;
    entry->typeId = message ? message->id : 0;
    entry->time = time;
    entry->flags = flags;
    entry->group = group;
    if (target)
        entry->target = *target;
    // The wait for a missing target counts from the creation of the entry on this node and not
    // from the message's stamp, so time spent on the way does not shorten it.
    entry->expiry = Os::TimeMs(static_cast<std::uint32_t>(m_client.Now()) + PartClient::PendingMs);
    return entry;
}

// The body is encoded first, into the thread's block, because the head in front of it carries its
// length and the packet is asked for with the full size of both.
void Messages::EmitMessage(PacketBatch& builder, int protocol, unsigned char control, MsgDispatch const& entry)
{
    qor::memory_buffer& block = t_body.buffer;
    // Rewinds the block but keeps its memory, which is what spares a warm send the allocation.
    block.m_pos = 0;
    block.m_size = 0;
    qor::memory_stream body(block);
    entry.message->Write(body);
    packet::MessageHead head;
    // Only these three bits go on the wire. Code, Placeholder and the Received bits are for the
    // local queue, and the receiver adds its own Received bit.
    head.control = static_cast<std::uint8_t>(
        entry.flags & (MsgDispatch::HasTarget | MsgDispatch::HasGroup | MsgDispatch::LatestOnly));
    head.id = entry.typeId;
    head.target = entry.target;
    head.group = entry.group;
    head.time = entry.time;
    head.length = static_cast<std::uint32_t>(body.osize());
    cloud::Protocol const chosen = protocol == -1 ? entry.message->Protocol() : static_cast<cloud::Protocol>(protocol);
    int const size = static_cast<int>(packet::HeadSize(head) + head.length);
    qor::ostream& out = builder.Pkt(chosen, control, nullptr, nullptr, size);
    packet::Write(out, head);
    // Copies the body through a small stack buffer, as it may not lie in one piece for the reader.
    // A body of PEEK_SIZE + 10 bytes takes two rounds, the second with n = 10; an empty body takes
    // none and leaves just the head.
    std::uint8_t chunk[qor::memory_stream::PEEK_SIZE];
    for (std::uint32_t at = 0; at < head.length;) {
        unsigned int const n = std::min<std::uint32_t>(sizeof chunk, head.length - at);
        body.ipeek(at, chunk, n);
        out.write(chunk, n);
        at += n;
    }
    // A capacity of exactly 65536 bytes is kept and one of 65537 is freed. The block is then set
    // to an empty buffer, so the next message on this thread does not write into freed memory.
    if (block.m_capacity > MaxKeptBody) {
        delete[] block.m_data;
        block = qor::memory_buffer();
    }
}

// Stamps the message object itself, which the local receivers share, so the time they see is the
// one sent to the other nodes.
void Messages::SendMsg(std::shared_ptr<cloud::Message> const& message, Guid const* target, GroupId group, int mode,
                       bool sendRemote)
{
    Trap( !message );
    if (mode == PartClient::DefaultMode)
        mode = PartClient::NormalMode;
    // Entries sent from here carry neither Received bit. One that has to wait for its target is
    // therefore passed over by a dispatch whose mask asks only for received messages.
    std::uint32_t flags = MsgDispatch::Code;
    if (target)
        flags |= MsgDispatch::HasTarget;
    if (group != NoGroup)
        flags |= MsgDispatch::HasGroup;
    bool const latestOnly = (message->Style() & Message::LatestOnly) != 0;
    if (latestOnly) {
        flags |= MsgDispatch::LatestOnly;
        // Two within a millisecond must both win where the newest wins.
        Os::Key hold(m_sentMessageLock);
        // Reading the last time, stamping and storing the new time happen under one lock hold;
        // otherwise two threads could both stamp from the same last time and receivers would drop
        // one as not newer. Without a target the key uses a default Guid.
        auto const key = std::make_tuple(message->id, target ? *target : Guid(), group);
        auto const last = m_sentMessageTimes.find(key);
        message->time = last == m_sentMessageTimes.end() ? m_client.Now() : m_client.StampAfter(last->second, true);
        m_sentMessageTimes[key] = message->time;
    } else {
        message->time = m_client.Now();
    }
    // Built after the stamping, because the entry keeps its own copy of the time and that copy
    // goes into the message head.
    MsgDispatch* const entry = CreateMsgDispatch(message, target, group, message->time, flags);
    {
        // The batch lives only in this block, so it is finished before local handlers run and
        // possibly send messages of their own.
        PacketBatch builder(m_packets, m_members);
        OS_LOG(MessageLogContext(), Os::Log::Debug,
               "Push msg (" << message->id << ") obj (" << entry->target << ") group (" << group << ") time ("
                            << message->time << ")");
        // Direct mode overrides the message's own protocol with ReliableTCP and marks the packet
        // ReplyDirect, which makes the receiver dispatch it while reading; see Start.
        bool const direct = mode == PartClient::DirectMode;
        EmitMessage(builder, direct ? ReliableTCP : -1, direct ? packet::ReplyDirect : 0, *entry);
    }
    if (sendRemote) {
        Release(entry);
        return;
    }
    InsertDispatch(entry, true);
}

// The target's handler runs before the event, and the event is emitted for untargeted messages
// too. Callers hold no queue lock here, so a handler may send messages or cause others to be
// queued.
void Messages::DeliverMessage(MsgDispatch const& entry, HObject<cloud::Object> const& target)
{
    if (target.IsValid())
        target->HandleMessage(HMessage<Message>(entry.message));
    GroupId const group = (entry.flags & MsgDispatch::HasGroup) ? entry.group : NoGroup;
    m_client.EmitEvent(Event::MessageArrived, group, target.Shared(), entry.message);
}

// Owns the entry from the call on: on return it is either in the queue or released, so the caller
// must not touch it again.
void Messages::InsertDispatch(MsgDispatch* entry, bool deliverNow)
{
    MsgDispatch delivered;
    // Looked up before the dispatch-queue lock, which comes after the
    // object-table lock.
    HObject<cloud::Object> target;
    if (deliverNow && HasTarget(*entry))
        target = m_store.Object(entry->target);
    {
        Os::Key hold(m_dispatchQueueLock);
        DispatchList& entries = m_dispatchQueue[entry->typeId];
        if (IsLatestOnly(*entry)) {
            auto const queued = SameKey(entries, *entry);
            if (queued != entries.end()) {
                // Equal times count as old. With 500 queued, a new entry of 500 is dropped and one
                // of 501 replaces it. The queued entry may be a placeholder, in which case this
                // stops a message older than the one already delivered.
                if (!(entry->time > (*queued)->time)) {
                    Release(entry);
                    return;
                }
                Release(*queued);
                entries.erase(queued);
            }
        }
        if (deliverNow && HasTarget(*entry) && !target.IsValid())
            deliverNow = false;
        if (!deliverNow) {
            entries.push_back(entry);
            return;
        }
        // Copied while the lock is held: once the entry is in the queue, another thread may
        // replace and release it. The copy also keeps the message alive for the delivery below.
        delivered = *entry;
        if (IsLatestOnly(*entry)) {
            // The placeholder goes in before the delivery, so an older message that arrives while
            // the handler runs is already turned away. It drops the message and keeps just key and
            // time.
            entry->flags |= MsgDispatch::Placeholder;
            entry->message.reset();
            entries.push_back(entry);
        } else {
            Release(entry);
        }
    }
    DeliverMessage(delivered, target);
}

void Messages::ProcessMessage(std::uint8_t control, qor::istream& stream, std::uint32_t extra)
{
    packet::MessageHead head;
    if (!packet::Read(stream, control, head)) {
        OS_LOG(MessageLogContext(), Os::Log::Error, "Malformed message record");
        return;
    }
    // Keeps the message's reader within its own record. Every return from here on calls Finish,
    // since the next record in the stream starts right after this body, whether or not it was
    // read.
    details::BoundedInput body(stream, head.length);
    OS_LOG(MessageLogContext(), Os::Log::Debug,
           "Id (" << head.id << ") obj (" << head.target << ") group (" << head.group << ") time (" << head.time
                  << ")");
    // The control bits fill the low byte and extra adds the Received bit above it, by which
    // DispatchMessages later selects the entry.
    std::uint32_t const flags = control | extra;
    // An early test that saves building and reading a message that would be dropped anyway.
    // InsertDispatch repeats it, as the lock is released in between and a newer one may be queued
    // by then.
    if (control & packet::LatestOnly) {
        MsgDispatch probe;
        probe.typeId = head.id;
        probe.flags = flags;
        probe.group = head.group;
        probe.target = head.target;
        Os::Key hold(m_dispatchQueueLock);
        DispatchList& entries = m_dispatchQueue[head.id];
        auto const queued = SameKey(entries, probe);
        if (queued != entries.end() && !(head.time > (*queued)->time)) {
            body.Finish();
            return;
        }
    }
    MessageFactory* const factory = MsgFactoryForId(head.id);
    // A type without a factory on this node is skipped without a log line, and the records after
    // it are still read.
    if (!factory) {
        body.Finish();
        return;
    }
    // The count block from a pool too, as the message itself comes from its
    // type's.
    std::shared_ptr<cloud::Message> message(factory->New(head.id, m_client.Owner()),
                                            std::default_delete<cloud::Message>(),
                                            qor::PoolAllocator<cloud::Message>());
    if (!message) {
        OS_LOG(MessageLogContext(), Os::Log::Critical, "Factory failed to allocate type (" << head.id << ")");
        body.Finish();
        return;
    }
    message->time = head.time;
    message->Read(body);
    body.Finish();
    MsgDispatch* const entry = CreateMsgDispatch(message, (control & packet::HasTarget) ? &head.target : nullptr,
                                                 head.group, head.time, flags);
    // Queued even when the target exists; delivery is left to DispatchMessages, so no handler runs
    // from inside this method.
    InsertDispatch(entry, false);
    m_client.Wake();
}

// Works type by type: takes the whole list out of the queue, delivers what matches the mask, and
// puts the remainder back through InsertDispatch.
void Messages::DispatchMessages(bool atomic, int mask)
{
    std::optional<Os::ReadKey> gate;
    if (!atomic) {
        // Held until the pass ends, handlers included, so Exclusive waits for a running pass. The
        // state is tested under the gate, as it could otherwise change between test and delivery.
        gate.emplace(m_gate);
        if (!m_client.IsSynchronized() || !m_client.IsReady()) {
            OS_LOG(MessageLogContext(), Os::Log::Debug, "Skipping dispatch of blocking message(s)");
            return;
        }
    }
    std::uint64_t const start = Os::GetMonotonicMillisecs();
    bool any = false;
    // The types with messages as the pass starts, on the stack while they
    // are few: a pass allocates nothing.
    constexpr std::size_t InlineTypes = 32;
    std::array<std::int32_t, InlineTypes> firstTypes;
    std::vector<std::int32_t> moreTypes;
    std::size_t count = 0;
    {
        Os::Key hold(m_dispatchQueueLock);
        // Emptied lists stay in the map, hence the test. With 40 types waiting, 32 go into the
        // array and 8 into the vector, and index 35 is then read from moreTypes[3].
        for (auto const& [type, entries] : m_dispatchQueue)
            if (!entries.empty()) {
                if (count < InlineTypes)
                    firstTypes[count] = type;
                else
                    moreTypes.push_back(type);
                ++count;
            }
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t const type = i < InlineTypes ? firstTypes[i] : moreTypes[i - InlineTypes];
        DispatchList batch;
        {
            Os::Key hold(m_dispatchQueueLock);
            // With the list taken out, handlers run without the queue lock and new arrivals
            // collect in an empty list. When a placeholder is put back, InsertDispatch compares it
            // with what was queued meanwhile and the newer time stays.
            batch.swap(m_dispatchQueue[type]);
        }
        Os::TimeMs const now = m_client.Now();
        for (auto at = batch.begin(); at != batch.end();) {
            MsgDispatch* const entry = *at;
            // Placeholders keep only the newest time of their key.
            if (IsPlaceholder(*entry) || !(entry->flags & static_cast<std::uint32_t>(mask))) {
                ++at;
                continue;
            }
            HObject<cloud::Object> target;
            if (HasTarget(*entry)) {
                target = m_store.Object(entry->target);
                if (!target.IsValid()) {
                    OS_LOG(ActivityLogContext(), Os::Log::Debug,
                           "Dispatch(Msg): object not available, requeuing msg(id="
                               << entry->typeId << ", flags=" << static_cast<std::int32_t>(entry->flags)
                               << ", ttd=" << Age(now, entry->time) << "ms) to obj(id=" << entry->target << ")");
                    // An entry is dropped only once its expiry has passed; at exactly that time it
                    // still waits for another pass. Entries without a target never get here.
                    if (now > entry->expiry) {
                        OS_LOG(ActivityLogContext(), Os::Log::Debug,
                               "Dispatch(Msg): deleting expired msg(id="
                                   << entry->typeId << ", flags=" << static_cast<std::int32_t>(entry->flags) << ", ttd="
                                   << Age(now, entry->time) << "ms) target object(id=" << entry->target << ")");
                        Release(entry);
                        at = batch.erase(at);
                    } else {
                        ++at;
                    }
                    continue;
                }
                OS_LOG(ActivityLogContext(), Os::Log::Debug,
                       "Dispatch(Msg): delivering msg(id="
                           << entry->typeId << ", flags=" << static_cast<std::int32_t>(entry->flags)
                           << ", ttd=" << Age(now, entry->time) << "ms) to obj(id=" << entry->target
                           << ", type=" << target->type << ")");
            }
            OS_LOG(ActivityLogContext(), Os::Log::Debug,
                   "Dispatch(Msg): emit event msg(id=" << entry->typeId
                                                       << ", flags=" << static_cast<std::int32_t>(entry->flags)
                                                       << ", ttd=" << Age(now, entry->time) << "ms)");
            any = true;
            DeliverMessage(*entry, target);
            // The entry stays in the batch as a placeholder and returns to the queue with the
            // others, while an ordinary one is finished after its delivery.
            if (IsLatestOnly(*entry)) {
                entry->flags |= MsgDispatch::Placeholder;
                entry->message.reset();
                ++at;
            } else {
                Release(entry);
                at = batch.erase(at);
            }
        }
        // What waits for its target is tried again at the next pass; a
        // wake-up here would spin the thread until the target comes.
        for (MsgDispatch* const entry : batch)
            InsertDispatch(entry, false);
    }
    if (any)
        OS_LOG(ActivityLogContext(), Os::Log::Debug,
               "Dispatch(Msg): finished dispatch in " << (Os::GetMonotonicMillisecs() - start) << "ms");
}

// Entries that a running DispatchMessages has taken out are not counted until it puts them back.
std::size_t Messages::QueuedMessages() const
{
    Os::Key hold(m_dispatchQueueLock);
    std::size_t count = 0;
    for (auto const& [type, entries] : m_dispatchQueue)
        count += entries.size();
    return count;
}

Messages::~Messages()
{
    Clear();
}

// Begins with Clear, so a second call keeps nothing of the first. The record handler captures this
// object and must not be called after its destruction.
void Messages::Start(MessageFactoryBindingVec const& bindings, RecordReaders& readers)
{
    Clear();
    {
        Os::Key hold(m_factoryLock);
        for (MessageFactoryBinding const& binding : bindings)
            m_messageFactories[binding.id] = binding.factory;
        // Set after the bindings, so none of them can take this id.
        m_messageFactories[CreatedMsg::Id] = &CreatedMsg::s_factory;
    }
    RecordReaders::RecordHandler const direct = RecordReaders::RequestReader(
        "ReplyDirect", ActivityLogContext(),
        [this](Gut::Guid const&, packet::Header const&, std::uint8_t control, Net::Stream& stream) {
            // Queues the message and then dispatches on the reading thread just what arrived as
            // direct, before the reply goes out. If the cloud is not synchronised and ready, the
            // dispatch does nothing, the entry stays queued, and the reply is sent all the same.
            ProcessMessage(control, stream, MsgDispatch::ReceivedDirect);
            OS_LOG(MessageLogContext(), Os::Log::Debug, "Dispatching ReplyDirect message data");
            DispatchMessages(false, MsgDispatch::ReceivedDirect);
            RecordReaders::Reply(stream);
        });
    readers.SetRecordHandler(packet::MessageRecord,
                             [this, direct](Gut::Guid const& sender, packet::Header const& header, std::uint8_t control,
                                            Net::Stream& stream) {
                                 if (header.flags & packet::ReplyDirect)
                                     direct(sender, header, control, stream);
                                 else
                                     ProcessMessage(control, stream, MsgDispatch::ReceivedNormal);
                             });
}

// Takes the three locks one after the other and never two together. Placeholders are released as
// well, so the memory of delivered times is gone too.
void Messages::Clear()
{
    {
        Os::Key hold(m_dispatchQueueLock);
        for (auto& [type, entries] : m_dispatchQueue)
            for (MsgDispatch* entry : entries)
                Release(entry);
        m_dispatchQueue.clear();
    }
    {
        Os::Key hold(m_sentMessageLock);
        m_sentMessageTimes.clear();
    }
    Os::Key hold(m_factoryLock);
    m_messageFactories.clear();
}

// Gives null for an unknown id. The factories are not owned here: Clear forgets the pointers
// without deleting them, so they have to outlive their use.
MessageFactory* Messages::MsgFactoryForId(int id) const
{
    Os::Key hold(m_factoryLock);
    auto const found = m_messageFactories.find(id);
    return found == m_messageFactories.end() ? nullptr : found->second;
}

// Holds back only dispatches that take the gate; an atomic one can still run during the step.
void Messages::Exclusive(std::function<void()> const& step)
{
    Os::WriteKey hold(m_gate);
    step();
}

} // namespace cloud
