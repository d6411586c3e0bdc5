/*
 * Holds the English texts in a compile-time array that is indexed directly by text id. The sparse
 * rows are spread over a table of fixed size, and ids without a row stay null, so a reader has to
 * test the entry as well as the size. A compile-time check guards the order and range of the rows,
 * and two exported constants give other code the table and its length.
 */
#include "lang/lang_english.h"

#include <array>

namespace {

// One sparse row; the text is a literal, so the table holds pointers and owns nothing.
struct Entry {
    unsigned int id;
    wchar_t const* text;
};

// Keep the rows in id order; each library that shows a text by id adds its row here.
constexpr Entry entries[] = {
    {7, L"Yes"},
    {8, L"No"},
    {23, L"-"},
    {74, L"Load Error"},
    {75, L"OK"},
    {90, L"Default"},
    {102, L"Cue"},
    {116, L"None"},
    {143, L"Not Found"},
    {165, L"Delete Error"},
    {320, L"Error at line %1 of %2:\n%3\nSoftware version %4"},
    {321, L"Internal Error"},
    {322, L"Fatal Error"},
    {373, L" "},
    {605, L"Feature"},
    {814, L"Measuring white point"},
    {815, L"Measuring magenta to blue linearity"},
    {816, L"Measuring blue to cyan linearity"},
    {817, L"Measuring cyan to green linearity"},
    {818, L"Measuring green to yellow linearity"},
    {819, L"Measuring yellow to red linearity"},
    {820, L"Measuring red to magenta linearity"},
    {821, L"Colour space measured"},
    {827, L"/"},
    {952, L"Pages"},
    {956, L"Linear"},
    {957, L"Conversion Curves"},
    {959, L"Crossfade Paths"},
    {961, L"Sine"},
    {962, L"Tangent"},
    {963, L"Step"},
    {964, L"Saw Tooth"},
    {965, L"Ramp"},
    {966, L"Mark On"},
    {967, L"Mark Off"},
    {968, L"Spiral"},
    {969, L"Random 1"},
    {970, L"Random 2"},
    {971, L"Random 3"},
    {972, L"Effect Curves"},
    {990, L"User Administration"},
    {991, L"Show Setup"},
    {1001, L"Default"},
    {1002, L"Attic"},
    {1003, L"Moving Lights"},
    {1004, L"Dimmers"},
    {1005, L"Groups"},
    {1006, L"Position Palettes"},
    {1007, L"Palettes"},
    {1008, L"Scenes"},
    {1009, L"Macros"},
    {1010, L"Playback"},
    {1057, L"Unable to create the folder %1"},
    {1058, L"Unable to copy %1 to %2"},
    {1117, L"Back"},
    {1128, L"Copying %1"},
    {1264, L"Page"},
    {1274, L"Default Page"},
    {1309, L"Out of space for loading Pack"},
    {1310, L"Unknown"},
    {1328, L"Start"},
    {1329, L"End"},
    {1406, L"Inverse Ramp"},
    {1455, L"Details"},
    {1537, L"Not in Library"},
    {2193, L"Completed"},
    {2201, L"Archive Load"},
    {2202, L"An item with this name already exists. Do you want to replace it?"},
    {2203, L"Replace Item"},
    {2204, L"An item with this name already exists."},
    {2216, L"Directory change notification could not be set up"},
    {2292, L"Steps"},
};

constexpr unsigned int table_size = 4096;

constexpr std::array<wchar_t const*, table_size> Build()
{
    // The empty braces set every slot to null before the rows are copied in; id 9, for instance,
    // has no row and stays null.
    std::array<wchar_t const*, table_size> table{};
    for (Entry const& e : entries)
        table[e.id] = e.text;
    return table;
}

constexpr std::array<wchar_t const*, table_size> table = Build();

static_assert(
    [] {
        // A strict rise also rules out duplicate ids, where the later row would silently replace
        // the earlier one in Build. With the order proven, testing the last id is enough to bound
        // them all.
        for (unsigned i = 1; i < std::size(entries); ++i)
            if (entries[i - 1].id >= entries[i].id)
                return false;
        return entries[std::size(entries) - 1].id < table_size;
    }(),
    "string table rows must be in rising id order and below the table size");

} // namespace

wchar_t const* const* const lang_english = table.data();
unsigned int const lang_english_size = table_size;
