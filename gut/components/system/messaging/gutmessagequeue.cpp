/*
 * Carries messages between local programs as UDP datagrams on the loopback address, with a table
 * in shared memory that maps a system ID to its program's process, groups, name and port. A queue
 * first binds its socket, then enters the port in the table; posting looks up the target's port
 * there, and receiving checks the sender's port against it. Table writers hold the table's key,
 * while readers take fields atomically without it, so an entry can change between two reads. The
 * Focus_Window slot is a copy of the focused program's entry, so posting to the focus is an
 * ordinary lookup.
 */
#include "system/messaging/gutmessagequeue.h"

#include "system/os/osprocess.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <atomic>
#include <cstring>

namespace Gut {

// Made on first use, so logging works whatever the order in which static objects are built.
Os::Log::Context const& MessageQueueLogContext()
{
    static Os::Log::Context context("MessageQueue", Os::Log::AllButDebug);
    return context;
}

#define MQ_LOG(severity, message) OS_LOG(MessageQueueLogContext(), (severity), message)

namespace {

constexpr Net::HostIp loopback = 0x7F000001;
constexpr wchar_t const* table_name = L"gut_messagequeue_table";

// Other processes read the table without its lock, so every field is moved
// whole and atomically.
template <class T>
T Load(T const& field)
{
    // atomic_ref needs a non-const object, hence the cast; nothing is written. Relaxed order keeps
    // each field whole but does not order one field against another.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T>
void Store(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

bool IsTableId(SystemObjectID id)
{
    return id < MessageQueue::TableSize;
}

} // namespace

// Entries

void MessageQueue::IdTable::Entry::Clear()
{
    for (std::uint32_t& character : name)
        Store(character, 0u);
    Store(processId, 0u);
    Store(groups, 0u);
    Store(port, std::uint16_t{0});
    Store(departedPort, std::uint16_t{0});
}

// Frees the entry but remembers its port, so that messages the program sent before leaving can
// still be accepted. The port must be read before Clear, which zeroes both port fields. An entry
// with port 5000 ends with port 0 and departed port 5000; a second departure finds port 0 and
// keeps the 5000.
void MessageQueue::IdTable::Entry::Depart()
{
    std::uint16_t const last = Port();
    std::uint16_t const kept = last != 0 ? last : DepartedPort();
    Clear();
    Store(departedPort, kept);
}

void MessageQueue::IdTable::Entry::Set(qor::string<wchar_t> const& text, unsigned int pid, unsigned int mask,
                                       unsigned short number)
{
    // Zero-filled to the end, so that a shorter name leaves nothing of a longer one.
    for (unsigned int i = 0; i < NameLength; ++i)
        Store(name[i], i < text.size() ? static_cast<std::uint32_t>(text[i]) : 0u);
    // departedPort is left as it was: a new program under this ID does not erase the trace of the
    // one before it, whose last messages may still be unread. Text beyond NameLength characters is
    // cut off.
    Store(port, static_cast<std::uint16_t>(number));
    Store(processId, static_cast<std::uint32_t>(pid));
    Store(groups, static_cast<std::uint32_t>(mask));
}

// Leaves this entry's own departedPort alone, as that belongs to the slot's history and not to the
// program being copied.
void MessageQueue::IdTable::Entry::CopyFrom(Entry const& other)
{
    for (unsigned int i = 0; i < NameLength; ++i)
        Store(name[i], Load(other.name[i]));
    Store(processId, Load(other.processId));
    Store(groups, Load(other.groups));
    Store(port, Load(other.port));
}

std::uint32_t MessageQueue::IdTable::Entry::ProcessId() const
{
    return Load(processId);
}

std::uint32_t MessageQueue::IdTable::Entry::Groups() const
{
    return Load(groups);
}

std::uint16_t MessageQueue::IdTable::Entry::Port() const
{
    return Load(port);
}

std::uint16_t MessageQueue::IdTable::Entry::DepartedPort() const
{
    return Load(departedPort);
}

qor::string<wchar_t> MessageQueue::IdTable::Entry::Name() const
{
    qor::string<wchar_t> text;
    // A name that fills all NameLength characters has no terminating 0, so the length bounds the
    // loop as well.
    for (unsigned int i = 0; i < NameLength; ++i) {
        std::uint32_t const character = Load(name[i]);
        if (character == 0)
            break;
        text.push_back(static_cast<wchar_t>(character));
    }
    return text;
}

MessageQueue::IdTable::IdTable(bool)
{
    for (Entry& entry : entries)
        entry.Clear();
}

// The table

MessageQueue::IdTablePtr::IdTablePtr() : Os::SharedMemoryPtr<IdTable>(table_name) {}

MessageQueue::IdTablePtr::~IdTablePtr()
{
    Unregister();
}

void MessageQueue::IdTablePtr::Unregister()
{
    if (Get() && IsTableId(m_ownId))
        Clear(m_ownId);
    m_ownId = Invalid;
}

bool MessageQueue::IdTablePtr::Initialize(qor::string<wchar_t> const& name, SystemObjectID id, ProcessGroups groups,
                                          Net::HostPort port)
{
    // Initializing again gives up the earlier entry first, so that the old ID does not go on
    // naming this program.
    Unregister();
    if (id > Self) {
        MQ_LOG(Os::Log::Error, "System ID " << static_cast<int>(id) << " is invalid");
        return false;
    }
    // An ID outside the table but not above Self succeeds without shared memory. Such a queue can
    // still post to itself, and the other methods must cope with a null table.
    if (!IsTableId(id)) {
        m_ownId = id;
        MQ_LOG(Os::Log::Information, "System ID " << static_cast<int>(id) << " is local");
        return true;
    }
    if (!Get()) {
        // The first program to connect clears the table; one that comes
        // later keeps the others' entries.
        void* area = ConnectSharedMemory(sizeof(IdTable), false, true, &Ctor, throw_off);
        if (!area) {
            MQ_LOG(Os::Log::Error, "Shared memory connect failed");
            return false;
        }
        Set(area);
    }
    // Remembered so that Unregister can find the entry again when the queue goes.
    m_ownId = id;
    Os::Key const hold(*this);
    WriteStart();
    Get()->entries[id].Set(name, Os::Process::GetId(), groups, port);
    WriteEnd();
    return true;
}

// Call with the key held and between WriteStart and WriteEnd, as Clear and ClearProcess do.
// Process IDs are compared rather than system IDs, so another ID of Desktop's own program also
// sends the focus to Launcher. The comparison has to come before Depart, which zeroes the process
// ID it reads.
void MessageQueue::IdTablePtr::ClearLocked(unsigned int id)
{
    IdTable& table = *Get();
    // The focus falls back to Desktop, or to Launcher when Desktop goes.
    if (table.entries[id].ProcessId() == table.entries[Desktop].ProcessId())
        table.entries[Focus_Window].CopyFrom(table.entries[Launcher]);
    else
        table.entries[Focus_Window].CopyFrom(table.entries[Desktop]);
    table.entries[id].Depart();
}

void MessageQueue::IdTablePtr::Clear(SystemObjectID id)
{
    if (!IsTableId(id))
        return;
    Trap( !get( ) );
    Os::Key const hold(*this);
    WriteStart();
    ClearLocked(id);
    WriteEnd();
}

// Clears what a gone process left under its IDs, in one hold of the key. Process ID 0 is refused
// because it marks free entries, and would match them.
void MessageQueue::IdTablePtr::ClearProcess(std::uint32_t processId)
{
    if (!Get() || processId == 0)
        return;
    Os::Key const hold(*this);
    WriteStart();
    IdTable& table = *Get();
    // Stops before Focus_Window, which is a copy that ClearLocked rewrites on each pass and that
    // is checked on its own afterwards.
    for (unsigned int id = 0; id < Focus_Window; ++id)
        if (table.entries[id].ProcessId() == processId)
            ClearLocked(id);
    // Left in the focus slot when the focus fell back to another gone program.
    if (table.entries[Focus_Window].ProcessId() == processId)
        table.entries[Focus_Window].Clear();
    WriteEnd();
}

void MessageQueue::IdTablePtr::SetFocus(SystemObjectID id)
{
    if (!Get() || !IsTableId(id))
        return;
    Os::Key const hold(*this);
    IdTable& table = *Get();
    // A free entry cannot take the focus; the slot keeps the program it had.
    if (table.entries[id].ProcessId() == 0)
        return;
    WriteStart();
    table.entries[Focus_Window].CopyFrom(table.entries[id]);
    WriteEnd();
}

// The queue

MessageQueue::MessageQueue(SystemObjectID id, unsigned int groups, wchar_t const* name)
    : m_id(id), m_groups(groups | 1u), m_name(name ? name : L"")
{
    if (!Initialize())
        throw qor::invalid(L"Message queue initialization failed");
}

MessageQueue::~MessageQueue()
{
    // The socket goes before the entry: a receiver takes what this program
    // sent last (its exit notice) from a departed entry's port only once no
    // process holds that port, and until the entry goes the port is this
    // program's own. Posts arriving in between are lost, as they would be
    // unread anyway.
    m_socket.Close();
    m_table.Unregister();
}

bool MessageQueue::Initialize()
{
    // What an earlier socket brought goes with it.
    m_taken = m_held = 0;
    // No address reuse: with it, any local process could bind the same port
    // and read the program's messages or send as it.
    if (!m_socket.Open(Net::Socket::Udp))
        return false;
    m_socket.SetReceiveBufferCapacity(BufferCapacity);
    m_socket.SetSendBufferCapacity(BufferCapacity);
    // Port 0 lets the system choose a free one, which is read back below for the table.
    if (!m_socket.Bind(Net::Address(loopback, 0))) {
        MQ_LOG(Os::Log::Error, "Message queue socket bind failed: " << m_socket.GetErrorString().c_str());
        return false;
    }
    Net::HostPort const port = m_socket.GetAddress().GetHostPort();
    if (port == 0) {
        MQ_LOG(Os::Log::Error, "Invalid Message queue port");
        return false;
    }
    m_port = port;
    // Comes last, so the port is already bound when other programs learn of it; what they post
    // from then on waits in the socket.
    return m_table.Initialize(m_name, m_id, m_groups, m_port);
}

// Returns the entry only while its process lives, and null for IDs outside the table, for a
// missing table and for free or stale entries. A stale entry is passed over here, not cleared;
// posting does that. The pointer leads into shared memory, so it shows later changes and is no
// snapshot.
MessageQueue::IdTable::Entry const* MessageQueue::PresentEntry(SystemObjectID id) const
{
    if (!IsTableId(id) || !m_table.Get())
        return nullptr;
    IdTable::Entry const& entry = m_table->entries[id];
    std::uint32_t const pid = entry.ProcessId();
    return pid != 0 && Os::Process::IsAlive(pid) ? &entry : nullptr;
}

bool MessageQueue::PostGutMessage(Message const& message, SystemObjectID target)
{
    return PostGutMessages(std::span<Message const>(&message, 1), target);
}

bool MessageQueue::PostGutMessages(std::span<Message const> messages, SystemObjectID target)
{
    Net::HostPort port = 0;
    // Its own port is known without the table, so a queue with a local ID can post to itself.
    if (target == Self || target == m_id) {
        port = m_port;
        Trap( !port );
    } else if (IsTableId(target) && m_table.Get()) {
        IdTable::Entry const& entry = m_table->entries[target];
        // Read once, so that the process tested for life is the same one that is cleared.
        std::uint32_t const pid = entry.ProcessId();
        // A port of a gone process may belong to another by now.
        if (pid != 0 && !Os::Process::IsAlive(pid)) {
            MQ_LOG(Os::Log::Information, "Cleared the entry of " << SystemObjectIdToString(target).c_str()
                                                                 << ", whose process " << pid << " is gone");
            // Clears all IDs of that process, not just the target. The port stays 0, so the post
            // ends below as not present.
            m_table.ClearProcess(pid);
        } else if (pid != 0) {
            port = entry.Port();
        }
    }
    if (port == 0) {
        MQ_LOG(Os::Log::Debug, "Application " << SystemObjectIdToString(target).c_str() << " is not present");
        return false;
    }
    Net::Address const to(loopback, port);
    bool sent = false;
    if (messages.size() == 1) {
        // SendTo must report the bytes of one datagram, whereas SendSegments must report the
        // number of messages: three messages count as sent only when it returns 3.
        sent = m_socket.SendTo(messages.data(), DatagramSize, to, PostTimeoutMs) == static_cast<int>(DatagramSize);
    } else {
        // A message is its datagram's bytes, so the span goes as it lies: cut
        // by the system, the receiver's reader is woken once for all of them.
        sent = m_socket.SendSegments(messages.data(), DatagramSize, messages.size(), to, PostTimeoutMs) ==
               static_cast<int>(messages.size());
    }
    if (!sent) {
        MQ_LOG(Os::Log::Error, "Post to " << GetAppName(target).c_str() << " failed");
        return false;
    }
    // Checked before the loop, so that a long span is not walked for nothing when debug logging is
    // off.
    if (MessageQueueLogContext().IsEnabled(Os::Log::Debug)) {
        for (Message const& message : messages) {
            // A functional message is logged by the upper 16 bits of its first value: 0x00050002
            // shows as 5.
            if (message.GetMID() == MID_FUNCTIONAL)
                MQ_LOG(Os::Log::Debug, "Post to " << GetAppName(target).c_str() << ": FunctionalMessage( "
                                                  << (message.GetData1() >> 16) << " )");
            else
                MQ_LOG(Os::Log::Debug, "Post to " << GetAppName(target).c_str() << ": " << message);
        }
    }
    return true;
}

// Posts to the table's entries that share a bit with the mask. True means that no post failed, so
// a mask that matches nobody also gives true. Without a table, this queue is the only possible
// receiver.
bool MessageQueue::PostGutMessage(Message const& message, unsigned int groups)
{
    if (!m_table.Get())
        return (groups & m_groups) == 0 || PostGutMessage(message, Self);
    bool all = true;
    for (unsigned int id = 0; id < TableSize; ++id) {
        IdTable::Entry const& entry = m_table->entries[id];
        // The constructor sets bit 0 in each queue's groups, so a mask of 1 selects all registered
        // entries. The post stands left of && so that it still runs after an earlier one has
        // failed.
        if ((entry.Groups() & groups) != 0 && entry.ProcessId() != 0)
            all = PostGutMessage(message, static_cast<SystemObjectID>(id)) && all;
    }
    return all;
}

bool MessageQueue::IsKnownSender(Net::Address const& from) const
{
    if (from.GetHostIp() != loopback)
        return false;
    Net::HostPort const port = from.GetHostPort();
    // Tested before the table, so that a queue without an entry accepts its own messages.
    if (port == m_port)
        return true;
    // Port 0 must be refused here, since an entry that nobody has left holds 0 as its departed
    // port and would match.
    if (port == 0 || !m_table.Get())
        return false;
    // Only noted, not returned at once: a later entry may show the port in use by a registered
    // program, which settles the matter without a probe.
    bool departed = false;
    for (IdTable::Entry const& entry : m_table->entries) {
        if (entry.Port() == port && entry.ProcessId() != 0)
            return true;
        departed = departed || entry.DepartedPort() == port;
    }
    // A program that left sent it before it went, unless another process
    // has taken its port since.
    Net::Socket probe;
    // Binding succeeds only while no other socket holds the port. If it fails, the port has a new
    // owner that the table does not name, and the message is refused.
    return departed && probe.Open(Net::Socket::Udp) && probe.Bind(Net::Address(loopback, port));
}

// Hands out one message per call from a batch of up to ReadAhead datagrams, and waits on the
// socket only once the batch is used up. If 3 arrive together, three calls take slots 0 to 2 and
// the fourth waits again. False can mean a timeout, an error or a rejected datagram, so it does
// not prove the queue empty; `message` is then unchanged.
bool MessageQueue::GetGutMessage(Message& message, unsigned int millisecs)
{
    if (m_taken == m_held) {
        m_taken = m_held = 0;
        int const received = m_socket.ReceiveDatagrams(m_slots.data(), SlotSize, ReadAhead, m_lengths.data(),
                                                       m_senders.data(), millisecs);
        if (received == 0)
            return false;
        if (received < 0) {
            // A receive error has no sender to name: the line a short
            // datagram from nobody would give.
            MQ_LOG(Os::Log::Error, "Get from " << LookupName(0).c_str() << " failed");
            return false;
        }
        m_held = static_cast<std::size_t>(received);
    }
    // Advanced before the checks, so a rejected datagram is used up and the next call moves on to
    // the following slot.
    std::size_t const slot = m_taken++;
    Net::Address const& from = m_senders[slot];
    // The copy below takes DatagramSize bytes whatever arrived; after a shorter datagram the
    // slot's tail would not belong to this message.
    if (m_lengths[slot] != DatagramSize) {
        MQ_LOG(Os::Log::Error, "Get from " << LookupName(from.GetHostPort()).c_str() << " failed");
        return false;
    }
    // Checked when the message is handed out, not when the batch arrived, so a sender may have
    // left the table in between; its departed port covers that.
    if (!IsKnownSender(from)) {
        MQ_LOG(Os::Log::Warning,
               "Get from port " << from.GetHostPort() << " refused: no program of the table holds it");
        return false;
    }
    // The sender transmits the Message object's bytes as they lie, so both programs must agree on
    // its layout.
    std::memcpy(&message, m_slots.data() + slot * SlotSize, DatagramSize);
    MQ_LOG(Os::Log::Debug, "Get from " << LookupName(from.GetHostPort()).c_str() << ": " << message);
    return true;
}

bool MessageQueue::IsAppPresent(SystemObjectID id) const
{
    return id == Self || PresentEntry(id) != nullptr;
}

// Its own groups come from the member and need no table. For an absent program the result is 0,
// which matches no mask.
unsigned int MessageQueue::GetAppGroups(SystemObjectID id) const
{
    if (id == Self || id == m_id)
        return m_groups;
    IdTable::Entry const* entry = PresentEntry(id);
    return entry ? entry->Groups() : 0;
}

qor::string<wchar_t> MessageQueue::GetAppName(SystemObjectID id) const
{
    if (id == Self || id == m_id)
        return m_name;
    IdTable::Entry const* entry = PresentEntry(id);
    return entry ? entry->Name() : qor::string<wchar_t>(L"Unknown");
}

// Finds the name for a sender's port, for the log. A program that has left yields an empty name,
// because Depart zeroes the port searched for here. Port 0 is answered before the search, as free
// entries hold it too.
qor::string<wchar_t> MessageQueue::LookupName(unsigned short port) const
{
    if (port == m_port && port != 0)
        return m_name;
    if (port == 0 || !m_table.Get())
        return {};
    for (IdTable::Entry const& entry : m_table->entries)
        if (entry.Port() == port)
            return entry.Name();
    return {};
}

void MessageQueue::Clear(SystemObjectID id)
{
    // Self is turned into the queue's own ID before the table is asked, here and in
    // SetFocusWindow.
    m_table.Clear(id == Self ? m_id : id);
}

void MessageQueue::SetFocusWindow(SystemObjectID id)
{
    m_table.SetFocus(id == Self ? m_id : id);
}

// Compares processes rather than IDs, so a queue counts as focused when another ID of its process
// was given the focus. Without a table there is no other program to hold it, and the answer is
// true.
bool MessageQueue::IsFocusWindow() const
{
    if (!m_table.Get())
        return true;
    return m_table->entries[Focus_Window].ProcessId() == m_table->entries[m_id].ProcessId();
}

} // namespace Gut
