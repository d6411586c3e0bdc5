/*
 * Runs MessageQueue over real shared memory and real loopback UDP, and checks both what its
 * methods report and what the bytes of the program table hold. RawTable reads the table without
 * going through a queue, RawSocket plays a sender or port owner that has no entry, and
 * MessageQueuePeer puts a program into another process. The fixture sets up the shared memory
 * prefix, flood control and log recorder before a test body makes its queues, and outlives them.
 * Tests that look at raw bytes make a queue first and map the table after it.
 */
#include "system/messaging/gutmessagequeue.h"

#include "system/os/ossharedmemory.h"
#include "system/qorlib/exception.h"
#include "testsupport/system/MessageQueuePeer.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedSharedMemoryPrefix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

using Gut::Message;
using Gut::MessageQueue;
using testing::Contains;
using testing::HasSubstr;

namespace {

// The layout the raw offsets below rely on: 32 name characters of 4 bytes (0 to 127), process id
// at 128, groups at 132, port at 136, padding at 138. That is 128 + 4 + 4 + 2 + 2 = 140.
constexpr std::size_t entry_size = 140;

// The program table's bytes as another program maps them.
class RawTable {
public:
    RawTable() : m_memory(L"gut_messagequeue_table")
    {
        m_area = static_cast<unsigned char const*>(
            m_memory.ConnectSharedMemory(sizeof(MessageQueue::IdTable), false, false, nullptr, throw_off));
    }

    // Returns a copy, so an entry held across a later change of the table stays as it was when
    // read.
    std::vector<unsigned char> Entry(unsigned int id) const
    {
        unsigned char const* start = m_area + id * entry_size;
        return {start, start + entry_size};
    }

    // The offset counts bytes from the start of the entry. Nothing checks bounds, so offset plus
    // the size of T must stay within the entry.
    template <class T>
    T At(unsigned int id, std::size_t offset) const
    {
        T value;
        // Copied rather than cast, so the mapped address needs no alignment for T; the value is
        // read in native byte order.
        std::memcpy(&value, m_area + id * entry_size + offset, sizeof value);
        return value;
    }

private:
    Os::SharedMemory m_memory;
    unsigned char const* m_area = nullptr;
};

// A plain UDP socket on loopback, outside the table.
class RawSocket {
public:
    // Unbound at first: without a Bind, the first SendTo makes the kernel pick a free port, which
    // is then one the table does not list.
    RawSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~RawSocket() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it twice.
    RawSocket(RawSocket const&) = delete;
    RawSocket& operator=(RawSocket const&) = delete;

