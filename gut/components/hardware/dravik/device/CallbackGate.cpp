#include "hardware/dravik/device/CallbackGate.h"

#include <algorithm>
#include <vector>

namespace Hardware {

namespace {

// The gates the calling thread is inside, innermost last; its capacity is
// kept, so steady deliveries allocate nothing.
thread_local std::vector<CallbackGate const*> t_inside;

} // namespace

bool CallbackGate::Enter()
{
    // Counting in before looking at the mark pairs with Close marking before
    // counting: one of the two always sees the other.
    m_inside.fetch_add(1);
    if (m_closed.load()) {
        Leave();
        return false;
    }
    t_inside.push_back(this);
    return true;
}

void CallbackGate::Leave()
{
    auto const found = std::find(t_inside.rbegin(), t_inside.rend(), this);
    if (found != t_inside.rend())
        t_inside.erase(std::next(found).base());
    m_inside.fetch_sub(1);
    m_inside.notify_all();
}

void CallbackGate::Close()
{
    m_closed.store(true);
    int const own = static_cast<int>(std::count(t_inside.begin(), t_inside.end(), this));
    for (int inside = m_inside.load(); inside > own; inside = m_inside.load())
        m_inside.wait(inside);
}

} // namespace Hardware
