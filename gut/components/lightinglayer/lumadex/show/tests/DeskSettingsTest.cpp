/*
 * Checks how the desk settings are described, filled in and kept on disk. The record tests compare
 * the member tables and build adapter entries from made-up network adapters. The fixture tests go
 * through DeskSettings::Get and Set under a test application: Get reads the persistent file into a
 * new object or falls back to defaults, and Set writes it. The last test stands outside the
 * fixture because it needs a process with no application.
 */
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"

#include "system/comm/store/comm_object_file.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/PersistentFile.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/TempDir.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lumadex::AdapterConfiguration;
using Lumadex::DeskSettings;
using Lumadex::MixerLevels;

// One row of a type's member table. The name is copied into a string so that rows compare by text
// and not by pointer, and the defaulted comparison lets whole tables be compared, order included.
struct Member {
    std::wstring name;
    unsigned int type;
    unsigned int data;
    bool operator==(Member const&) const = default;
};

std::vector<Member> MembersOf(xtti::type_code code)
{
    std::vector<Member> members;
    // The table is reached through a pointer, so the code must belong to a type that has members.
    // A member without a name gives an empty string.
    for (xtti::member const& m : *xtti::TypeReg(code).members)
        members.push_back({m.name ? m.name : L"", m.type, m.data});
    return members;
}

TEST(DeskSettingsRecordsTest, TheRecordsAreStoredWithTheirCodesInOrder)
{
    // The data codes do not rise with the position: lineOutVolume stands fourth with 1987, after
    // lineInVolume with 1990. Both the order and the codes are therefore spelled out, and sorting
    // or renumbering the members fails here.
    EXPECT_EQ(MembersOf(MixerLevels::TypeCode), (std::vector<Member>{{L"waveVolume", 17, 1988},
                                                                     {L"cdVolume", 17, 1989},
                                                                     {L"lineInVolume", 17, 1990},
                                                                     {L"lineOutVolume", 17, 1987},
                                                                     {L"speakerVolume", 17, 1986},
                                                                     {L"waveBalance", 17, 2034},
                                                                     {L"cdBalance", 17, 2035},
                                                                     {L"lineInBalance", 17, 2036},
                                                                     {L"lineOutBalance", 17, 2037},
                                                                     {L"speakerBalance", 17, 2038},
                                                                     {L"waveMuted", 18, 2021},
                                                                     {L"cdMuted", 18, 2022},
                                                                     {L"lineInMuted", 18, 2023},
                                                                     {L"lineOutMuted", 18, 2020},
                                                                     {L"speakerMuted", 18, 2019}}));
    // Seven rows, while the constructor used further down takes eight values. The last of these,
    // the display label, has no row and so is not stored.
    EXPECT_EQ(MembersOf(AdapterConfiguration::TypeCode), (std::vector<Member>{{L"m_dhcpClientEnabled", 18, 2353},
                                                                              {L"m_customIpEnabled", 18, 2354},
                                                                              {L"m_ipAddress", 27, 2355},
                                                                              {L"m_netmaskAddress", 27, 2356},
                                                                              {L"m_gatewayAddress", 27, 2357},
                                                                              {L"m_dnsAddress", 27, 2358},
                                                                              {L"m_adapterName", 27, 2359}}));
    // The type column refers to other tables: 985 is MixerLevels, and 1108 is the list of adapter
    // configurations. The base class comes last, as a row of its own.
    EXPECT_EQ(MembersOf(DeskSettings::TypeCode), (std::vector<Member>{{L"consoleLanguage", 302, 971},
                                                                      {L"runDHCPServer", 18, 1216},
                                                                      {L"autoloadEnabled", 18, 1892},
                                                                      {L"autoloadPath", 27, 1893},
                                                                      {L"autoloadDelay", 22, 1894},
                                                                      {L"mixerLevels", 985, 2018},
                                                                      {L"m_adapterConfigurations", 1108, 2360},
                                                                      {L"m_dhcpStart", 22, 2361},
                                                                      {L"m_dhcpEnd", 22, 2362},
                                                                      {L"m_zubNetAdapterName", 27, 2363},
                                                                      {L"m_midiInName", 27, 2766},
                                                                      {L"m_midiOutName", 27, 2767},
                                                                      {L"m_rigwireAdapterName", 27, 2791},
                                                                      {L"Comm::Object", 54, 972}}));
    EXPECT_STREQ(xtti::TypeReg(1107).name, "qor::vector<AdapterConfiguration>");
    // Compared by address: the two codes lead to the same registry entry, not to two equal ones.
    EXPECT_EQ(&xtti::TypeReg(1108), &xtti::TypeReg(1107));
    EXPECT_STREQ(xtti::TypeReg(712).name, "DeskSettings");
    EXPECT_STREQ(xtti::TypeReg(985).name, "MixerLevels");
}