    // Takes the port in host byte order, as GetPort and the table give it, and converts it here.
    static sockaddr_in Loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    bool Bind(std::uint16_t port, bool reuse = false)
    {
        // Linux lets UDP sockets share a port only if each of them sets SO_REUSEADDR, and the
        // option has to be set before bind to count.
        int const on = reuse ? 1 : 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in const address = Loopback(port);
        return ::bind(m_fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
    }

    void SendTo(std::uint16_t port, void const* data, std::size_t length) const
    {
        sockaddr_in const address = Loopback(port);
        // ASSERT_EQ returns from this function only; a failed send marks the test as failed but
        // the caller carries on.
        ASSERT_EQ(::sendto(m_fd, data, length, 0, reinterpret_cast<sockaddr const*>(&address), sizeof address),
                  static_cast<ssize_t>(length));
    }

    // Whether a datagram arrives within the time.
    bool Receives(int ms) const
    {
        // The whole wait goes into the microseconds field, so ms must stay from 1 to 999: 100
        // gives 100000, while zero would mean waiting without limit.
        timeval const limit{0, ms * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[64];
        // Only the arrival counts: an empty datagram returns 0 and one longer than the buffer is
        // cut, and both still give true.
        return ::recv(m_fd, buffer, sizeof buffer, 0) >= 0;
    }

private:
    int m_fd;
};

// A cleared entry of a program that left from the port.
std::vector<unsigned char> Departed(std::uint16_t port)
{
    std::vector<unsigned char> entry(entry_size, 0);
    // Offset 138 is the padding behind the live port field at 136, which itself is zero in a
    // cleared entry.
    std::memcpy(entry.data() + 138, &port, sizeof port);
    return entry;
}

// Every message that arrives within the time.
std::vector<Message> Drain(MessageQueue& queue, unsigned int ms = 100)
{
    std::vector<Message> messages;
    Message message;
    // The wait applies to each message anew, not to the whole drain. The first false ends the
    // loop, be it a timeout or a refused datagram, so anything queued behind a refused one stays
    // there.
    while (queue.GetGutMessage(message, ms))
        messages.push_back(message);
    return messages;
}

class GutMessageQueueTest : public testing::Test {
protected:
    // Searches every line recorded so far, so a test that expects the same text twice must clear
    // the recorder in between.
    bool Logged(std::string const& text) const
    {
        for (std::string const& line : m_log->Texts())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    testsupport::ScopedSharedMemoryPrefix const m_prefix;
    testsupport::ScopedNoFloodControl const m_floods;
    testsupport::ScopedLogRecorder m_log;
    // The 7 sits in the upper half of the first data word (7 << 16 = 0x70000); the post trace
    // shows it again as FunctionalMessage( 7 ).
    Message const m_message{Gut::MID_FUNCTIONAL, 7u << 16, 42};
};

TEST_F(GutMessageQueueTest, EntriesAreLaidOutByteForByte)
{
    // Eight characters more than the name field holds, so the stored name fills all 32 places and
    // leaves no room for a terminating zero.
    std::wstring const longName = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    ASSERT_EQ(longName.size(), 40u);
    MessageQueue desktop(Desktop, 6, longName.c_str());
    RawTable const raw;
    for (unsigned int i = 0; i < 32; ++i)
        EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 4 * i), static_cast<std::uint32_t>(longName[i])) << i;
    EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 128), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 132), 7u); // bit 0 always set
    EXPECT_EQ(raw.At<std::uint16_t>(Desktop, 136), desktop.GetPort());
    EXPECT_EQ(raw.At<std::uint16_t>(Desktop, 138), 0u);

    MessageQueue const launcher(Launcher, 0, L"launcher");
    // Readers have to stop at 32 characters by themselves, as the full field has no terminator and
    // the process id follows it directly.
    EXPECT_EQ(launcher.GetAppName(Desktop), longName.substr(0, 32));
    EXPECT_EQ(launcher.LookupName(desktop.GetPort()), longName.substr(0, 32));
    EXPECT_EQ(launcher.GetAppGroups(Desktop), 7u);

    // Kept outside the block because the port is compared after the queue that owned it is gone.
    Net::HostPort againPort = 0;
    {
        // A second queue for the same id takes over the entry while the first is still alive.
        MessageQueue const again(Desktop, 2, L"short");
        againPort = again.GetPort();
        std::vector<unsigned char> const entry = raw.Entry(Desktop);
        // "short" ends with its fifth character, at 4 * 4 = 16. From 20 on the field must be zero,
        // or the tail of the longer name written before would show through.
        EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 16), static_cast<std::uint32_t>(L't'));
        for (std::size_t offset = 20; offset < 128; ++offset)
            EXPECT_EQ(entry[offset], 0) << offset;
        // Groups 2 with bit 0 added: 2 | 1 = 3.
        EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 132), 3u);
        EXPECT_EQ(launcher.GetAppName(Desktop), L"short");
    }
    // Gone with its queue: a cleared entry is all zeros but the padding,
    // which keeps the port for the messages it sent before it went.
    EXPECT_EQ(raw.Entry(Desktop), Departed(againPort));
    EXPECT_FALSE(launcher.IsAppPresent(Desktop));
    EXPECT_EQ(launcher.GetAppName(Desktop), L"Unknown");
    EXPECT_EQ(launcher.GetAppGroups(Desktop), 0u);
    // Cleared entries have zero in their port field, so a lookup of port 0 must not match one of
    // them.
    EXPECT_EQ(launcher.LookupName(0), L"");
    EXPECT_EQ(launcher.LookupName(launcher.GetPort()), L"launcher");
}

TEST_F(GutMessageQueueTest, LocalIdsHaveAPortButNoEntry)
{
    MessageQueue local(Zub2Import, 0, L"import");
    EXPECT_TRUE(Logged("System ID 29 is local"));
    EXPECT_NE(local.GetPort(), 0);
    EXPECT_TRUE(local.IsFocusWindow());
    EXPECT_TRUE(local.IsAppPresent(Self));
    EXPECT_FALSE(local.IsAppPresent(Desktop));
    EXPECT_EQ(local.GetAppName(Self), L"import");

    EXPECT_TRUE(local.PostGutMessage(m_message, Self));
    // A group post without a table reaches the program itself when it is in a group.
    EXPECT_TRUE(local.PostGutMessage(Message(Gut::MID_NO_MESSAGE, 1, 2), 1u));
    // Made with groups 0, the queue is in group 1 only: 1 & 2 is 0, so nothing arrives, yet the
    // post still reports success.
    EXPECT_TRUE(local.PostGutMessage(Message(Gut::MID_NO_MESSAGE, 3, 4), 2u));
    EXPECT_EQ(Drain(local), (std::vector<Message>{m_message, Message(Gut::MID_NO_MESSAGE, 1, 2)}));

    EXPECT_THROW(MessageQueue(Invalid, 0, L"bad"), qor::invalid);
    EXPECT_TRUE(Logged("System ID 33 is invalid"));
}

