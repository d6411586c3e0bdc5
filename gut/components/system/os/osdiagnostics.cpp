#include "system/os/osdiagnostics.h"

#include "system/os/oslock.h"
#include "system/os/osmemorydiagnostics.h"
#include "system/os/osprocessdiagnostics.h"
#include "system/os/ossensordiagnostics.h"

namespace Os::Diagnostics {

Func::~Func()
{
    Unregister();
}

void Func::Unregister()
{
    if (m_manager)
        m_manager->Unregister(*this);
}

Manager& Manager::Get()
{
    static Manager manager;
    return manager;
}

Manager::~Manager()
{
    Key key(m_lock);
    for (auto& entry : m_funcs)
        entry.first->m_manager = nullptr;
    m_funcs.clear();
}

bool Manager::Register(Func& func, qor::string<char> const& path)
{
    Key key(m_lock);
    if (func.m_manager)
        return false;
    m_funcs.emplace(&func, path);
    func.m_manager = this;
    return true;
}

bool Manager::Unregister(Func& func)
{
    Key key(m_lock);
    if (m_funcs.erase(&func) == 0)
        return false;
    func.m_manager = nullptr;
    return true;
}

bool Manager::GetDiagnostics(Tree& tree)
{
    Key key(m_lock);
    bool result = true;
    // A provider may unregister itself or others while it answers (the lock
    // is recursive): the walk goes on after the provider it called, found by
    // its key, which stays comparable when the entry is gone.
    for (auto entry = m_funcs.begin(); entry != m_funcs.end();) {
        Func* const func = entry->first;
        qor::string<char> const path = entry->second;
        Tree answer;
        if ((*func)(answer))
            tree[path].swap(answer);
        else
            result = false;
        entry = m_funcs.upper_bound(func);
    }
    return result;
}

} // namespace Os::Diagnostics

namespace {

// The layer's own providers, live from load to exit; registered in this order.
Os::ProcessDiagnostics s_processDiagnostics;
Os::SensorDiagnostics s_sensorDiagnostics;
Os::MemoryDiagnostics s_memoryDiagnostics;

} // namespace
