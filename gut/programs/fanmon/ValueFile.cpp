/*
 * Moves single decimal values between open descriptors and ints, using pread and pwrite at offset
 * 0 so that the descriptor's own position plays no part.
 */
#include "programs/fanmon/ValueFile.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>

namespace ValueFile {

namespace {

// A sensor or PWM value is a few digits; more is no value of these files.
constexpr std::size_t MostRead = 64;

} // namespace

std::optional<int> Parse(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    std::size_t const digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + (text[at] - '0');
        // Tested after each digit, so the long long cannot overflow however long the text. The
        // limit is one above INT_MAX because -2147483648 must still get through.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
        ++at;
    }
    if (at == digits)
        return std::nullopt;
    if (negative)
        value = -value;
    // 2147483648 without a minus passes the loop and is turned away here.
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> Read(int fd)
{
    char buffer[MostRead];
    ssize_t count;
    do
        count = ::pread(fd, buffer, sizeof buffer, 0);
    while (count < 0 && errno == EINTR);
    // An empty file gives no value, just as a failed read does.
    if (count <= 0)
        return std::nullopt;
    return Parse(std::string_view(buffer, static_cast<std::size_t>(count)));
}

bool Write(int fd, int value)
{
    // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room.
    char text[16];
    auto const [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;
    auto const length = static_cast<std::size_t>(end - text);
    ssize_t written;
    do
        written = ::pwrite(fd, text, length, 0);
    while (written < 0 && errno == EINTR);
    // A short write counts as a failure and leaves the file uncut.
    if (written != static_cast<ssize_t>(length))
        return false;
    // A sysfs attribute has no length to cut and may refuse; the value is in.
    (void)::ftruncate(fd, static_cast<off_t>(length));
    return true;
}

} // namespace ValueFile
