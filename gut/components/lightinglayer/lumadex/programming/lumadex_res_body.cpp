#include "lightinglayer/lumadex/programming/lumadex_res_body.h"

namespace Lumadex {

void ResBody::SetModified(unsigned int)
{
    m_resolved = false;
}

ResGroupBody::ResGroupBody() : selection(std::make_shared<ResSelection const>()) {}

ResGroupBody::ResGroupBody(ResGroupBody const& other)
    : ResBody(other), selection(std::make_shared<ResSelection const>(*other.selection))
{}

ResGroupBody& ResGroupBody::operator=(ResGroupBody const& other)
{
    ResBody::operator=(other);
    selection = std::make_shared<ResSelection const>(*other.selection);
    return *this;
}

void ResPaletteBodyArray::Initialise(bool)
{
    Cleanup();
}

template <class T>
std::map<unsigned int, T> ResBodyArray<T>::array;
template <class T>
std::uint64_t ResBodyArray<T>::changes = 0;

template class ResBodyArray<ResGroupBody>;
template class ResBodyArray<ResPaletteBody>;

} // namespace Lumadex
