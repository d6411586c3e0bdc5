// change_dhcpd_config: writes the DHCP server's configuration from the
// settings on its command line (see dhcpdconfig.h). Exit status 0 when the
// file was replaced, 2 for arguments it refuses, 1 when the file could not
// be written; the file is replaced whole or not at all.

#include "programs/change_dhcpd_config/dhcpdconfig.h"

#include "system/os/osrootprefix.h"
#include "system/os/ostextfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv + 1, argv + argc);
    DhcpdConfig::Request request;
    std::string error;
    if (!DhcpdConfig::ReadArguments(arguments, request, error)) {
        std::fprintf(stderr, "change_dhcpd_config: %s\n", error.c_str());
        return 2;
    }
    Os::SetRootPrefix(request.root.c_str());
    std::string const path = Os::SystemPath("/etc/dhcp/dhcpd.conf");
    Os::FileReplacement file(path.c_str());
    if (!file.Write(DhcpdConfig::ConfigurationText(request.settings)) || !file.Commit()) {
        std::fprintf(stderr, "change_dhcpd_config: cannot write %s: %s\n", path.c_str(), std::strerror(file.Error()));
        return 1;
    }
    return 0;
}
