#include "system/net/artnet/artnet_adapter.h"

#include "system/os/osdiagnostics.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"

#include <mutex>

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

std::mutex& NameLock()
{
    static std::mutex lock;
    return lock;
}

qor::string<wchar_t>& Name()
{
    static qor::string<wchar_t> name;
    return name;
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

AdapterDiagnostics const adapter_diagnostics;

} // namespace

void Adapter::Set(qor::string<wchar_t> const& name)
{
    std::lock_guard<std::mutex> hold(NameLock());
    Name() = name;
}

Os::NetworkAdapter Adapter::Get()
{
    qor::string<wchar_t> name;
    {
        std::lock_guard<std::mutex> hold(NameLock());
        name = Name();
    }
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
