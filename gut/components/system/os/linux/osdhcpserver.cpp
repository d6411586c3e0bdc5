#include "system/os/osdhcpserver.h"

#include "system/os/osaddresstext.h"
#include "system/os/osprocesstable.h"
#include "system/os/osprogramrunner.h"
#include "system/os/osrootprefix.h"
#include "system/os/ostextfile.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Os {

Log::Context const& DhcpServerLogContext()
{
    static Log::Context context("DhcpServer", OsLogContext(), Log::AllButDebug);
    return context;
}

namespace {

constexpr char const* settings_file = "/etc/dhcp/dhcpd.conf";
constexpr std::size_t mask_bytes = 6;

// The words of a text between any of the separators; empty words dropped.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> words;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t const start = text.find_first_not_of(separators, position);
        if (start == std::string_view::npos)
            break;
        std::size_t const end = std::min(text.find_first_of(separators, start), text.size());
        words.push_back(text.substr(start, end - start));
        position = end;
    }
    return words;
}

// The leading decimal digits; none give 0, too many the largest number.
unsigned long LeadingNumber(std::string_view text)
{
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        unsigned long const digit = static_cast<unsigned long>(c - '0');
        value = value > (~0ul - digit) / 10 ? ~0ul : value * 10 + digit;
    }
    return value;
}

std::uint32_t Address(std::string_view text)
{
    return AddressFromText(std::string(text).c_str());
}

std::wstring Widen(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(qor::to_wide(c));
    return wide;
}

void AppendNarrow(std::string& out, std::wstring const& text)
{
    for (wchar_t c : text)
        out.push_back(qor::to_narrow(c));
}

bool CheckText(std::wstring const& text, char const* what, std::string& why)
{
    static constexpr std::wstring_view separators = L" ;,#{}\"'\\";
    for (wchar_t c : text) {
        auto const value = static_cast<std::int32_t>(c);
        if (value < -128 || value > 126 || (value >= 0 && value < 0x20) ||
            separators.find(c) != std::wstring_view::npos) {
            why = std::string(what) + " holds a character that cannot be stored";
            return false;
        }
    }
    return true;
}

bool RunInitScript(char const* action)
{
    int code = -1;
    return ProgramRunner::Run("isc-dhcp-server", {action}, code) && code == 0;
}

} // namespace

bool DhcpServer::IsServerRunning() const
{
    return !ProcessTable::Find("dhcpd").empty();
}

int DhcpServer::ModeNumber(std::int32_t mode)
{
    switch (mode) {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 0;
    }
}

