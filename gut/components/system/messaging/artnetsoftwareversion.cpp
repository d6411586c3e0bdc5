// Art-Net replies carry the application's build number; the Art-Net layer
// sits below the application object and takes the version through a hook.
#include "messaging/gutapplication.h"
#include "net/artnet/ArtNetPacket.h"

namespace {

software_id CurrentSoftwareVersion()
{
    GutApplication const* application = GutApplication::Get();
    return application ? application->GetSoftwareVersion() : GutApplication::SoftwareVersion;
}

[[maybe_unused]] bool const installed = (ArtNet::SetSoftwareVersionSource(&CurrentSoftwareVersion), true);

} // namespace
