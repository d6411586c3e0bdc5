#pragma once

#include "system/qorlib/string.h"

#include <cstdint>

namespace Os {

// IPv4 addresses (host byte order) in the dotted-decimal form of the system's
// configuration files and programs.

// "a.b.c.d", most significant byte first.
qor::string<char> AddressText(std::uint32_t address);
// As the C library's inet_addr reads a text (shortened and hexadecimal forms
// too); 255.255.255.255 for a text that is no address.
std::uint32_t AddressFromText(char const* text);
// Exactly four decimal numbers of 0 to 255 joined by dots; false otherwise.
bool ParseDottedAddress(char const* text, std::uint32_t& address);

} // namespace Os