TEST_F(GutMessageQueueTest, PostsToAbsentProgramsFailWithoutSending)
{
    MessageQueue desktop(Desktop, 0, nullptr);
    Gut::MessageQueueLogContext(); // made on first use, before the mask is set
    testsupport::ScopedLogMask const debug("MessageQueue", Os::Log::All);
    EXPECT_FALSE(desktop.PostGutMessage(m_message, Invalid));
    EXPECT_TRUE(Logged("Application Invalid is not present"));
    EXPECT_FALSE(desktop.PostGutMessage(m_message, Dialogue));
    EXPECT_TRUE(Logged("Application Dialogue is not present"));
    // The unsigned argument selects the group overload, not the one for a single program. A mask
    // of 0 matches nobody, which is a success with no receivers, whereas a post to one absent
    // program fails.
    EXPECT_TRUE(desktop.PostGutMessage(m_message, 0u));
    EXPECT_TRUE(Drain(desktop).empty());

    EXPECT_TRUE(desktop.PostGutMessage(m_message, Desktop));
    EXPECT_TRUE(Logged("Post to : FunctionalMessage( 7 )"));
    EXPECT_EQ(Drain(desktop), std::vector<Message>{m_message});
}

TEST_F(GutMessageQueueTest, MessagesPostedTogetherArriveAsTheirDatagramsInOrder)
{
    MessageQueue launcher(Launcher, 0, L"launcher");
    MessageQueue desktop(Desktop, 0, L"desktop");
    // Many at once, each told apart by its data.
    std::vector<Message> messages;
    // The ids alternate and the first data word counts up, so a lost, repeated or swapped message
    // would make the comparison fail.
    for (std::uint32_t i = 0; i < 40; ++i)
        messages.emplace_back(Gut::MID_PROCESS_OSC_HARDWARE_ON + i % 2, i, 0x1004);
    EXPECT_TRUE(launcher.PostGutMessages(messages, Desktop));
    EXPECT_EQ(Drain(desktop), messages);
    // Self sends to the poster's own queue; only the two messages of the span may come back.
    EXPECT_TRUE(launcher.PostGutMessages(std::span<Message const>(messages).first(2), Self));
    EXPECT_EQ(Drain(launcher), std::vector<Message>(messages.begin(), messages.begin() + 2));
    EXPECT_FALSE(launcher.PostGutMessages(messages, Dialogue));
    EXPECT_TRUE(Drain(launcher).empty());
}

TEST_F(GutMessageQueueTest, ABurstReadTogetherIsHandedOutInOrderEachDatagramJudgedAlone)
{
    MessageQueue launcher(Launcher, 0, L"launcher");
    MessageQueue desktop(Desktop, 0, L"desktop");
    RawSocket outsider;
    std::vector<Message> first, second;
    for (std::uint32_t i = 0; i < 40; ++i)
        first.emplace_back(Gut::MID_PROCESS_OSC_HARDWARE_ON, i, 0x1004);
    for (std::uint32_t i = 0; i < 100; ++i)
        second.emplace_back(Gut::MID_PROCESS_OSC_HARDWARE_OFF, i, 0x1004);
    // More than one read's worth, with a stranger's message and a long
    // datagram between them, all queued before the first read.
    ASSERT_TRUE(launcher.PostGutMessages(first, Desktop));
    // Right in size but sent from a port the table does not list, so it is refused for its sender.
    outsider.SendTo(desktop.GetPort(), &m_message, sizeof m_message);
    // One byte longer than a message, so it is turned down for its length.
    std::vector<unsigned char> const longer(MessageQueue::DatagramSize + 1, 0x5A);
    outsider.SendTo(desktop.GetPort(), longer.data(), longer.size());
    ASSERT_TRUE(launcher.PostGutMessages(second, Desktop));

    std::vector<Message> taken;
    Message message;
    // 40 + 2 + 100 = 142 calls, one for each datagram. Calls 40 and 41 meet the two bad ones and
    // must return false without dropping the good ones behind them.
    for (std::size_t i = 0; i < first.size() + 2 + second.size(); ++i) {
        Message const untouched(Gut::MID_NO_MESSAGE, 11, 22);
        // Reset before every call, so that a failing call which writes to its argument is noticed.
        message = untouched;
        bool const got = desktop.GetGutMessage(message, 1000);
        bool const stranger = i == first.size() || i == first.size() + 1;
        EXPECT_EQ(got, !stranger) << "call " << i;
        if (got)
            taken.push_back(message);
        else
            EXPECT_EQ(message, untouched) << "call " << i;
    }
    std::vector<Message> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(taken, expected);
    EXPECT_TRUE(Logged("refused"));
    EXPECT_TRUE(Logged("Get from  failed"));
    // A wait of 0 only polls, so the queue must be empty at this point.
    EXPECT_FALSE(desktop.GetGutMessage(message, 0)) << "nothing more";

    // A new socket starts with nothing the old one brought.
    ASSERT_TRUE(launcher.PostGutMessages(first, Desktop));
    // Taking one of the forty leaves 39 pending, whether already read ahead or still in the
    // socket; Initialize must discard them all.
    ASSERT_TRUE(desktop.GetGutMessage(message, 1000));
    ASSERT_TRUE(desktop.Initialize());
    EXPECT_FALSE(desktop.GetGutMessage(message, 0));
}

