#pragma once

#include <QVariant>
#include <QVariantMap>

#include <string>
#include <vector>

namespace webZub {

// The text a selection with an id that is no unsigned number is refused with.
inline constexpr char const* BadFixtureIds = "fixture ids must be unsigned numbers";

// The value as an unsigned 32-bit number: a whole JSON number of 0 to
// 4294967295, or a text of decimal digits alone with such a value.
bool ReadUnsigned(QVariant const& value, unsigned int& number);

// A decimal number that is the whole text, of at most 32 bits; 0 for anything else.
unsigned int WholeNumber(std::string const& text);

// The ids of the body's "fixtures", in order; none when it is absent. Null,
// or BadFixtureIds with `ids` empty when "fixtures" is not an array or one
// of its elements is no unsigned number.
char const* ReadFixtureIds(QVariantMap const& body, std::vector<unsigned int>& ids);

} // namespace webZub
