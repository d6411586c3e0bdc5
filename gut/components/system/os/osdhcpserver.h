#pragma once

#include "system/os/oslog.h"
#include "system/os/osnetworkadapter.h"
#include "system/qorlib/string.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Os {

// The settings of the system's ISC DHCP server: subnet, netmask, router,
// lease range, service mode and PXE boot classes. They are handed to the
// configuration program `change_dhcpd_config`, which writes
// "/etc/dhcp/dhcpd.conf" with one "# key value" settings line per member,
// and read back from that file. The server is started, stopped and probed
// through its init script and the process table; starting does not persist,
// and persisting does not start.
class DhcpServer {
public:
    // A boot class: the devices whose hardware address starts with the
    // mask's bytes. The two values are passed through to the configuration
    // program.
    struct PxeClass {
        std::wstring name;
        NetworkAdapter::HardwareAddressMask mask;
        std::wstring value1;
        std::wstring value2;

        bool operator==(PxeClass const&) const = default;
    };
    // Names are the key: of two classes of one name the set keeps the first.
    struct ByName {
        bool operator()(PxeClass const& a, PxeClass const& b) const { return a.name < b.name; }
    };
    using PxeClassSet = std::set<PxeClass, ByName>;

    // Addresses in host byte order.
    std::uint32_t m_subnet = 0;
    std::uint32_t m_netmask = 0;
    std::uint32_t m_gateway = 0;
    std::uint32_t m_rangeStart = 0;
    std::uint32_t m_rangeEnd = 0;
    // 0 keeps the service off; 1 and 2 are the program's two ways to serve.
    std::int32_t m_mode = 0;
    bool m_pxeEnabled = false;
    PxeClassSet m_pxeClasses;

    bool SupportsPXEOnly() const { return false; }
    // Whether a process of the server's executable, "dhcpd", runs.
    bool IsServerRunning() const;

    // Runs the configuration program with ScriptArguments and waits for it;
    // true when it exited with status 0. A class that CheckClass refuses
    // fails it before anything runs.
    bool PersistSettings() const;
    // Reads the settings back from "/etc/dhcp/dhcpd.conf" (ReadSettings);
    // false, with nothing changed, when the file cannot be read.
    bool LoadSettings();
    // The reading rules on a file's text: "# key value" settings lines set
    // their member wherever they stand; of the statements only the first
    // "subnet ... netmask ..." and the first "range" count, and only for
    // members no settings line set before them. Members the text does not
    // name keep their values.
    void ReadSettings(std::string_view text);

    // The nine arguments of the configuration program: subnet, netmask,
    // gateway, range start and end in dotted form, "0", the mode number, the
    // class list and "1" or "0" for the PXE switch.
    std::vector<qor::string<char>> ScriptArguments() const;

    // (Re)starts or stops the server with its init script: with `wait` true
    // when the script exited with status 0, else on a detached thread
    // ("DhcpServerStart", "DhcpServerStop") and true once that started.
    static bool StartServer(bool wait);
    static bool StopServer(bool wait);

    // The mode as the file and the program number it: 0 is 0, 1 is 2 and 2
    // is 1; any other mode is 0, and any other number reads as mode 0.
    static int ModeNumber(std::int32_t mode);
    static std::int32_t ModeFromNumber(unsigned long number);

    // The class list of the program's eighth argument and the "pxeclasses"
    // line: the classes in order, joined by ";", each as its name, the
    // mask's bytes in two lower-case hexadecimal digits joined by ":", and
    // the two values, joined by ",".
    static std::string PxeClassList(PxeClassSet const& classes);
    // Reads a class list into the emptied set. Empty parts and fields are
    // dropped before fields are counted; a mask part that is no hexadecimal
    // number is the byte 0; a class without mask parts gets six zero bytes.
    static void ReadPxeClassList(std::string_view list, PxeClassSet& classes);
    // Whether a class can travel in the list and the file and read back as
    // it is: a name; a mask of 1 to 6 bytes; no second value without a
    // first; no character that the list, the settings line or the server's
    // configuration would take for a separator (blanks, control characters,
    // ";", ",", "#", "{", "}", quotes, "\"), and only characters that narrow
    // to one byte and widen back (ASCII, and the bytes 0x80 to 0xFF as a
    // file's text widens them). On refusal `why` tells the reason.
    static bool CheckClass(PxeClass const& pxeClass, std::string& why);
};

// "DhcpServer" under the layer's context.
Log::Context const& DhcpServerLogContext();

} // namespace Os
