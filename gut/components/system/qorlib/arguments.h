#pragma once

namespace qor {

// A getopt-like scanner over argv[1] onward, one argument per call, keeping a
// process-wide position that is never reset. Returns -1 when the arguments
// are used up; '?' for a word that does not begin with "-" or "/", or whose
// letter is not in `options`; otherwise the letter. A letter followed by ":"
// in `options` takes the rest of its word as `argument` (possibly empty);
// any other letter must stand alone in its word.
int GetArguments(int argc, char const** argv, char const* options, char const*& argument);
// The same scan with the caller's own position, which starts at 0.
int GetArguments(int& position, int argc, char const* const* argv, char const* options, char const*& argument);

// Looks up "-name=value" (or "/name=value") among argv[1] onward. Returns the
// value, an empty string for "-name" without "=", or null when absent. A
// value continues over the following words up to the next one beginning with
// "-" or "/", joined by single blanks in a process-wide text that stays valid
// until the next lookup of the same width. The name must not contain "=".
char const* FindArgument(int argc, char const* const* argv, char const* name);
wchar_t const* FindArgument(int argc, wchar_t const* const* argv, wchar_t const* name);

} // namespace qor
