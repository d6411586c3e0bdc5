#include "messaging/gutapplication.h"

#include "qorlib/exception.h"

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

namespace Os {

void CheckQuit()
{
    GutApplication* app = GutApplication::Get();
    if (app && app->IsQuitting())
        throw qor::quit_now();
}

} // namespace Os
