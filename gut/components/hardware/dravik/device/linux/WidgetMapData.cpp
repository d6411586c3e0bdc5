/*
 * Opens, shares and closes device nodes through a reference-counted Descriptor. Open creates the
 * count at one, copying adds a holder, moving hands the holder over, and Close, assignment and
 * destruction give it up. In each copy m_handle and m_descriptor are set and cleared together, so
 * a handle of -1 goes with a null descriptor.
 */
#include "hardware/dravik/device/WidgetMapData.h"

#include "hardware/dravik/device/DravikLog.h"
#include "hardware/dravik/device/PanelDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Hardware {

// One opening of a node, counted by the copies that hold it; the last one
// to let go closes it.
class WidgetMapData::Descriptor {
public:
    explicit Descriptor(int handle) : m_handle(handle) {}

    // Passes null through, so copying a closed node needs no special case.
    static Descriptor* Acquire(Descriptor* descriptor)
    {
        // Relaxed order is enough, because the caller already holds a reference that keeps the
        // object alive.
        if (descriptor)
            descriptor->m_holders.fetch_add(1, std::memory_order_relaxed);
        return descriptor;
    }

    // -1 for no descriptor, 0 while other copies hold it, else close's result.
    static int Release(Descriptor* descriptor)
    {
        if (!descriptor)
            return -1;
        // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
        // acquire-release order makes the other holders' earlier work visible before the close and
        // delete.
        if (descriptor->m_holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return 0;
        int const result = ::close(descriptor->m_handle);
        delete descriptor;
        return result;
    }

private:
    int const m_handle;
    // Starts at one for the copy that opened the node, which does not call Acquire.
    std::atomic<unsigned int> m_holders{1};
};

WidgetMapData::WidgetMapData(WidgetMapData const& other)
    : m_path(other.m_path), m_handle(other.m_handle), m_classKey(other.m_classKey),
      m_descriptor(Descriptor::Acquire(other.m_descriptor))
{}

WidgetMapData::WidgetMapData(WidgetMapData&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(other.m_handle), m_classKey(other.m_classKey),
      m_descriptor(other.m_descriptor)
{
    // The holder has moved without a change of count; clearing the source keeps its destructor
    // from releasing it a second time.
    other.m_handle = -1;
    other.m_descriptor = nullptr;
}

WidgetMapData& WidgetMapData::operator=(WidgetMapData const& other)
{
    if (this != &other) {
        // Acquire before release: assigning a copy of the same opening must not close it.
        Descriptor* const acquired = Descriptor::Acquire(other.m_descriptor);
        // Comes before m_path changes, so a failed close is logged under the old node's path.
        Release();
        m_path = other.m_path;
        m_handle = other.m_handle;
        m_classKey = other.m_classKey;
        m_descriptor = acquired;
    }
    return *this;
}

WidgetMapData& WidgetMapData::operator=(WidgetMapData&& other) noexcept
{
    // Without this check a self-move would release the descriptor and then clear what is left.
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_handle = other.m_handle;
        m_classKey = other.m_classKey;
        m_descriptor = other.m_descriptor;
        other.m_handle = -1;
        other.m_descriptor = nullptr;
    }
    return *this;
}

WidgetMapData::~WidgetMapData()
{
    Release();
}

void WidgetMapData::Release()
{
    // A null descriptor also gives -1, so the pointer is tested too and only a failed close is
    // logged.
    if (Descriptor::Release(m_descriptor) < 0 && m_descriptor) {
        int const error = errno;
        OS_LOG(ManagerLogContext(), Os::Log::Warning, "Closing device " << m_path.c_str() << " failed: " << error);
    }
    m_descriptor = nullptr;
    m_handle = -1;
}

std::int32_t WidgetMapData::Open()
{
    if (m_handle != -1)
        return m_handle;
    // open(2) takes a narrow path, while the node keeps a wide one.
    qor::string<char> const path(m_path.c_str());
    int const handle = ::open(path.c_str(), PanelOpenFlags);
    // On failure both members keep their closed state, so a later call tries again.
    if (handle >= 0) {
        m_descriptor = new Descriptor(handle);
        m_handle = handle;
    }
    return m_handle;
}

int WidgetMapData::Close()
{
    OS_LOG(ManagerLogContext(), Os::Log::Debug, "Closing device " << m_path.c_str());
    if (m_handle == -1)
        return -1;
    // Unlike the private Release, this hands the result of close to the caller and does not log a
    // failure.
    int const result = Descriptor::Release(m_descriptor);
    m_descriptor = nullptr;
    m_handle = -1;
    return result;
}

int WidgetMapData::Cancel()
{
    if (m_handle == -1)
        return -1;
    int const result = PanelIoctl(m_handle, PanelRequest::Cancel, nullptr);
    if (result < 0)
        OnWidgetFail(*this, static_cast<unsigned long>(errno));
    return result;
}

} // namespace Hardware
