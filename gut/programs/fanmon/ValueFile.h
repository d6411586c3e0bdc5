#pragma once

#include <optional>
#include <string_view>

// The decimal values of sensor and hardware-monitor files, always read and
// written from the start of the file.
namespace ValueFile {

// The number at the start of the text as "%d" takes it (leading blanks and a
// sign, anything after the digits ignored); none without digits or beyond
// the range of an int.
std::optional<int> Parse(std::string_view text);

// Reads the value of an open file.
std::optional<int> Read(int fd);
// Writes the value without a line end and cuts the file to it, so that a
// shorter value leaves no digits of a longer one behind.
bool Write(int fd, int value);

} // namespace ValueFile
