#include "zubswr/zubswr_log.h"

namespace ZubSwr {

Os::Log::Context const& ZubSwrLogContext()
{
    static Os::Log::Context const context("ZubSwr", Os::Log::All);
    return context;
}

Os::Log::Context const& ControllerLogContext()
{
    static Os::Log::Context const context("Controller", ZubSwrLogContext(), Os::Log::AllButDebug);
    return context;
}

Os::Log::Context const& LoaderLogContext()
{
    static Os::Log::Context const context("Loader", ZubSwrLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace ZubSwr
