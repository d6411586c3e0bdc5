#pragma once

#include "system/qorlib/memory_stream.h"

namespace cloud::details {

// A memory stream over a block of its own, released with it: a record body
// encoded before its length is known.
struct Scratch {
    Scratch() : stream(buffer) {}
    ~Scratch() { delete[] buffer.m_data; }
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;

    qor::memory_buffer buffer;
    qor::memory_stream stream;
};

} // namespace cloud::details
