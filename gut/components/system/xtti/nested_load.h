#pragma once

#include "system/qorlib/stream.h"

namespace xtti {

// Objects and variants read from a stream may hold further ones, as deep as
// the input says. Each reader holds one of these while it reads what it
// contains; past the bound the stream fails instead of the stack.
class nested_load {
public:
    static constexpr unsigned max_depth = 256;

    explicit nested_load(qor::istream& s);
    ~nested_load();
    nested_load(nested_load const&) = delete;
    nested_load& operator=(nested_load const&) = delete;

    bool admitted() const { return m_admitted; }
    // Whether one more would be admitted on this thread now, for a reader
    // that reads values which hold nothing further without opening one.
    static bool room();

private:
    bool m_admitted;
};

} // namespace xtti
