// The binding test of the system reader, with the system's own socket calls:
// the socket layer sits above this one.

#include "system/os/osnetworkadaptermonitor.h"

#include "system/os/oserror.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Os {

bool NetworkAdapterMonitor::SystemReader::IsBindable(NetworkAdapter const& adapter)
{
    if (adapter.GetName().empty())
        return false;
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        int const error = errno;
        OS_LOG(NetworkAdapterMonitorLogContext(), Log::Error,
               "Failed to open a socket for the binding test: " << get_err_string(error).c_str());
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(adapter.GetAddress());
    address.sin_port = 0;
    bool const bound = ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
    // An adapter without its address fails this every pass: no louder than Debug.
    if (!bound) {
        int const error = errno;
        OS_LOG(NetworkAdapterMonitorLogContext(), Log::Debug,
               "Adapter " << adapter.GetName().c_str() << " is not bindable: " << get_err_string(error).c_str());
    }
    ::close(fd);
    return bound;
}

} // namespace Os
