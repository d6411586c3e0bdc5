#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

namespace Lumadex {

Os::CriticalSection& ResolvedBodiesLock()
{
    static Os::CriticalSection lock;
    return lock;
}

void ResBody::SetModified(unsigned int)
{
    m_resolved = false;
}

void ResGroupBodyArray::Initialise(bool)
{
    Cleanup();
}

void ResPaletteBodyArray::Initialise(bool)
{
    Cleanup();
}

template <class T>
std::map<unsigned int, T> ResBodyArray<T>::array;

template class ResBodyArray<ResGroupBody>;
template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