TEST_F(GutMessageQueueTest, GroupPostsReachEveryMatchingProgramAndTheFocusedOneTwice)
{
    MessageQueue launcher(Launcher, 0, L"launcher");
    MessageQueue desktop(Desktop, 2, L"desktop");
    MessageQueue dialogue(Dialogue, 4, L"dialogue");
    // Dialogue asks for the focus itself, so the focus entry becomes a second entry that leads to
    // its port.
    dialogue.SetFocusWindow(Self);
    EXPECT_TRUE(dialogue.IsFocusWindow());

    // With bit 0 added the groups are 1, 3 and 5, so mask 1 matches all three. Dialogue matches
    // once by its own entry and once by the focus entry.
    EXPECT_TRUE(launcher.PostGutMessage(m_message, 1u));
    EXPECT_EQ(Drain(launcher).size(), 1u);
    EXPECT_EQ(Drain(desktop).size(), 1u);
    EXPECT_EQ(Drain(dialogue).size(), 2u);

    // Only 5 & 4 is not zero, so the message goes to dialogue alone, again twice.
    EXPECT_TRUE(launcher.PostGutMessage(m_message, 4u));
    EXPECT_TRUE(Drain(launcher).empty());
    EXPECT_TRUE(Drain(desktop).empty());
    EXPECT_EQ(Drain(dialogue).size(), 2u);
}

TEST_F(GutMessageQueueTest, TheFocusFallsBackToDesktopOrWhenDesktopGoesToLauncher)
{
    testsupport::MessageQueuePeer launcher(Launcher, 0, L"launcher");
    testsupport::MessageQueuePeer desktop(Desktop, 0, L"desktop");
    ASSERT_TRUE(launcher.IsStarted());
    ASSERT_TRUE(desktop.IsStarted());
    MessageQueue dialogue(Dialogue, 0, L"dialogue");
    RawTable const raw;

    dialogue.SetFocusWindow(Self);
    EXPECT_TRUE(dialogue.IsFocusWindow());
    // The focus entry is a copy of the focused program's whole entry, padding included, so the two
    // can be compared byte for byte.
    EXPECT_EQ(raw.Entry(Focus_Window), raw.Entry(Dialogue));
    // An absent program does not take the focus.
    dialogue.SetFocusWindow(Lock);
    EXPECT_EQ(raw.Entry(Focus_Window), raw.Entry(Dialogue));

    // Moves the focus away from Desktop first, so that the fallback to Desktop shows as a change.
    dialogue.SetFocusWindow(Launcher);
    dialogue.Clear(Server); // not the focused program: Desktop gets the focus all the same
    EXPECT_EQ(raw.Entry(Focus_Window), raw.Entry(Desktop));
    EXPECT_FALSE(dialogue.IsFocusWindow());

    // Desktop is now both the focused program and the fallback, so clearing it leaves Launcher as
    // the next choice.
    dialogue.Clear(Desktop);
    EXPECT_EQ(raw.Entry(Focus_Window), raw.Entry(Launcher));
    EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 128), 0u);
}