TEST(DeskSettingsRecordsTest, ALiveAdapterGivesItsDottedAddressesAndFlags)
{
    struct Case {
        char const* what;
        std::uint32_t address;
        Os::NetworkAdapter::Origin origin;
        bool dhcp;
        bool custom;
        wchar_t const* dotted;
    } const cases[] = {
        {"the built-in address", 0xAC1F0001, Os::NetworkAdapter::Origin::Static, false, false, L"172.31.0.1"},
        {"its neighbour", 0xAC1F0002, Os::NetworkAdapter::Origin::Static, false, true, L"172.31.0.2"},
        {"unset", 0, Os::NetworkAdapter::Origin::Dhcp, true, true, L"0.0.0.0"},
        {"the same digits reversed", 0x01001FAC, Os::NetworkAdapter::Origin::Unknown, false, true, L"1.0.31.172"},
    };
    for (Case const& c : cases) {
        Os::NetworkAdapter::Config config;
        config.name = L"eth1";
        config.description = L"Second port";
        config.address = c.address;
        config.netmask = 0xFFFF0000;
        config.gateway = 0xAC1FFFFE;
        config.dns = 0x08080808;
        config.origin = c.origin;
        AdapterConfiguration const made{Os::NetworkAdapter(config)};
        EXPECT_EQ(made, AdapterConfiguration(c.dotted, L"255.255.0.0", L"172.31.255.254", L"8.8.8.8", c.dhcp, c.custom,
                                             L"eth1", L"Second port"))
            << c.what;
    }
}

class DeskSettingsTest : public ::testing::Test {
protected:
    // Stored and File resolve the same pattern, one to the name handed to the object store and the
    // other to the path on disk, so both must change together.
    static qor::gstring Stored() { return testsupport::PersistentName(L"desk_settings.%"); }
    static std::string File() { return testsupport::PersistentFile(L"desk_settings.%"); }
    static bool Exists() { return testsupport::PathExists(File()); }

    // Get and Set need a running application; without one they do nothing, as the last test shows.
    testsupport::TestApplication m_application{L"desk"};
};

TEST_F(DeskSettingsTest, NoFileGivesTheDefaultsAndLeavesNone)
{
    Comm::ObjectRef<DeskSettings> const settings = DeskSettings::Get();
    ASSERT_TRUE(settings);
    DeskSettings const& s = *settings;
    EXPECT_EQ(s.consoleLanguage, Lumadex::ConsoleLanguage_English);
    EXPECT_FALSE(s.runDHCPServer);
    EXPECT_FALSE(s.autoloadEnabled);
    EXPECT_EQ(s.autoloadPath, L"");
    EXPECT_EQ(s.autoloadDelay, 5u);
    EXPECT_EQ(s.mixerLevels, MixerLevels());
    // The comparison above would hold for whatever a new MixerLevels contains, so the value 50 is
    // checked level by level.
    for (std::uint8_t level :
         {s.mixerLevels.waveVolume, s.mixerLevels.cdVolume, s.mixerLevels.lineInVolume, s.mixerLevels.lineOutVolume,
          s.mixerLevels.speakerVolume, s.mixerLevels.waveBalance, s.mixerLevels.cdBalance, s.mixerLevels.lineInBalance,
          s.mixerLevels.lineOutBalance, s.mixerLevels.speakerBalance})
        EXPECT_EQ(level, 50);
    for (bool muted : {s.mixerLevels.waveMuted, s.mixerLevels.cdMuted, s.mixerLevels.lineInMuted,
                       s.mixerLevels.lineOutMuted, s.mixerLevels.speakerMuted})
        EXPECT_FALSE(muted);
    EXPECT_TRUE(s.m_adapterConfigurations.empty());
    EXPECT_EQ(s.m_dhcpStart, 0u);
    EXPECT_EQ(s.m_dhcpEnd, 0u);
    for (qor::gstring const* name :
         {&s.m_zubNetAdapterName, &s.m_midiInName, &s.m_midiOutName, &s.m_rigwireAdapterName})
        EXPECT_EQ(*name, L"");
    // Reading the defaults must not write them out.
    EXPECT_FALSE(Exists());
}

TEST_F(DeskSettingsTest, AFileOfAnotherTypeGivesTheDefaults)
{
    // The file is a valid one, but it holds a plain Comm::Object. Get must notice the type and
    // still return usable defaults, not null.
    ASSERT_TRUE(Comm::ObjectFile::WriteObject(Comm::ObjectRef<Comm::Object>(new Comm::Object), Stored(), nullptr, false,
                                              Comm::ObjectFile::CurrentFileVersion, throw_on, true));
    Comm::ObjectRef<DeskSettings> const settings = DeskSettings::Get();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->autoloadDelay, 5u);
    EXPECT_EQ(settings->mixerLevels, MixerLevels());
}

