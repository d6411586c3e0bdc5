/*
 * Feeds serialized messages to a QueuePipe and checks what it queues, refuses and releases. Body
 * writes a Note through its type registration, and Receive hands the bytes to HandleMessage, which
 * rebuilds the object, asks Filter, appends and then calls the hook. The queue is read under the
 * pipe's lock.
 */
#include "lightinglayer/lumadex/network/lumadex_queue_pipe.h"

#include "system/xtti/archive.h"
#include "system/xtti/glue.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/MessageStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// A registered message of the test's own, counting how many are alive.
struct Note {
    static constexpr xtti::type_code TypeCode = 60940;
    static xtti::member_map const member_list;
    static inline std::atomic<int> alive{0};

    Note() { ++alive; }
    // Written out because a defaulted copy constructor would not count the new object. Assignment
    // makes no object, so it can stay defaulted.
    Note(Note const& other) : value(other.value) { ++alive; }
    Note& operator=(Note const&) = default;
    ~Note() { --alive; }

    std::uint32_t value = 0;
};

xtti::member_map const Note::member_list = XTTI_MEMBERS(Note, XTTI_MEMBER(value, 22, 1));

} // namespace

// The registration macros stand at global scope, so the unnamed namespace is closed for them and
// reopened below.
XTTI_DECLARE(Note);
XTTI_CLASS(QueuePipeTest_Note, Note, Note::TypeCode, "QueuePipeTest::Note", Note::member_list, lifecycle);

namespace {

constexpr unsigned short QueuePipeType = 0xA0FE;
Gut::Guid const Sender(19, 2, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 2, 2, 2}));

// Keeps even values only and notes what it queued, as it queued it.
class EvenPipe : public Lumadex::QueuePipe<Note> {
public:
    EvenPipe() : QueuePipe(QueuePipeType) {}

    std::vector<std::uint32_t> heard;

protected:
    bool Filter(Element& element) override { return element.message->value % 2 == 0; }
    void OnNewQueElement(Element const& element) override
    {
        // The hook must get the element that already stands in the queue, not a copy of it, so the
        // addresses are compared.
        EXPECT_EQ(&element, &GetQueue().back());
        heard.push_back(element.message->value);
    }
};

std::vector<std::uint8_t> Body(std::uint32_t value)
{
    Note note;
    note.value = value;
    testsupport::ByteStream out;
    xtti::save_object(out, &note, Note::TypeCode, Note::TypeCode);
    return out.Bytes();
}

bool Receive(Lumadex::QueuePipe<Note>& pipe, std::vector<std::uint8_t> const& body)
{
    testsupport::MessageStream stream(body);
    return pipe.HandleMessage(stream, Sender);
}

TEST(QueuePipeTest, TheBaseQueuesEveryMessageWithItsSender)
{
    Lumadex::QueuePipe<Note> pipe(QueuePipeType);
    EXPECT_TRUE(Receive(pipe, Body(1)));
    EXPECT_TRUE(Receive(pipe, Body(2)));
    Os::Key hold(pipe.GetLock());
    ASSERT_EQ(pipe.GetQueue().size(), 2u);
    EXPECT_EQ(pipe.GetQueue().front().message->value, 1u);
    EXPECT_EQ(pipe.GetQueue().front().sender, Sender);
    EXPECT_EQ(pipe.GetType(), QueuePipeType);
    EXPECT_FALSE(pipe.IsRegistered());
}

// The filter's refusal still answers true; the hook hears each appended
// element; a stream without an object of the pipe's type answers false.
TEST(QueuePipeTest, FilterAndHook)
{
    EvenPipe pipe;
    for (std::uint32_t value : {1u, 2u, 3u, 4u})
        EXPECT_TRUE(Receive(pipe, Body(value)));
    // Code 0 after the tag is a null object. The next stream carries code 0x01C6, which is not
    // Note's 60940 (0xEE0C).
    EXPECT_FALSE(Receive(pipe, {0xD7, 0x31, 0x00, 0x00}));
    EXPECT_FALSE(Receive(pipe, {0xD7, 0x31, 0x01, 0xC6, 0, 0, 0, 0}));
    EXPECT_EQ(pipe.heard, (std::vector<std::uint32_t>{2, 4}));
    Os::Key hold(pipe.GetLock());
    EXPECT_EQ(pipe.GetQueue().size(), 2u);
}

// Messages live while the queue or the owner holds them, and no longer.
TEST(QueuePipeTest, MessagesAreSharedAndReleased)
{
    // Counts are compared with this starting value, so notes alive elsewhere don't matter.
    int const before = Note::alive;
    std::shared_ptr<Note> taken;
    {
        Lumadex::QueuePipe<Note> pipe(QueuePipeType);
        for (std::uint32_t value : {1u, 2u, 3u})
            EXPECT_TRUE(Receive(pipe, Body(value)));
        EXPECT_EQ(Note::alive, before + 3);
        {
            Os::Key hold(pipe.GetLock());
            // The popped element goes away at once, but taken shares its message, so the count
            // stays at three.
            taken = pipe.GetQueue().pop_front().message;
        }
        EXPECT_EQ(Note::alive, before + 3);
    }
    // Destroying the pipe releases the two notes still queued; the taken one lives on.
    EXPECT_EQ(Note::alive, before + 1);
    EXPECT_EQ(taken->value, 1u);
    taken.reset();
    EXPECT_EQ(Note::alive, before);
}

} // namespace
