#pragma once

#include "system/xtti/xtti.h"

#include <new>

namespace xtti {

// Storage for a temporary of a registered type, constructed in place and
// destroyed with its registration's operations; the archive readers use it
// for members met in an older layout.
class scratch_value {
public:
    explicit scratch_value(type_reg const& type) : m_type(type), m_storage(::operator new(type.size ? type.size : 1))
    {
        try {
            type.pctor(m_storage, type);
        } catch (...) {
            ::operator delete(m_storage);
            throw;
        }
    }
    ~scratch_value()
    {
        if (m_type.pdtor)
            m_type.pdtor(m_storage, m_type);
        ::operator delete(m_storage);
    }
    scratch_value(scratch_value const&) = delete;
    scratch_value& operator=(scratch_value const&) = delete;

    void* get() { return m_storage; }

private:
    type_reg const& m_type;
    void* m_storage;
};

} // namespace xtti
