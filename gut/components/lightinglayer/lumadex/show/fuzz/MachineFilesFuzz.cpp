// The files a machine keeps outside every show, in the plain binary forms
// their objects take inside the object files: the saved network disks, the
// desk settings and the chat history the show holds. The first byte picks
// the type, the rest is its form; whatever reads whole writes back a form
// that reads whole as the same bytes. The password of every disk that reads
// deciphers to at most the block's characters, whatever its stored bytes.

#include "lightinglayer/lumadex/network/lumadex_chat_history.h"
#include "lightinglayer/lumadex/network/lumadex_network_disks.h"
#include "lightinglayer/lumadex/show/lumadex_desk_settings.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using testsupport::fuzz::Check;

xtti::type_code const machineCodes[] = {SavedNetworkDisks::TypeCode, Lumadex::DeskSettings::TypeCode,
                                        Lumadex::ChatHistory::TypeCode};
testsupport::fuzz::PlainForms const forms(machineCodes);

void CheckPasswords(std::uint8_t const* data, std::size_t size)
{
    SavedNetworkDisks disks;
    xtti::type_reg const& reg = xtti::TypeReg(SavedNetworkDisks::TypeCode);
    if (!testsupport::fuzz::PlainForms::ReadWhole(reg, {data, data + size}, &disks))
        return;
    for (NetworkDiskRecord const& record : disks.m_savedDisks)
        Check(record.GetPassword().size() <= NetworkDiskRecord::MaxPasswordLength, "a password beyond the block");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    if (size >= 1 && data[0] == 0)
        CheckPasswords(data + 1, size - 1);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    SavedNetworkDisks disks;
    Os::NetworkDisk disk(L"server", L"share");
    disk.SetUserName(L"user");
    disk.SetPassword(L"password");
    disk.SetSavePassword(true);
    disks.m_savedDisks.push_back(NetworkDiskRecord(disk, true));
    disks.m_savedDisks.push_back(NetworkDiskRecord(Os::NetworkDisk(L"other", L"share"), false));
    forms.AddSeed(seeds, "networkdisks", disks);
    forms.AddSeed(seeds, "networkdisks-empty", SavedNetworkDisks());

    Lumadex::DeskSettings settings;
    settings.autoloadPath = L"/shows/last";
    settings.m_zubNetAdapterName = L"eth0";
    settings.m_adapterConfigurations.push_back(Lumadex::AdapterConfiguration(
        L"10.0.0.1", L"255.0.0.0", L"10.0.0.254", L"10.0.0.253", false, true, L"eth0", L"label"));
    forms.AddSeed(seeds, "desksettings", settings);

    Lumadex::ChatHistory chat;
    chat.Append(L"hello");
    chat.Append(L"");
    forms.AddSeed(seeds, "chathistory", chat);
}