std::int32_t DhcpServer::ModeFromNumber(unsigned long number)
{
    switch (number) {
    case 2:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

std::string DhcpServer::PxeClassList(PxeClassSet const& classes)
{
    std::string list;
    for (PxeClass const& pxeClass : classes) {
        if (!list.empty())
            list += ';';
        AppendNarrow(list, pxeClass.name);
        list += ',';
        std::size_t const length = std::min<std::size_t>(pxeClass.mask.length, mask_bytes);
        for (std::size_t i = 0; i < length; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", pxeClass.mask.bytes[i]);
            if (i > 0)
                list += ':';
            list += byte;
        }
        list += ',';
        AppendNarrow(list, pxeClass.value1);
        list += ',';
        AppendNarrow(list, pxeClass.value2);
    }
    return list;
}

void DhcpServer::ReadPxeClassList(std::string_view list, PxeClassSet& classes)
{
    classes.clear();
    for (std::string_view const part : Split(list, ";")) {
        std::vector<std::string_view> const fields = Split(part, ",");
        if (fields.empty())
            continue;
        PxeClass pxeClass;
        pxeClass.name = Widen(fields[0]);
        std::vector<std::string_view> const bytes =
            fields.size() > 1 ? Split(fields[1], ":") : std::vector<std::string_view>();
        if (bytes.empty()) {
            pxeClass.mask.length = mask_bytes;
        } else {
            for (std::size_t i = 0; i < bytes.size() && i < mask_bytes; ++i)
                pxeClass.mask.bytes[i] =
                    static_cast<std::uint8_t>(std::strtoul(std::string(bytes[i]).c_str(), nullptr, 16) & 0xFF);
            pxeClass.mask.length = static_cast<std::uint32_t>(std::min(bytes.size(), mask_bytes));
        }
        if (fields.size() > 2)
            pxeClass.value1 = Widen(fields[2]);
        if (fields.size() > 3)
            pxeClass.value2 = Widen(fields[3]);
        classes.insert(std::move(pxeClass));
    }
}

bool DhcpServer::CheckClass(PxeClass const& pxeClass, std::string& why)
{
    if (pxeClass.name.empty()) {
        why = "a PXE class has no name";
        return false;
    }
    if (pxeClass.mask.length < 1 || pxeClass.mask.length > mask_bytes) {
        why = "a PXE class's mask must hold 1 to 6 bytes";
        return false;
    }
    if (pxeClass.value1.empty() && !pxeClass.value2.empty()) {
        why = "a PXE class has a second value without a first";
        return false;
    }
    return CheckText(pxeClass.name, "a PXE class name", why) && CheckText(pxeClass.value1, "a PXE class value", why) &&
           CheckText(pxeClass.value2, "a PXE class value", why);
}

std::vector<qor::string<char>> DhcpServer::ScriptArguments() const
{
    return {AddressText(m_subnet),
            AddressText(m_netmask),
            AddressText(m_gateway),
            AddressText(m_rangeStart),
            AddressText(m_rangeEnd),
            "0",
            std::to_string(ModeNumber(m_mode)),
            PxeClassList(m_pxeClasses),
            m_pxeEnabled ? "1" : "0"};
}

bool DhcpServer::PersistSettings() const
{
    for (PxeClass const& pxeClass : m_pxeClasses) {
        std::string why;
        if (!CheckClass(pxeClass, why)) {
            OS_LOG(DhcpServerLogContext(), Log::Error, "Settings refused: " << why.c_str());
            return false;
        }
    }
    int code = -1;
    if (ProgramRunner::Run("change_dhcpd_config", ScriptArguments(), code) && code == 0)
        return true;
    OS_LOG(DhcpServerLogContext(), Log::Error, "change_dhcpd_config failed with status " << code);
    return false;
}

bool DhcpServer::LoadSettings()
{
    std::string text;
    if (!file_read_all(SystemPath(settings_file).c_str(), text))
        return false;
    ReadSettings(text);
    return true;
}

void DhcpServer::ReadSettings(std::string_view text)
{
    bool subnetRead = false;
    bool netmaskRead = false;
    bool rangeStartRead = false;
    bool rangeEndRead = false;
    for (std::string_view const line : Split(text, "\n")) {
        if (line.front() == '#') {
            std::vector<std::string_view> const words = Split(line, "# ");
            if (words.empty())
                continue;
            std::string_view const key = words[0];
            std::string_view const value = words.size() > 1 ? words[1] : std::string_view();
            if (key == "dhcpenable") {
                m_mode = ModeFromNumber(LeadingNumber(value));
            } else if (key == "subnet") {
                m_subnet = Address(value);
                subnetRead = true;
            } else if (key == "netmask") {
                m_netmask = Address(value);
                netmaskRead = true;
            } else if (key == "gateway") {
                m_gateway = Address(value);
            } else if (key == "rangestart") {
                m_rangeStart = Address(value);
                rangeStartRead = true;
            } else if (key == "rangeend") {
                m_rangeEnd = Address(value);
                rangeEndRead = true;
            } else if (key == "pxeenable") {
                m_pxeEnabled = LeadingNumber(value) != 0;
            } else if (key == "pxeclasses") {
                ReadPxeClassList(value, m_pxeClasses);
            }
            continue;
        }
        std::vector<std::string_view> const words = Split(line, " {};");
        if (!subnetRead && words.size() >= 2 && words[0] == "subnet") {
            m_subnet = Address(words[1]);
            subnetRead = true;
        }
        if (!netmaskRead && words.size() >= 4 && words[0] == "subnet" && words[2] == "netmask") {
            m_netmask = Address(words[3]);
            netmaskRead = true;
        }
        if (!rangeStartRead && words.size() >= 2 && words[0] == "range") {
            m_rangeStart = Address(words[1]);
            rangeStartRead = true;
        }
        if (!rangeEndRead && words.size() >= 3 && words[0] == "range") {
            m_rangeEnd = Address(words[2]);
            rangeEndRead = true;
        }
    }
}

bool DhcpServer::StartServer(bool wait)
{
    OS_LOG(DhcpServerLogContext(), Log::Debug, "Starting DHCP server");
    if (wait)
        return RunInitScript("restart");
    return Thread::StartDetached("DhcpServerStart", [] { StartServer(true); });
}

bool DhcpServer::StopServer(bool wait)
{
    OS_LOG(DhcpServerLogContext(), Log::Debug, "Stopping DHCP server");
    if (wait)
        return RunInitScript("stop");
    return Thread::StartDetached("DhcpServerStop", [] { StopServer(true); });
}

} // namespace Os
