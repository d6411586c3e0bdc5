/*
 * Reads a command line in two ways: a scan that hands out one word per call, and a lookup by name
 * over the whole line. The scan's only state is a position, the caller's or the shared one, which
 * moves on before the word is judged, so a refused word is used up too. Both lookups run one
 * template for their character width, and each width has one joined text, which the next lookup
 * clears even when it finds nothing.
 */
#include "system/qorlib/arguments.h"

#include "system/qorlib/globals.h"
#include "system/qorlib/string.h"

#include <cstring>
#include <cwchar>

namespace qor {

namespace {

int process_position = 0;

template <typename C>
bool IsSwitch(C const* word)
{
    return word && (word[0] == C('-') || word[0] == C('/'));
}

template <typename C>
size_t Length(C const* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

template <typename C>
C const* Find(int argc, C const* const* argv, C const* name, string<C>& joined)
{
    joined.clear();
    if (!name)
        return nullptr;
    size_t const name_length = Length(name);
    for (int i = 1; i < argc; ++i) {
        C const* word = argv[i];
        if (!IsSwitch(word))
            continue;
        C const* key = word + 1;
        size_t key_length = 0;
        while (key[key_length] && key[key_length] != C('='))
            ++key_length;
        // Comparing the lengths first keeps -pathx=1 from matching the name path. The first match
        // in argv wins.
        if (key_length != name_length || std::char_traits<C>::compare(key, name, key_length) != 0)
            continue;
        C const* value = key + key_length;
        if (!*value)
            return value;
        ++value;
        if (i + 1 >= argc || IsSwitch(argv[i + 1]))
            return value;
        // For the name path, the words -path=C: My Files -x give "C: My Files"; a bare -path has
        // already returned and takes no following words.
        joined = value;
        for (int j = i + 1; j < argc && !IsSwitch(argv[j]); ++j) {
            joined += C(' ');
            joined += argv[j];
        }
        return joined.c_str();
    }
    return nullptr;
}

} // namespace

int GetArguments(int& position, int argc, char const* const* argv, char const* options, char const*& argument)
{
    if (position + 1 >= argc)
        return -1;
    char const* word = argv[++position];
    if (!IsSwitch(word))
        return '?';
    // A bare "-" gives letter 0, which strchr would find at the terminator of the options, so it
    // is refused before the lookup.
    char const letter = word[1];
    // ":" only marks a letter that takes a value; it is never a letter itself.
    if (letter == 0 || letter == ':' || !options || !std::strchr(options, letter))
        return '?';
    // With options "f:v", -fout.txt returns f with the argument out.txt, -v returns v, and -vx
    // gives '?'.
    if (std::strchr(options, letter)[1] == ':') {
        argument = word + 2;
        return letter;
    }
    return word[2] == 0 ? letter : '?';
}

int GetArguments(int argc, char const** argv, char const* options, char const*& argument)
{
    return GetArguments(process_position, argc, argv, options, argument);
}

char const* FindArgument(int argc, char const* const* argv, char const* name)
{
    if (name && std::strchr(name, '='))
        _FatalError("Trap: 'qor::ctext::find_chr(command, '=')' is TRUE", __LINE__, GUT_SOURCE_FILE);
    static string<char> joined;
    return Find(argc, argv, name, joined);
}

wchar_t const* FindArgument(int argc, wchar_t const* const* argv, wchar_t const* name)
{
    if (name && std::wcschr(name, L'='))
        _FatalError("Trap: 'qor::gtext::find_chr(command, '=')' is TRUE", __LINE__, GUT_SOURCE_FILE);
    static string<wchar_t> joined;
    return Find(argc, argv, name, joined);
}

} // namespace qor
