#pragma once

// Header-only: include from tests and benchmarks that link libsystem.

#include "system/keyinput/keymapper.h"
#include "system/keyinput/keypanelsettings.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/ManualClock.h"
#include "testsupport/system/QtCore.h"
#include "testsupport/system/TestApplication.h"
#include "testsupport/system/UniqueName.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// A key-mapper segment of the test's own, removed at both ends of the scope;
// the segments of test programs that died first go too.
class ScopedKeySegment {
public:
    static constexpr char Prefix[] = "KeyMapperTest";

    ScopedKeySegment() : m_name(UniqueName(Prefix))
    {
        RemoveStaleNames("/dev/shm", Prefix);
        Remove();
    }
    ~ScopedKeySegment() { Remove(); }
    ScopedKeySegment(ScopedKeySegment const&) = delete;
    ScopedKeySegment& operator=(ScopedKeySegment const&) = delete;

    std::string const& Name() const { return m_name; }
    void Remove() const { boost::interprocess::shared_memory_object::remove(m_name.c_str()); }

private:
    std::string m_name;
};

// A key-mapper clock that moves only when the test advances it; the repeat
// timer expires inside Advance, on the mapper's thread.
class ManualKeyClock : public KeyMapper::Clock {
public:
    Os::MillisecondSource const& Monotonic() const override { return m_time.Monotonic(); }
    void Start(unsigned int ms) override
    {
        qor::checked_lock lock(m_lock);
        m_due = m_time.Monotonic().Stamp() + ms;
        m_lastStart = ms;
    }
    void Stop() override
    {
        qor::checked_lock lock(m_lock);
        m_due.reset();
    }

    // Moves the clock on by ms, letting every expiry on the way happen at its time.
    void Advance(std::uint32_t ms)
    {
        std::uint32_t const target = m_time.Monotonic().Stamp() + ms;
        for (;;) {
            {
                qor::checked_lock lock(m_lock);
                if (!m_due || *m_due > target) {
                    m_time.AdvanceToStamp(target);
                    return;
                }
                m_time.AdvanceToStamp(*m_due);
                m_due.reset();
            }
            Expired();
        }
    }

    bool IsArmed() const
    {
        qor::checked_lock lock(m_lock);
        return m_due.has_value();
    }
    // The period of the last start, 0 before any.
    unsigned int LastStart() const
    {
        qor::checked_lock lock(m_lock);
        return m_lastStart;
    }

private:
    mutable qor::checked_mutex m_lock;
    ManualClock m_time{100000};
    std::optional<std::uint32_t> m_due GUT_GUARDED_BY(m_lock);
    unsigned int m_lastStart GUT_GUARDED_BY(m_lock) = 0;
};

// Panel settings a test fills, installed for the scope.
class ScopedKeyPanelSettings : public FixedKeyPanelSettings {
public:
    ScopedKeyPanelSettings() { KeyPanelSettings::Install(this); }
    ~ScopedKeyPanelSettings() override { KeyPanelSettings::Install(nullptr); }
    ScopedKeyPanelSettings(ScopedKeyPanelSettings const&) = delete;
    ScopedKeyPanelSettings& operator=(ScopedKeyPanelSettings const&) = delete;
};

// One message a test application sent to another program.
struct Posted {
    SystemObjectID target;
    std::uint32_t id;
    std::uint32_t data1;
    std::uint32_t data2;
    bool operator==(Posted const&) const = default;
};

inline void PrintTo(Posted const& posted, std::ostream* out)
{
    *out << "{" << posted.target << ", " << posted.id << ", 0x" << std::hex << posted.data1 << ", 0x" << posted.data2
         << std::dec << "}";
}

// MID_FUNCTIONAL as a key handler posts it.
inline Posted Functional(SystemObjectID target, std::uint32_t fid, std::uint32_t master,
                         std::uint32_t value = 0xFFFFFFFF)
{
    return Posted{target, Gut::MID_FUNCTIONAL, (fid << 16) + master, value};
}

// The messages a test application sent elsewhere, taken in turns.
class PostLog {
public:
    explicit PostLog(TestApplication const& application) : m_application(application) {}

    // Those sent since the last call.
    std::vector<Posted> Take()
    {
        std::vector<Posted> posts;
        auto const all = m_application.Elsewhere();
        for (std::size_t i = m_seen; i < all.size(); ++i)
            posts.push_back({all[i].second, all[i].first.GetMID(), all[i].first.GetData1(), all[i].first.GetData2()});
        m_seen = all.size();
        return posts;
    }

private:
    TestApplication const& m_application;
    std::size_t m_seen = 0;
};

} // namespace testsupport
