#include "system/comm/service/comm_cross_thread_slot.h"

#include <algorithm>

namespace Comm {

void CrossThreadSlot::Close()
{
    QObject::disconnect(m_connection);
    std::thread::id const self = std::this_thread::get_id();
    Gate& gate = *m_gate;
    qor::checked_lock hold(gate.lock);
    gate.closed = true;
    while (!std::all_of(gate.running.begin(), gate.running.end(), [&](std::thread::id const id) { return id == self; }))
        gate.idle.wait(hold.native());
}

void CrossThreadSlot::Pass(Gate& gate, std::function<void()> const& call)
{
    std::thread::id const self = std::this_thread::get_id();
    {
        qor::checked_lock const hold(gate.lock);
        if (gate.closed)
            return;
        gate.running.push_back(self);
    }
    // Whatever the call throws reaches the emitter, as from a plain slot.
    struct Leave {
        Gate& gate;
        std::thread::id self;
        ~Leave()
        {
            qor::checked_lock const hold(gate.lock);
            gate.running.erase(std::find(gate.running.begin(), gate.running.end(), self));
            gate.idle.notify_all();
        }
    } const leave{gate, self};
    call();
}

} // namespace Comm
