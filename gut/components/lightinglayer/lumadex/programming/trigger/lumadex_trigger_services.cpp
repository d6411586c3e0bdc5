/*
 * Caches the platform's answer at two levels: a function static holds it for the process, and
 * m_platform holds it for one services object so that ExternalInputAllowed can read it inline.
 * Install and Get share one atomic pointer.
 */
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_services.h"

#include "system/os/osplatform.h"

namespace Lumadex {

std::atomic<TriggerServices const*> TriggerServices::s_installed{nullptr};

bool TriggerServices::ThirdPartyInputsSupported() const
{
    // The product does not change while the program runs.
    static bool const supported = Os::Platform().Are3rdPartyFaderAndEncoderInputsSupported();
    return supported;
}

bool TriggerServices::AskPlatform() const
{
    bool const supported = ThirdPartyInputsSupported();
    m_platform.store(supported ? 1 : 0, std::memory_order_relaxed);
    return supported;
}

bool TriggerServices::HasMidiNote(QString const&) const
{
    return false;
}

TriggerServices const& TriggerServices::Defaults()
{
    static TriggerServices const defaults;
    return defaults;
}

TriggerServices const* TriggerServices::Install(TriggerServices const* services)
{
    // The release order publishes a filled object to the acquire load in Get.
    return s_installed.exchange(services, std::memory_order_acq_rel);
}

} // namespace Lumadex
