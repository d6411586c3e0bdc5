#pragma once

#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Comm {

// A call connected Qt::DirectConnection to a signal that another thread
// emits, for a receiver that may go meanwhile: Qt drops a connection as its
// receiver goes but never waits for a call already under way, which then
// runs on a destroyed object. Close() disconnects and waits for the calls
// running on other threads; none reaches the receiver after it. The
// receiver closes it first in its destructor, holding no lock the call
// takes.
class CrossThreadSlot {
public:
    CrossThreadSlot() = default;
    ~CrossThreadSlot() { Close(); }
    CrossThreadSlot(CrossThreadSlot const&) = delete;
    CrossThreadSlot& operator=(CrossThreadSlot const&) = delete;

    // Once per slot: `call` runs on the emitting thread, without the
    // signal's arguments, while `context` lives and until Close().
    template <typename Sender, typename Signal>
    bool Connect(Sender const* sender, Signal signal, QObject const* context, std::function<void()> call)
    {
        Trap(static_cast<bool>(m_connection));
        // The gate lives in the connection's slot object, which Qt keeps
        // for a call under way, so a late call finds it closed.
        m_connection = QObject::connect(
            sender, signal, context, [gate = m_gate, call = std::move(call)] { Pass(*gate, call); },
            Qt::DirectConnection);
        return static_cast<bool>(m_connection);
    }
    // Returns once no call runs on another thread; a call may close its own
    // slot.
    void Close();

private:
    struct Gate {
        // Never held while a call runs.
        qor::checked_mutex lock;
        std::condition_variable idle;
        // The thread of each call under way.
        std::vector<std::thread::id> running GUT_GUARDED_BY(lock);
        bool closed GUT_GUARDED_BY(lock) = false;
    };
    static void Pass(Gate& gate, std::function<void()> const& call);

    std::shared_ptr<Gate> const m_gate = std::make_shared<Gate>();
    QMetaObject::Connection m_connection;
};

} // namespace Comm
