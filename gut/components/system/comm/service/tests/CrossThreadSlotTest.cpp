// The cross-thread slot: a receiver destroyed while its call runs on the
// emitting thread waits for the call; a closed slot, or one whose context
// went, reaches nothing; a call may close its own slot.

#include "system/comm/service/comm_cross_thread_slot.h"

#include "system/qorlib/thread_safety.h"
#include "testsupport/system/Flag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Comm::CrossThreadSlot;
using testsupport::Flag;

// What happened, in order, on any thread.
class Journal {
public:
    void Note(std::string const& what)
    {
        qor::checked_lock const hold(m_lock);
        m_notes.push_back(what);
    }
    std::vector<std::string> Notes() const
    {
        qor::checked_lock const hold(m_lock);
        return m_notes;
    }

private:
    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_notes GUT_GUARDED_BY(m_lock);
};

// A sender whose signal a thread emits by renaming it.
void Emit(QObject& sender, std::string const& name)
{
    std::thread emitter([&] { sender.setObjectName(QString::fromStdString(name)); });
    emitter.join();
}

// Its call uses a member that its destruction frees.
class Receiver : public QObject {
public:
    Receiver(QObject& sender, Journal& journal, std::function<void()> inside = {})
        : m_journal(journal), m_inside(std::move(inside))
    {
        EXPECT_TRUE(m_slot.Connect(&sender, &QObject::objectNameChanged, this, [this] {
            if (m_inside)
                m_inside();
            m_journal.Note("call " + *m_name);
        }));
    }
    ~Receiver() override
    {
        m_slot.Close();
        m_journal.Note("destroyed");
    }
    CrossThreadSlot& Slot() { return m_slot; }

private:
    Journal& m_journal;
    std::function<void()> const m_inside;
    std::unique_ptr<std::string> const m_name = std::make_unique<std::string>("done");
    CrossThreadSlot m_slot;
};

TEST(CrossThreadSlotTest, AReceiverDestroyedWhileItsCallRunsWaitsForTheCall)
{
    QObject sender;
    Journal journal;
    Flag entered;
    Flag release;
    auto receiver = std::make_unique<Receiver>(sender, journal, [&] {
        entered.Set();
        EXPECT_TRUE(release.Wait(30000));
    });
    std::thread emitter([&] { sender.setObjectName("a"); });
    bool const inCall = entered.Wait(30000);
    EXPECT_TRUE(inCall);
    Flag destroyed;
    std::thread destroyer([&] {
        receiver.reset();
        destroyed.Set();
    });
    // Unfixed, the destruction ends at once and the call goes on on freed
    // memory; fixed, it waits for the call this lets go.
    EXPECT_FALSE(destroyed.Wait(inCall ? 200 : 0));
    release.Set();
    emitter.join();
    destroyer.join();
    EXPECT_EQ(journal.Notes(), (std::vector<std::string>{"call done", "destroyed"}));
}

TEST(CrossThreadSlotTest, AClosedSlotOrOneWhoseContextWentCallsNothingAndACallMayCloseItsOwn)
{
    QObject sender;
    {
        Journal journal;
        Receiver receiver(sender, journal);
        Emit(sender, "a");
        receiver.Slot().Close();
        Emit(sender, "b");
        EXPECT_EQ(journal.Notes(), std::vector<std::string>{"call done"});
    }
    {
        Journal journal;
        int calls = 0;
        {
            CrossThreadSlot slot;
            {
                QObject context;
                ASSERT_TRUE(slot.Connect(&sender, &QObject::objectNameChanged, &context, [&] { ++calls; }));
                Emit(sender, "c");
            }
            Emit(sender, "d");
        }
        EXPECT_EQ(calls, 1);
    }
    {
        Journal journal;
        std::unique_ptr<Receiver> receiver;
        receiver = std::make_unique<Receiver>(sender, journal, [&] { receiver->Slot().Close(); });
        Emit(sender, "e");
        Emit(sender, "f");
        EXPECT_EQ(journal.Notes(), std::vector<std::string>{"call done"});
    }
}

} // namespace
