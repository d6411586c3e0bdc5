/*
 * Edits the text of network configuration files held in strings: it builds an adapter's "iface"
 * stanza, puts it in place of the old one or appends it, and swaps one address for another in
 * hosts and resolver text. No file is opened here; the caller supplies the contents and gets them
 * back changed. The name check comes before everything else for a stanza, because the name goes
 * unquoted into shell commands and is narrowed character by character.
 */
#include "system/os/osnetworkfiles.h"

#include "system/os/osaddresstext.h"

#include <algorithm>
#include <string_view>

namespace Os::NetworkFiles {

namespace {

constexpr std::string_view blanks = " \t";

bool IsNameCharacter(wchar_t c)
{
    // Only ASCII passes, whatever the locale, so Narrow loses nothing on a name that was checked
    // first. The colon admits names such as eth0:1.
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' ||
           c == L'_' || c == L':';
}

std::string Narrow(qor::string<wchar_t> const& name)
{
    return std::string(name.begin(), name.end());
}

// The line that starts at `start`, without its line break.
std::string_view LineAt(std::string const& contents, std::size_t start)
{
    std::size_t const end = contents.find('\n', start);
    // The view points into the contents and is invalid once they are changed.
    return std::string_view(contents).substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The next word of a line from `position` on, which moves past it; empty at the end.
std::string_view NextWord(std::string_view line, std::size_t& position)
{
    std::size_t const start = line.find_first_not_of(blanks, position);
    if (start == std::string_view::npos) {
        position = line.size();
        return {};
    }
    // For "iface eth0 inet" from position 0 this gives "iface" and position 5, then "eth0" and
    // position 10. A word that ends the line has no blank after it, hence the minimum with the
    // line's size.
    std::size_t const end = std::min(line.find_first_of(blanks, start), line.size());
    position = end;
    return line.substr(start, end - start);
}

bool IsStanzaHead(std::string_view line, std::string_view name)
{
    std::size_t position = 0;
    // The order matters, as each call moves the position on. Whole words are compared, so "inet6"
    // does not match "inet" and eth0 does not match eth01.
    return NextWord(line, position) == "iface" && NextWord(line, position) == name &&
           NextWord(line, position) == "inet";
}

// The first "iface <name> inet" line's start and the end of its stanza.
bool FindStanza(std::string const& contents, std::string_view name, std::size_t& start, std::size_t& end)
{
    for (std::size_t line = 0; line < contents.size();) {
        std::size_t const next = contents.find('\n', line);
        if (IsStanzaHead(LineAt(contents, line), name)) {
            start = line;
            end = next;
            // Lines that begin with a blank belong to the stanza. In "iface eth0 inet dhcp\n  up
            // x\nauto eth1" the end moves from 20 to 27, the line break before "auto", which stays
            // outside the range.
            while (end != std::string::npos && end + 1 < contents.size() &&
                   (contents[end + 1] == ' ' || contents[end + 1] == '\t'))
                end = contents.find('\n', end + 1);
            if (end == std::string::npos)
                end = contents.size();
            return true;
        }
        if (next == std::string::npos)
            break;
        line = next + 1;
    }
    return false;
}

bool ReplaceAddress(std::string& contents, std::uint32_t oldAddress, std::uint32_t newAddress,
                    std::string_view commentMarks)
{
    if (oldAddress == 0)
        return false;
    std::string const oldText = AddressText(oldAddress);
    std::string const newText = AddressText(newAddress);
    for (std::size_t line = 0; line < contents.size();) {
        std::string_view const text = LineAt(contents, line);
        std::size_t position = 0;
        for (;;) {
            std::string_view const word = NextWord(text, position);
            // A mark counts only at the start of a word and hides the rest of the line.
            if (word.empty() || commentMarks.find(word.front()) != std::string_view::npos)
                break;
            if (word == oldText) {
                // True is returned only when the contents changed, so an address already in place
                // gives false, just like one not found.
                if (oldText == newText)
                    return false;
                contents.replace(line + position - word.size(), word.size(), newText);
                return true;
            }
        }
        // Steps over the line break; after a last line without one this passes the end and stops
        // the loop.
        line += text.size() + 1;
    }
    return false;
}

} // namespace

bool IsScriptSafeName(qor::string<wchar_t> const& name)
{
    // A leading dash would be read as an option by commands such as ifconfig.
    if (!NetworkAdapter::IsValidName(name) || name.front() == L'-')
        return false;
    for (wchar_t c : name)
        if (!IsNameCharacter(c))
            return false;
    return true;
}

bool InterfaceStanza(NetworkAdapter::Config const& config, std::string& stanza)
{
    // On either refusal, here or for another origin below, the caller's stanza is left untouched.
    if (!IsScriptSafeName(config.name))
        return false;
    std::string const name = Narrow(config.name);
    // The indent is also what FindStanza goes by to recognise these lines as part of the stanza
    // when it is replaced later.
    std::string const line = "\n  ";
    // Tested before the type, so a loopback adapter with this origin gets the dhcp form.
    if (config.origin == NetworkAdapter::Origin::Dhcp) {
        stanza = "iface " + name + " inet dhcp";
    } else if (config.origin == NetworkAdapter::Origin::Static && config.type == NetworkAdapter::Type::Loopback) {
        stanza = "iface " + name + " inet loopback";
    } else if (config.origin == NetworkAdapter::Origin::Static) {
        std::string const address = AddressText(config.address);
        // Up without an address for the probe; the probe takes the adapter
        // down again whatever it finds, and fails `ifup` when another
        // station answers for the address.
        stanza = "iface " + name + " inet static" + line + "pre-up ifconfig " + name + " 0.0.0.0 up" + line +
                 "pre-up if arping -D -c 1 -q -I " + name + " " + address + "; then ifconfig " + name +
                 " down; else ifconfig " + name + " down; false; fi" + line + "address " + address + line + "netmask " +
                 AddressText(config.netmask) + line + "gateway " + AddressText(config.gateway);
    } else {
        return false;
    }
    stanza += line + "up ifconfig " + name + " allmulti";
    if (config.multicastRoute)
        stanza += line + "up route add -net 224.0.0.0 netmask 240.0.0.0 dev " + name;
    return true;
}

bool PersistInterfaces(std::string& contents, NetworkAdapter::Config const& config)
{
    std::string stanza;
    if (!InterfaceStanza(config, stanza))
        return false;
    std::size_t start = 0;
    std::size_t end = 0;
    if (FindStanza(contents, Narrow(config.name), start, end)) {
        // The stanza ends without a line break and the old one's stays in the contents, so the
        // following line is not joined to it.
        contents.replace(start, end - start, stanza);
        return true;
    }
    // Without this break the new "iface" would continue an unfinished last line and not be found
    // as a stanza head.
    if (!contents.empty() && contents.back() != '\n')
        contents += '\n';
    contents += stanza;
    contents += '\n';
    return true;
}

bool PersistHosts(std::string& contents, std::uint32_t oldAddress, std::uint32_t newAddress)
{
    return ReplaceAddress(contents, oldAddress, newAddress, "#");
}

bool PersistResolver(std::string& contents, std::uint32_t oldDns, std::uint32_t newDns)
{
    // Resolver files also allow a semicolon to start a comment, unlike the hosts file.
    return ReplaceAddress(contents, oldDns, newDns, "#;");
}

} // namespace Os::NetworkFiles
