/*
 * Brings the model and the protocol manager up and down, in an order where the manager runs only
 * while the fixture groups exist. The manager comes from one process-wide pointer, which has to be
 * set before ServiceStart runs. Without it the store and groups still start, and only a warning is
 * logged.
 */
#include "gearbox/protocol/gearbox_service.h"

#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/gearbox.h"
#include "gearbox/model/gearbox_log.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/protocol/protocol_manager.h"

#include <atomic>

namespace GearBox {

namespace {

// Not owned: replacing or clearing it neither stops nor deletes the manager. Release on store and
// acquire on load let a thread that reads the pointer also see the manager as it was when set.
std::atomic<ProtocolManager*> s_processManager{nullptr};

} // namespace

ProtocolManager* ProtocolManager::Process()
{
    return s_processManager.load(std::memory_order_acquire);
}

void ProtocolManager::SetProcess(ProtocolManager* manager)
{
    s_processManager.store(manager, std::memory_order_release);
}

Os::Log::Context const& ServiceLogContext()
{
    static Os::Log::Context const context("Service", GearBoxLogContext(), Os::Log::AllButDebug);
    return context;
}

void ServiceStart(qor::cstring const& id)
{
    OS_LOG(ServiceLogContext(), Os::Log::Information, "Initializing GearBox");
    Initialize();
    Fixture::Initialize(false);
    CitpFixture::Initialize();
    KestrineFixture::Initialize();
    if (ProtocolManager* const manager = ProtocolManager::Process()) {
        // The id goes in before the start, so the manager already has it when it starts.
        manager->UpdateId(id);
        manager->Start();
    } else {
        OS_LOG(ServiceLogContext(), Os::Log::Warning, "No protocol manager: the media-server adapters stay off");
    }
}

void ServiceStop()
{
    OS_LOG(ServiceLogContext(), Os::Log::Information, "Halting GearBox");
    if (ProtocolManager* const manager = ProtocolManager::Process())
        manager->Stop();
    Fixture::Uninitialize();
    CitpFixture::Uninitialize();
    KestrineFixture::Uninitialize();
    Finalize();
}

} // namespace GearBox
