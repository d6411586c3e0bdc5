#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"

#include "system/os/osplatform.h"

#include <atomic>

namespace Lumadex {

namespace {

TriggerServices const defaults;
std::atomic<TriggerServices const*> installed{nullptr};

} // namespace

bool TriggerServices::ThirdPartyInputsSupported() const
{
    // The product does not change while the program runs.
    static bool const supported = Os::Platform().Are3rdPartyFaderAndEncoderInputsSupported();
    return supported;
}

bool TriggerServices::HasMidiNote(QString const&) const
{
    return false;
}

TriggerServices const& TriggerServices::Get()
{
    TriggerServices const* services = installed.load(std::memory_order_acquire);
    return services ? *services : defaults;
}

TriggerServices const* TriggerServices::Install(TriggerServices const* services)
{
    return installed.exchange(services, std::memory_order_acq_rel);
}

} // namespace Lumadex