TEST_F(DeskSettingsTest, EveryMemberReadsBackAsSetAndEachGetReadsTheFileAfresh)
{
    Comm::ObjectRef<DeskSettings> settings = DeskSettings::Get();
    settings->consoleLanguage = Lumadex::ConsoleLanguage_French;
    settings->runDHCPServer = true;
    settings->autoloadEnabled = true;
    settings->autoloadPath = L"/shows/\u00e9t\u00e9";
    // Above 2147483647, the largest signed 32-bit value, so the delay survives only if it is
    // stored and read as unsigned.
    settings->autoloadDelay = 4000000000u;
    MixerLevels& m = settings->mixerLevels;
    // m refers into the settings, so this fills the object about to be saved. The levels all
    // differ, which exposes two swapped members, and 255 is the top of their 8-bit range.
    m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255, true, false, true, false, true};
    settings->m_adapterConfigurations.push_back(
        AdapterConfiguration(L"10.0.0.1", L"255.0.0.0", L"10.0.0.254", L"10.0.0.253", false, true, L"eth0", L"Port"));
    // An entry left at its defaults follows a filled one, to show that it keeps its place and is
    // not dropped.
    settings->m_adapterConfigurations.push_back(AdapterConfiguration());
    settings->m_dhcpStart = 0x0A000064;
    settings->m_dhcpEnd = 0x0A0000C8;
    settings->m_zubNetAdapterName = L"eth0";
    settings->m_midiInName = L"in port";
    settings->m_midiOutName = L"out port";
    settings->m_rigwireAdapterName = L"eth1";
    ASSERT_TRUE(DeskSettings::Set(settings));

    Comm::ObjectRef<DeskSettings> const back = DeskSettings::Get();
    ASSERT_TRUE(back);
    // A different object from the one saved, so the values compared below came from the file.
    EXPECT_NE(back.get(), settings.get());
    DeskSettings const& b = *back;
    EXPECT_EQ(b.consoleLanguage, Lumadex::ConsoleLanguage_French);
    EXPECT_TRUE(b.runDHCPServer);
    EXPECT_TRUE(b.autoloadEnabled);
    EXPECT_EQ(b.autoloadPath, settings->autoloadPath);
    EXPECT_EQ(b.autoloadDelay, 4000000000u);
    EXPECT_EQ(b.mixerLevels, m);
    // The display labels are not stored.
    ASSERT_EQ(b.m_adapterConfigurations.size(), 2u);
    // The label "Port" given above comes back empty.
    EXPECT_EQ(b.m_adapterConfigurations[0],
              AdapterConfiguration(L"10.0.0.1", L"255.0.0.0", L"10.0.0.254", L"10.0.0.253", false, true, L"eth0", L""));
    EXPECT_EQ(b.m_adapterConfigurations[1], AdapterConfiguration());
    EXPECT_EQ(b.m_dhcpStart, 0x0A000064u);
    EXPECT_EQ(b.m_dhcpEnd, 0x0A0000C8u);
    EXPECT_EQ(b.m_zubNetAdapterName, L"eth0");
    EXPECT_EQ(b.m_midiInName, L"in port");
    EXPECT_EQ(b.m_midiOutName, L"out port");
    EXPECT_EQ(b.m_rigwireAdapterName, L"eth1");

    // A change written elsewhere is what the next Get gives.
    Comm::ObjectRef<DeskSettings> other = DeskSettings::Get();
    other->m_midiInName = L"changed";
    ASSERT_TRUE(DeskSettings::Set(other));
    EXPECT_EQ(DeskSettings::Get()->m_midiInName, L"changed");
    // The object fetched earlier is a copy of its own and does not follow the file.
    EXPECT_EQ(back->m_midiInName, L"in port");
}

TEST_F(DeskSettingsTest, AFailedWriteIsReportedAndTheOldFileStays)
{
    Comm::ObjectRef<DeskSettings> settings = DeskSettings::Get();
    settings->m_midiInName = L"kept";
    ASSERT_TRUE(DeskSettings::Set(settings));
    std::string const before = testsupport::TempDir::ReadFile(File());
    // The function's result comes back as a number, so 0 means that Set returned false.
    EXPECT_EQ(testsupport::RunWithFileSizeLimit([] {
                  Comm::ObjectRef<DeskSettings> changed = DeskSettings::Get();
                  // The long name makes the new file much larger than the old one, so that the
                  // write runs into the size limit.
                  changed->m_midiInName = std::wstring(200, L'x');
                  return DeskSettings::Set(changed);
              }),
              0);
    // Byte for byte the same: a failed write may neither truncate nor partly replace the stored
    // settings.
    EXPECT_EQ(testsupport::TempDir::ReadFile(File()), before);
}

TEST(DeskSettingsWithoutApplicationTest, NothingIsReadOrWritten)
{
    // Guards the two checks below, which would prove nothing if an application were present.
    ASSERT_FALSE(GutApplication::Is());
    EXPECT_FALSE(DeskSettings::Get());
    EXPECT_FALSE(DeskSettings::Set(Comm::ObjectRef<DeskSettings>(new DeskSettings)));
}

} // namespace
