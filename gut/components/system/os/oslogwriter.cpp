#include "system/os/oslogwriter.h"

#include "system/os/oslogmanager.h"

#include <algorithm>
#include <cstdint>

namespace Os::Log {

namespace {

// The switch's value for a thread that turned the writer off.
void const* const disabledMark = reinterpret_cast<void const*>(~std::uintptr_t(0));

// The writers whose calls this thread is inside, innermost last. A writer is
// off for a thread while it writes, so the depth stays below the number of
// writers; deeper calls are counted but not recorded.
constexpr unsigned int maxDepth = 16;
thread_local Writer const* t_inside[maxDepth];
thread_local unsigned int t_depth = 0;

qor::counted_ref<Writer> FindWriter(qor::string<char> const& name)
{
    return Manager::Is() ? Manager::Get()->GetWriter(name) : qor::counted_ref<Writer>();
}

} // namespace

Writer::Writer(qor::string<char> const& name) : m_name(name) {}

Writer::~Writer() = default;

void Writer::Enable()
{
    m_switch.SetData(nullptr);
}

void Writer::Disable()
{
    m_switch.SetData(disabledMark);
}

bool Writer::IsEnabled() const
{
    return m_switch.GetData() == nullptr;
}

Writer::Call::Call(Writer const& writer) : m_writer(writer)
{
    if (t_depth < maxDepth)
        t_inside[t_depth] = &writer;
    ++t_depth;
}

Writer::Call::~Call()
{
    --t_depth;
    m_writer.m_calls.fetch_sub(1, std::memory_order_release);
    m_writer.m_calls.notify_all();
}

void Writer::WaitForCalls() const
{
    int mine = 0;
    for (unsigned int i = 0; i < std::min(t_depth, maxDepth); ++i)
        mine += t_inside[i] == this ? 1 : 0;
    for (int calls = m_calls.load(std::memory_order_acquire); calls > mine;
         calls = m_calls.load(std::memory_order_acquire))
        m_calls.wait(calls, std::memory_order_acquire);
}

Writer::Guard::Guard(qor::counted_ref<Writer> const& writer) : m_writer(writer)
{
    if (m_writer)
        m_writer->Disable();
}

Writer::Guard::Guard(qor::string<char> const& name) : Guard(FindWriter(name)) {}

Writer::Guard::~Guard()
{
    if (m_writer)
        m_writer->Enable();
}

} // namespace Os::Log
