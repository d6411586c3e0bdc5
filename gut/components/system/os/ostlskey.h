#pragma once

#include <memory>

namespace Os {

// A thread-local storage slot. The values stored belong to their users; the
// key frees none of them.
class TlsKey {
public:
    TlsKey();
    virtual ~TlsKey();
    TlsKey(TlsKey const&) = delete;
    TlsKey& operator=(TlsKey const&) = delete;

    // The calling thread's value; null until this thread sets one.
    void* GetData() const;
    void SetData(void const* data);

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace Os
