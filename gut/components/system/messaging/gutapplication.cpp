#include "messaging/gutapplication.h"

#include "os/osquit.h"
#include "qorlib/hooks.h"

std::atomic<GutApplication*> GutApplication::M_pGutApplication{nullptr};

GutApplication::GutApplication(wchar_t const* name) : m_name(name)
{
    M_pGutApplication.store(this, std::memory_order_release);
}

GutApplication::~GutApplication()
{
    GutApplication* self = this;
    M_pGutApplication.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

namespace {

bool ApplicationQuitting()
{
    GutApplication* app = GutApplication::Get();
    return app && app->IsQuitting();
}

bool ApplicationName(qor::string<wchar_t>& name)
{
    GutApplication* app = GutApplication::Get();
    if (app)
        name = app->GetName();
    return app != nullptr;
}

// The layers below reach the application through hooks of their own, filled
// when the library loads, before any thread can ask.
struct HookFiller {
    HookFiller()
    {
        Os::QuitRequested = &ApplicationQuitting;
        qor::hooks::application_name = &ApplicationName;
    }
} const hook_filler;

} // namespace
