#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"

#include <utility>

namespace cloud {

// Holds a cloud-wide lock that its user took: the object's when the object
// handle is valid, else the group's, which is released with the group's own
// critical section.
class ScopedNetLock {
public:
    ScopedNetLock(HObject<Object> object, HGroup group) : m_object(std::move(object)), m_group(group) {}
    ~ScopedNetLock();
    ScopedNetLock(ScopedNetLock const&) = delete;
    ScopedNetLock& operator=(ScopedNetLock const&) = delete;

private:
    HObject<Object> m_object;
    HGroup m_group;
};

} // namespace cloud
