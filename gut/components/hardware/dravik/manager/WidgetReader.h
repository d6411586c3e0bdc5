#pragma once

#include "hardware/dravik/device/WidgetMapData.h"
#include "system/os/osevent.h"
#include "system/os/osthread.h"

#include <atomic>
#include <memory>

namespace Hardware {

// The "Widget Reader" thread of one node: it reads the node 2,048 bytes at a
// time and hands every read to the manager's read dispatch. It holds its own
// copy of the node, and so its descriptor, until it has been joined.
class WidgetReader {
public:
    // Starts the thread. Throws when no thread can be made.
    explicit WidgetReader(WidgetMapData const& node);
    // Stops the thread and waits for it.
    ~WidgetReader();
    WidgetReader(WidgetReader const&) = delete;
    WidgetReader& operator=(WidgetReader const&) = delete;

    // Ends a reader taken out of the thread map: joins it, or, when called on
    // the reader's own thread, lets it end after the delivery under way and
    // keeps it to be joined by a later call from another thread. Also joins
    // the readers kept so far.
    static void Retire(std::unique_ptr<WidgetReader> reader);

private:
    enum class State {
        Reading,
        Delivering
    };

    static unsigned int Run(void* argument);
    void RequestStop();
    // Asks the driver to end the read until the thread has ended, then joins it.
    void Stop();
    bool IsOwnThread() const;

    WidgetMapData m_node;
    std::atomic<bool> m_stop{false};
    std::atomic<State> m_state{State::Delivering};
    std::atomic<Os::ThreadId> m_threadId{0};
    Os::Event m_wake;
    Os::Event m_ended;
    std::unique_ptr<Os::Thread> m_thread;
};

} // namespace Hardware
