/*
 * Sends data and control requests to the bound node through its descriptor. Both methods refuse a
 * missing handle with a log line before any system call, and both pass the errno of a failed call
 * to the log and then to the manager's failure dispatch.
 */
#include "hardware/dravik/device/Dravik.h"

#include "hardware/dravik/device/DravikLog.h"
#include "system/os/osthread.h"

#include <unistd.h>

#include <cerrno>

namespace Hardware {

namespace {

// Pacing of successive LCD text writes of the newer panels.
constexpr unsigned int LcdTextPauseMs = 10;

} // namespace

bool Dravik::Write(unsigned char const* data, unsigned long length)
{
    if (m_mapData.GetHandle() == -1) {
        OS_LOG(DravikLogContext(), Os::Log::Warning, "Invalid handle " << m_mapData.GetPath().c_str());
        return false;
    }
    ssize_t const written = ::write(m_mapData.GetHandle(), data, length);
    // A short write returns false with no log line or report, since no errno belongs to it.
    if (written >= 0)
        return static_cast<unsigned long>(written) == length;
    // Saved at once, because the logging below may change errno.
    int const error = errno;
    OS_LOG(DravikLogContext(), Os::Log::Warning,
           "System call returned error: " << m_mapData.GetPath().c_str() << ' ' << error);
    OnWidgetFail(m_mapData, static_cast<unsigned long>(error));
    return false;
}

bool Dravik::WidgetIoControl(unsigned long code, void* in, unsigned long inLength, void* out,
                             unsigned long /*outLength*/, unsigned long* returned)
{
    if (m_mapData.GetHandle() == -1) {
        OS_LOG(DravikLogContext(), Os::Log::Warning, "Invalid handle " << m_mapData.GetPath().c_str());
        return false;
    }
    if (code == PanelRequest::LcdCellText)
        Os::Thread::Sleep(LcdTextPauseMs);
    // The driver takes one pointer: the input buffer if inLength is nonzero, else the output
    // buffer, which may be null.
    int const result = PanelIoctl(m_mapData.GetHandle(), code, inLength != 0 ? in : out);
    if (result >= 0) {
        // Receives the driver's result, not a byte count worked out here; a failed request leaves
        // it untouched.
        if (returned)
            *returned = static_cast<unsigned long>(result);
        return true;
    }
    int const error = errno;
    OS_LOG(DravikLogContext(), Os::Log::Warning,
           "System call returned error: " << m_mapData.GetPath().c_str() << ' ' << error);
    OnWidgetFail(m_mapData, static_cast<unsigned long>(error));
    return false;
}

} // namespace Hardware
