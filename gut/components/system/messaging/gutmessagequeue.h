#pragma once

#include "system/messaging/message_types.h"
#include "system/net/address.h"
#include "system/net/socket.h"
#include "system/os/oslog.h"
#include "system/os/ossharedmemory.h"
#include "system/qorlib/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Gut {

using ProcessGroups = std::uint32_t;

// The message queue of one program: a UDP socket of its own on the loopback
// address and its entry in the program table, a segment shared by the
// programs of the machine in which each publishes under its SystemObjectID
// its name, process id, groups and port. A post looks the target's port up
// in the table and sends the message's 12 bytes to it; the program's loop is
// the only reader of the socket. Posts may come from any thread.
//
// Only datagrams from ports that the table holds (or from the program itself,
// or from a program that left its entry last) are taken, and an entry whose process is gone is cleared rather than
// posted to, since another process may have taken its port since.
class MessageQueue {
public:
    // The ids with a slot in the table; Focus_Window, the last, mirrors the
    // program that has the focus.
    static constexpr unsigned int TableSize = Processes_End;
    static constexpr unsigned int NameLength = 32;
    static constexpr std::size_t DatagramSize = sizeof(Message);
    static constexpr unsigned int PostTimeoutMs = 10;
    // Each way, so that a burst of posts is not dropped by the system.
    static constexpr std::size_t BufferCapacity = 0x40000;

    class IdTable {
    public:
        // One program's entry, a shared-memory format in the machine's byte
        // order: the name in UTF-32, zero-filled after its end.
        struct Entry {
            Entry() { Clear(); }
            void Clear();
            // The name's first 32 characters.
            void Set(qor::string<wchar_t> const& name, unsigned int processId, unsigned int groups,
                     unsigned short port);
            // Copies the name, process id, groups and port.
            void CopyFrom(Entry const& other);
            // Clears the entry of a program that left, keeping its port.
            void Depart();

            // Each field read whole, without a lock.
            std::uint32_t ProcessId() const;
            std::uint32_t Groups() const;
            std::uint16_t Port() const;
            std::uint16_t DepartedPort() const;
            qor::string<wchar_t> Name() const;

            std::uint32_t name[NameLength];
            std::uint32_t processId;
            std::uint32_t groups;
            std::uint16_t port;
            // The padding of the format. It keeps the port of the program
            // that left the entry last, so that the messages it sent before
            // it went (its exit notice) are still taken from that port.
            std::uint16_t departedPort;
        };

        // Clears every entry.
        explicit IdTable(bool attached);

        Entry entries[TableSize];
    };

    // The program table in its segment "gut_messagequeue_table" and the id
    // this process registered in it.
    class IdTablePtr : public Os::SharedMemoryPtr<IdTable> {
    public:
        IdTablePtr();
        // Clears the own entry when one is registered.
        ~IdTablePtr() override;
        void Unregister();

        // Registers under the id, first clearing an entry registered before;
        // ids 28 to 32 are local and get no entry. False, with an Error line,
        // for an id above 32 or when the table cannot be connected.
        bool Initialize(qor::string<wchar_t> const& name, SystemObjectID id, ProcessGroups groups, Net::HostPort port);
        // Frees an entry and moves the focus: to Launcher when the entry is
        // Desktop's, else to Desktop. Ids above 27 are ignored.
        void Clear(SystemObjectID id);
        // Clears every entry of the process, which is gone; an entry
        // registered again meanwhile by another is kept.
        void ClearProcess(std::uint32_t processId);
        // Copies the program's entry into the focus slot.
        void SetFocus(SystemObjectID id);

        SystemObjectID GetOwnId() const { return m_ownId; }

    private:
        IdTable* get() const { return Get(); }
        // Table lock held.
        void ClearLocked(unsigned int id);

        SystemObjectID m_ownId = Invalid;
    };

    // Opens the socket and registers; throws qor::invalid "Message queue
    // initialization failed" when that fails.
    MessageQueue(SystemObjectID id, unsigned int groups, wchar_t const* name);
    virtual ~MessageQueue();
    MessageQueue(MessageQueue const&) = delete;
    MessageQueue& operator=(MessageQueue const&) = delete;

    bool Initialize();

    // True when the whole datagram was sent within the post's time-out.
    bool PostGutMessage(Message const& message, SystemObjectID target);
    // The messages to one target in their order, one datagram each, the
    // target looked up once and the datagrams sent together; true when all went.
    bool PostGutMessages(std::span<Message const> messages, SystemObjectID target);
    // To every registered program in any of the groups, the focused one
    // twice (through its entry and the focus slot); true when every send
    // succeeded.
    bool PostGutMessage(Message const& message, unsigned int groups);
    // Waits up to the time-out (Os::Infinite: no limit) for one datagram.
    // True only for exactly 12 bytes from a port the table holds; the
    // message is left alone otherwise. A burst is read in one call and
    // handed out one datagram a call, those read first before any wait.
    bool GetGutMessage(Message& message, unsigned int millisecs);

    bool IsAppPresent(SystemObjectID id) const;
    // 0 when absent.
    unsigned int GetAppGroups(SystemObjectID id) const;
    // "Unknown" when absent.
    qor::string<wchar_t> GetAppName(SystemObjectID id) const;
    // The name registered for a port; empty for port 0 or an unknown port.
    qor::string<wchar_t> LookupName(unsigned short port) const;

    void Clear(SystemObjectID id);
    void SetFocusWindow(SystemObjectID id);
    bool IsFocusWindow() const;

    SystemObjectID GetId() const { return m_id; }
    Net::HostPort GetPort() const { return m_port; }

private:
    // The table's entry of a present program, null for Self, absent ids or
    // without a table.
    IdTable::Entry const* PresentEntry(SystemObjectID id) const;
    // Whether a datagram from the address may be taken.
    bool IsKnownSender(Net::Address const& from) const;

    IdTablePtr m_table;
    SystemObjectID m_id;
    ProcessGroups m_groups;
    Net::Socket m_socket;
    Net::HostPort m_port = 0;
    // Datagrams read ahead and not yet handed out, each in a slot with room
    // for more than a message, so that a longer one shows as one.
    static constexpr std::size_t ReadAhead = 64;
    static constexpr std::size_t SlotSize = DatagramSize + 4;
    std::array<unsigned char, ReadAhead * SlotSize> m_slots{};
    std::array<std::size_t, ReadAhead> m_lengths{};
    std::array<Net::Address, ReadAhead> m_senders;
    std::size_t m_held = 0;
    std::size_t m_taken = 0;
    qor::string<wchar_t> m_name;
};

static_assert(sizeof(MessageQueue::IdTable::Entry) == 140);
static_assert(offsetof(MessageQueue::IdTable::Entry, processId) == 128);
static_assert(offsetof(MessageQueue::IdTable::Entry, groups) == 132);
static_assert(offsetof(MessageQueue::IdTable::Entry, port) == 136);
static_assert(sizeof(MessageQueue::IdTable) == 3920);

// "MessageQueue": every severity but Debug.
Os::Log::Context const& MessageQueueLogContext();

} // namespace Gut
