#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"

#include "system/application/gutapplication.h"
#include "system/comm/store/comm_object_file.h"
#include "system/os/oscriticalsection.h"
#include "system/os/oslock.h"
#include "system/os/ospath.h"
#include "system/xtti/containers.h"

namespace Lumadex {

namespace {

qor::gstring DeskSettingsPath()
{
    return Os::make_path(GutApplication::Get()->GetPersistentDirectory().c_str(), L"desk_settings.%");
}

} // namespace

Comm::ObjectRef<DeskSettings> DeskSettings::Get()
{
    if (!GutApplication::Is())
        return {};
    bool badSkip = false;
    Comm::ObjectRef<DeskSettings> settings(
        Comm::ObjectFile::ReadObject(DeskSettingsPath(), nullptr, false, 0xFFFFFFFF, throw_off, badSkip).get());
    if (!settings)
        settings = new DeskSettings;
    return settings;
}

bool DeskSettings::Set(Comm::ObjectRef<DeskSettings> const& settings)
{
    if (!GutApplication::Is() || !settings)
        return false;
    Os::Key const lock(FileLock());
    return Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(settings.get()), DeskSettingsPath(), nullptr,
                                         false, Comm::ObjectFile::CurrentFileVersion, throw_off, true);
}

Os::CriticalSection& DeskSettings::FileLock()
{
    static Os::CriticalSection lock;
    return lock;
}

} // namespace Lumadex

void desksetttings_LinkControl() {}

using Lumadex::DeskSettings;
using Lumadex::MixerLevels;

xtti::member_map const MixerLevels::member_list = XTTI_MEMBERS(
    MixerLevels, XTTI_MEMBER(waveVolume, 17, 1988), XTTI_MEMBER(cdVolume, 17, 1989),
    XTTI_MEMBER(lineInVolume, 17, 1990), XTTI_MEMBER(lineOutVolume, 17, 1987), XTTI_MEMBER(speakerVolume, 17, 1986),
    XTTI_MEMBER(waveBalance, 17, 2034), XTTI_MEMBER(cdBalance, 17, 2035), XTTI_MEMBER(lineInBalance, 17, 2036),
    XTTI_MEMBER(lineOutBalance, 17, 2037), XTTI_MEMBER(speakerBalance, 17, 2038), XTTI_MEMBER(waveMuted, 18, 2021),
    XTTI_MEMBER(cdMuted, 18, 2022), XTTI_MEMBER(lineInMuted, 18, 2023), XTTI_MEMBER(lineOutMuted, 18, 2020),
    XTTI_MEMBER(speakerMuted, 18, 2019));

xtti::member_map const DeskSettings::member_list = XTTI_MEMBERS(
    DeskSettings, XTTI_MEMBER(consoleLanguage, 302, 971), XTTI_MEMBER(runDHCPServer, 18, 1216),
    XTTI_MEMBER(autoloadEnabled, 18, 1892), XTTI_MEMBER(autoloadPath, 27, 1893), XTTI_MEMBER(autoloadDelay, 22, 1894),
    XTTI_MEMBER(mixerLevels, 985, 2018), XTTI_MEMBER(m_adapterConfigurations, 1108, 2360),
    XTTI_MEMBER(m_dhcpStart, 22, 2361), XTTI_MEMBER(m_dhcpEnd, 22, 2362), XTTI_MEMBER(m_zubNetAdapterName, 27, 2363),
    XTTI_MEMBER(m_midiInName, 27, 2766), XTTI_MEMBER(m_midiOutName, 27, 2767),
    XTTI_MEMBER(m_rigwireAdapterName, 27, 2791), XTTI_BASE(Comm::Object, 54, 972, L"Comm::Object"));

// In the order the library has always made them.
XTTI_CLASS(Lumadex_MixerLevels, MixerLevels, 985, "MixerLevels", MixerLevels::member_list);
XTTI_VECTOR(qor_vectorTAdapterConfigurationT, Lumadex::AdapterConfigurationVec, 1107,
            "qor::vector<AdapterConfiguration>", 1106);
xtti::typedef_reg AdapterConfigurationVec_reg(1108, 1107);
XTTI_CLASS(Lumadex_DeskSettings, DeskSettings, 712, "DeskSettings", DeskSettings::member_list, heap);
