#pragma once

#include "system/qorlib/stream.h"

#include <cstdint>

namespace Lumadex {

// Publishes an array number in context 2 of a stream while a directory or a
// directory item passes through it, so that what it holds knows its array;
// the value held before comes back afterwards.
class ArrayContext {
public:
    ArrayContext(qor::StreamContextStore& stream, unsigned int array)
        : m_stream(stream), m_before(stream.ClearContext(2))
    {
        stream.SetContext(2, reinterpret_cast<void const*>(std::uintptr_t(array)));
    }
    ~ArrayContext()
    {
        m_stream.ClearContext(2);
        if (m_before)
            m_stream.SetContext(2, m_before);
    }
    ArrayContext(ArrayContext const&) = delete;
    ArrayContext& operator=(ArrayContext const&) = delete;

    // The array a stream publishes; 0 when none.
    static unsigned int Read(qor::StreamContextStore const& stream)
    {
        return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(stream.ReadContext(2)));
    }

private:
    qor::StreamContextStore& m_stream;
    void const* m_before;
};

} // namespace Lumadex