TEST_F(GutMessageQueueTest, TwoProcessesExchangeMessagesAndACrashLeavesNoEntryThatSwallowsPosts)
{
    MessageQueue launcher(Launcher, 0, L"launcher");
    // The last argument names the program to which the peer sends back each message it gets.
    testsupport::MessageQueuePeer desktop(Desktop, 0, L"desktop", Launcher);
    ASSERT_TRUE(desktop.IsStarted());
    EXPECT_TRUE(launcher.IsAppPresent(Desktop));
    EXPECT_EQ(launcher.GetAppName(Desktop), L"desktop");

    std::vector<Message> const sent{Message(Gut::MID_FUNCTIONAL, 1, 2), Message(Gut::MID_WHEEL_MOVE, 3, 4),
                                    Message(Gut::MID_QUICKNAME, 5, 6)};
    for (Message const& message : sent)
        EXPECT_TRUE(launcher.PostGutMessage(message, Desktop));
    // The wait is longer than usual because every message crosses to the other process and back.
    EXPECT_EQ(Drain(launcher, 1000), sent);

    std::uint16_t const port = desktop.Port();
    auto const pid = static_cast<std::uint32_t>(desktop.Pid());
    desktop.Kill();
    RawTable const raw;
    // A killed process runs no destructor, so its entry still stands. IsAppPresent must therefore
    // look past the entry and notice that the process is gone.
    EXPECT_EQ(raw.At<std::uint32_t>(Desktop, 128), pid);
    EXPECT_FALSE(launcher.IsAppPresent(Desktop));

    // Whoever binds the freed port gets nothing of what was meant for Desktop.
    RawSocket taker;
    // The kernel frees the port when the process dies, so another socket can bind it while the
    // table still names it for Desktop.
    ASSERT_TRUE(taker.Bind(port));
    EXPECT_FALSE(launcher.PostGutMessage(m_message, Desktop));
    EXPECT_FALSE(taker.Receives(100));
    // The dead program's entry is now cleared just as after an orderly exit, with the port kept in
    // the padding.
    EXPECT_EQ(raw.Entry(Desktop), Departed(port));
    EXPECT_TRUE(Logged("whose process"));
    EXPECT_TRUE(launcher.PostGutMessage(m_message, 1u));
    EXPECT_FALSE(taker.Receives(100));
    // Launcher is in group 1 and received its own post; it is emptied here so that the next read
    // can only meet the taker's datagram.
    Drain(launcher);

    // Nor is what the taker sends from it taken for Desktop's.
    taker.SendTo(launcher.GetPort(), &m_message, sizeof m_message);
    Message message;
    // The datagram has the right length and comes from the very port the cleared entry still holds
    // in its padding, and must be refused all the same.
    EXPECT_FALSE(launcher.GetGutMessage(message, 1000));
    EXPECT_TRUE(Logged("refused"));
}

TEST_F(GutMessageQueueTest, OnlyDatagramsOfTwelveBytesFromPortsOfTheTableAreTaken)
{
    MessageQueue desktop(Desktop, 0, L"desktop");
    RawSocket outsider;
    Message const untouched(Gut::MID_NO_MESSAGE, 11, 22);

    struct Case {
        std::size_t length;
        char const* log;
    };
    // Lengths on either side of twelve fail the length check whoever sends them. Exactly twelve
    // passes it and is then refused because the sender's port is not in the table.
    for (Case const& c : {Case{1, "Get from  failed"}, Case{11, "Get from  failed"}, Case{13, "Get from  failed"},
                          Case{64, "Get from  failed"}, Case{12, "refused"}}) {
        SCOPED_TRACE(c.length);
        // Without this, a line logged for an earlier length would satisfy the check for the next
        // one.
        m_log->Clear();
        std::vector<unsigned char> const bytes(c.length, 0x5A);
        outsider.SendTo(desktop.GetPort(), bytes.data(), bytes.size());
        Message message = untouched;
        EXPECT_FALSE(desktop.GetGutMessage(message, 1000));
        EXPECT_EQ(message, untouched);
        EXPECT_TRUE(Logged(c.log));
    }

    // The same twelve bytes from a program of the table are taken.
    testsupport::MessageQueuePeer dialogue(Dialogue, 0, L"dialogue", Desktop);
    ASSERT_TRUE(dialogue.IsStarted());
    // The peer sends the message back to Desktop, so it arrives from a port that has an entry.
    EXPECT_TRUE(desktop.PostGutMessage(m_message, Dialogue));
    Message message;
    EXPECT_TRUE(desktop.GetGutMessage(message, 1000));
    EXPECT_EQ(message, m_message);
}

TEST_F(GutMessageQueueTest, NoOtherSocketCanShareTheQueuePort)
{
    MessageQueue const desktop(Desktop, 0, L"desktop");
    RawSocket thief;
    // The thief does ask to share the port, so the bind can fail only because the queue's own
    // socket does not allow sharing.
    EXPECT_FALSE(thief.Bind(desktop.GetPort(), true));
}

} // namespace
