#pragma once

#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "lightinglayer/lumadex/show/lumadex_adapter_configuration.h"
#include "system/comm/object/comm_object.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/os/oscriticalsection.h"
#include "system/qorlib/string.h"
#include "system/qorlib/vector.h"
#include "system/xtti/glue.h"

#include <cstdint>

namespace Lumadex {

// The levels of the machine's audio mixer: a volume, a balance and a mute
// flag for each of five sources. The scales are the host program's.
class MixerLevels {
public:
    static constexpr xtti::type_code TypeCode = 985;

    xtti::type_code GetTypeCode_private() const { return TypeCode; }
    bool operator==(MixerLevels const&) const = default;

    std::uint8_t waveVolume = 50;
    std::uint8_t cdVolume = 50;
    std::uint8_t lineInVolume = 50;
    std::uint8_t lineOutVolume = 50;
    std::uint8_t speakerVolume = 50;
    std::uint8_t waveBalance = 50;
    std::uint8_t cdBalance = 50;
    std::uint8_t lineInBalance = 50;
    std::uint8_t lineOutBalance = 50;
    std::uint8_t speakerBalance = 50;
    bool waveMuted = false;
    bool cdMuted = false;
    bool lineInMuted = false;
    bool lineOutMuted = false;
    bool speakerMuted = false;

    static xtti::member_map const member_list;
};

using AdapterConfigurationVec = qor::vector<AdapterConfiguration>;

// The settings of this machine, kept outside every show in one object file
// of the persistent directory. Nothing caches them: each Get reads the file.
class DeskSettings : public Comm::Object {
public:
    static constexpr xtti::type_code TypeCode = 712;

    xtti::type_code GetTypeCode_private() const override { return TypeCode; }

    // The settings from the file, or defaults when it is missing, unreadable
    // or holds another type (no file is made then); empty only without an
    // application object.
    static Comm::ObjectRef<DeskSettings> Get();
    // Writes the settings whole; false without an application object or when
    // the file was not written, the old one then left as it was.
    static bool Set(Comm::ObjectRef<DeskSettings> const& settings);
    // Held by whoever reads, changes and writes back the settings, so that
    // two such changes in this process never lose one another's.
    // Recursive, so that a change read, made and written under it may write
    // through Set, which takes it too; taken before the file's object
    // stream's own locks.
    static Os::CriticalSection& FileLock();

    ConsoleLanguage consoleLanguage = ConsoleLanguage_English;
    bool runDHCPServer = false;
    bool autoloadEnabled = false;
    qor::gstring autoloadPath;
    std::uint32_t autoloadDelay = 5;
    MixerLevels mixerLevels;
    AdapterConfigurationVec m_adapterConfigurations;
    std::uint32_t m_dhcpStart = 0;
    std::uint32_t m_dhcpEnd = 0;
    qor::gstring m_zubNetAdapterName;
    qor::gstring m_midiInName;
    qor::gstring m_midiOutName;
    qor::gstring m_rigwireAdapterName;

    static xtti::member_map const member_list;
};

} // namespace Lumadex

// The node program calls it so that the linker keeps the desk settings'
// registrations.
void desksetttings_LinkControl();

XTTI_DECLARE(Lumadex::MixerLevels);
XTTI_DECLARE(Lumadex::AdapterConfigurationVec);
XTTI_DECLARE(Lumadex::DeskSettings);
