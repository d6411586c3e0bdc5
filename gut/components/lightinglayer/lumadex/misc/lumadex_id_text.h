#pragma once

// The display texts of identifiers: the name of the object an id refers to,
// looked up in the current show, or a text of the language table where
// there is none.

#include "lightinglayer/lumadex/misc/lumadex_ids.h"

namespace qor {
template <class T>
class text_base;
} // namespace qor

namespace Lumadex {

// The texts of the language table that stand in for a missing object.
inline constexpr unsigned int text_no_id = 23;
inline constexpr unsigned int text_no_item = 116;
inline constexpr unsigned int text_missing_item = 143;
inline constexpr unsigned int text_missing_library_object = 1537;

// The item's name as the calling thread sees it (its own edit included);
// text 116 for an id with a half of none, text 143 for no such item.
qor::text_base<wchar_t>& operator<<(qor::text_base<wchar_t>& t, ShowItemId const& id);
qor::text_base<char>& operator<<(qor::text_base<char>& t, ShowItemId const& id);

} // namespace Lumadex
