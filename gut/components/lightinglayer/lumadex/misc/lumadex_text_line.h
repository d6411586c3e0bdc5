#pragma once

#include "system/qorlib/string.h"
#include "system/qorlib/text.h"

namespace Lumadex {

// The characters up to the next newline, widened, and the text moved past
// them and the newline: the display forms of the node records end a value
// at the end of its line.
template <class T>
qor::gstring TakeLine(qor::text_base<T>& text)
{
    T const* const start = text.c_str();
    unsigned length = 0;
    while (length < text.length() && start[length] != T('\n'))
        ++length;
    qor::gstring line;
    line.reserve(length);
    for (unsigned i = 0; i < length; ++i)
        line.push_back(static_cast<wchar_t>(static_cast<std::make_unsigned_t<T>>(start[i])));
    text.extract(length < text.length() ? length + 1 : length);
    return line;
}

} // namespace Lumadex
