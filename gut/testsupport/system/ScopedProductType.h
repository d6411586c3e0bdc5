#pragma once

#include "system/os/linux/platformimpl.h"
#include "system/os/osplatform.h"

namespace testsupport {

// The process's platform stands in for another product type for a scope;
// the machine's own type comes back afterwards.
class ScopedProductType {
public:
    explicit ScopedProductType(Os::QorProductType type) : m_original(Os::Platform().GetQorProductType())
    {
        Os::Platform::M_pImpl->ResetProductType(type);
    }
    ~ScopedProductType() { Os::Platform::M_pImpl->ResetProductType(m_original); }
    ScopedProductType(ScopedProductType const&) = delete;
    ScopedProductType& operator=(ScopedProductType const&) = delete;

private:
    Os::QorProductType m_original;
};

} // namespace testsupport
