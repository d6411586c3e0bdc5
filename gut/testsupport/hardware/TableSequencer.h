#pragma once

// Header-only: include from tests that link libhardware.

#include "hardware/hardware/midi/midi_sequencer.h"
#include "system/qorlib/thread_safety.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The sound system's device list as a table; an empty entry fails its request.
class TableSequencer : public Hardware::Midi::Sequencer {
public:
    void SetDevices(std::vector<std::optional<std::string>> devices)
    {
        qor::checked_lock hold(m_lock);
        m_devices = std::move(devices);
    }
    void FailOpen(bool fail) { m_failOpen = fail; }
    void FailCount(bool fail) { m_failCount = fail; }
    int Opens() const { return m_opens; }

    int Open() override
    {
        ++m_opens;
        return m_failOpen ? ENOENT : 0;
    }
    void Close() override {}
    int GetDeviceCount(int& count) override
    {
        qor::checked_lock hold(m_lock);
        if (m_failCount)
            return EIO;
        count = static_cast<int>(m_devices.size());
        return 0;
    }
    int GetDeviceName(int index, std::string& name) override
    {
        qor::checked_lock hold(m_lock);
        if (!m_devices.at(index))
            return EINVAL;
        name = *m_devices[index];
        return 0;
    }

private:
    qor::checked_mutex m_lock;
    std::vector<std::optional<std::string>> m_devices GUT_GUARDED_BY(m_lock);
    std::atomic<bool> m_failOpen{false};
    std::atomic<bool> m_failCount{false};
    std::atomic<int> m_opens{0};
};

} // namespace testsupport
