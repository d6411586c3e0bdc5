#include "system/os/ostlskey.h"

#include "system/qorlib/globals.h"

#include <pthread.h>

namespace Os {

struct TlsKey::Impl {
    pthread_key_t key;
};

TlsKey::TlsKey() : m_pImpl(std::make_unique<Impl>())
{
    int const retval = pthread_key_create(&m_pImpl->key, nullptr);
    Trap( retval != 0 );
}

TlsKey::~TlsKey()
{
    int const retval = pthread_key_delete(m_pImpl->key);
    Trap( retval );
}

void* TlsKey::GetData() const
{
    return pthread_getspecific(m_pImpl->key);
}

void TlsKey::SetData(void const* data)
{
    int const retval = pthread_setspecific(m_pImpl->key, data);
    Trap( retval != 0 );
}

} // namespace Os
