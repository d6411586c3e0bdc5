#include "programs/rx5k/services/EngineServices.h"

#include "programs/rx5k/settings/NodeSettings.h"

EngineServices& GetEngineServices()
{
    static EngineServices services;
    return services;
}

bool IsArtNetOutputRunning()
{
    EngineServices const& services = GetEngineServices();
    return services.artNetRunning && services.artNetRunning();
}

bool IsAcnOutputRunning()
{
    EngineServices const& services = GetEngineServices();
    return services.acnRunning && services.acnRunning();
}

bool InitializeTimecode()
{
    EngineServices const& services = GetEngineServices();
    return !services.timecodeInitialize || services.timecodeInitialize();
}

void FinalizeTimecode()
{
    if (EngineServices const& services = GetEngineServices(); services.timecodeFinalize)
        services.timecodeFinalize();
}

void ProcessMscCommand(unsigned int command, Lumadex::ShowItemId item, decimal value)
{
    EngineServices const& services = GetEngineServices();
    if (services.processMscCommand) {
        services.processMscCommand(command, item, value);
        return;
    }
    OS_LOG(NodeAppLogContext(), Os::Log::Warning,
           "MIDI Show Control command " << command << " not handled: no show-control service");
}
