/*
 * Keeps the name of the one adapter Art-Net uses and builds a fresh Os::NetworkAdapter from it on
 * each request. Set and Get share the name under a mutex. Initialize and the diagnostics entry
 * both go through Get, so they work with the name chosen at that moment.
 */
#include "system/net/artnet/artnet_adapter.h"

#include "system/os/osdiagnostics.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

namespace ArtNet {

Os::Log::Context const& ArtNetLogContext()
{
    static Os::Log::Context context("ArtNet", Os::Log::AllButDebug);
    return context;
}

namespace {

Os::Log::Context const& AdapterLogContext()
{
    static Os::Log::Context context("Adapter", ArtNetLogContext(), Os::Log::AllButDebug);
    return context;
}

// The adapter chosen for the process.
struct Chosen {
    // A leaf.
    qor::checked_mutex lock;
    qor::string<wchar_t> name GUT_GUARDED_BY(lock);
};

Chosen& TheChosen()
{
    // Built on first use, so Set and Get work even while static objects of other units are being
    // constructed.
    static Chosen chosen;
    return chosen;
}

// Publishes the fixture-network adapter under "Rigwire!Adapter".
class AdapterDiagnostics {
public:
    AdapterDiagnostics() : m_func(this, &AdapterDiagnostics::Fill)
    {
        Verify(Os::Diagnostics::Manager::Get().Register(m_func, "Rigwire!Adapter"));
    }

    // No adapter chosen is nothing to report, not a failure: a failure here
    // would mark every collection of the process failed.
    bool Fill(Os::Diagnostics::Tree& tree)
    {
        Os::NetworkAdapter const adapter = Adapter::Get();
        return adapter.GetName().empty() || adapter.GetDiagnostics(tree);
    }

private:
    Os::Diagnostics::Functor<AdapterDiagnostics> m_func;
};

// Its construction at program start does the registration; nothing else refers to it.
AdapterDiagnostics const adapter_diagnostics;

} // namespace

void Adapter::Set(qor::string<wchar_t> const& name)
{
    Chosen& chosen = TheChosen();
    qor::checked_lock const hold(chosen.lock);
    chosen.name = name;
}

Os::NetworkAdapter Adapter::Get()
{
    qor::string<wchar_t> name;
    {
        // The lock covers only the copy of the name. Logging and ReadSettings run after its
        // release, which keeps it a leaf: no other lock is taken under it.
        Chosen& chosen = TheChosen();
        qor::checked_lock const hold(chosen.lock);
        name = chosen.name;
    }
    // Not a failure here: the empty name still goes to ReadSettings, and callers such as
    // Initialize test GetName() to notice it.
    if (name.empty())
        OS_LOG(AdapterLogContext(), Os::Log::Debug, "Art-Net adapter has not been set");
    Os::NetworkAdapter adapter;
    adapter.ReadSettings(name);
    return adapter;
}

bool Adapter::Initialize()
{
    if (!Os::Platform().IsRigwireSupported())
        return true;
    Os::NetworkAdapter adapter = Get();
    if (adapter.GetName().empty()) {
        OS_LOG(AdapterLogContext(), Os::Log::Error, "Adapter initialization failed");
        return false;
    }
    return adapter.Enable(false);
}

} // namespace ArtNet
