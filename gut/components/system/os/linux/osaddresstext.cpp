#include "system/os/osaddresstext.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>

namespace Os {

qor::string<char> AddressText(std::uint32_t address)
{
    // Fits the longest result, 15 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

std::uint32_t AddressFromText(char const* text)
{
    return ntohl(::inet_addr(text ? text : ""));
}

bool ParseDottedAddress(char const* text, std::uint32_t& address)
{
    in_addr parsed{};
    // On null or malformed text, address keeps its old value.
    if (!text || ::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

} // namespace Os
