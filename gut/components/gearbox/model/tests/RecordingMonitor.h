/*
 * Keeps a text record of monitor calls behind a lock, so that a test can compare them while other
 * threads may still report. The scope class puts a fresh recorder behind the library's monitor
 * factory, starts the object kind with monitoring on, and undoes both at its end. The recorder is
 * held in one static pointer, so two of these scopes must not overlap.
 */
#pragma once

// A metadata monitor that records what the media-server objects tell it,
// and the scope in which Fixture::Initialize(true) gets one.

#include "gearbox/model/fixture.h"
#include "gearbox/model/fixture_monitor.h"
#include "system/qorlib/thread_safety.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace gearboxtest {

class RecordingMonitor : public GearBox::FixtureMonitor {
public:
    void AddFixture(cloud::Guid const& fixture) override { Note("added", fixture, {}); }
    void NodeCreated(cloud::Guid const& fixture, qor::cstring const& path) override
    {
        Note("created", fixture, {path});
    }
    void NodeCreated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) override
    {
        Note("created list", fixture, paths);
    }
    void NodeUpdated(cloud::Guid const& fixture, qor::cstring const& path) override
    {
        Note("updated", fixture, {path});
    }
    void NodeUpdated(cloud::Guid const& fixture, std::list<qor::cstring> const& paths) override
    {
        Note("updated list", fixture, paths);
    }
    void NodeRemoved(cloud::Guid const& fixture, qor::cstring const& path) override
    {
        Note("removed", fixture, {path});
    }

    // One line a call: what, the object's serial and the paths.
    std::vector<std::string> Calls() const
    {
        // The caller gets a copy made under the lock, so later reports do not change what it
        // compares.
        qor::checked_lock hold(m_lock);
        return m_calls;
    }
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_calls.clear();
    }

private:
    void Note(char const* what, cloud::Guid const& fixture, std::list<qor::cstring> const& paths)
    {
        // Serial 3 with paths a and b under "created list" gives "created list 3 a b"; with no
        // paths the line ends at the serial.
        std::string line = std::string(what) + " " + std::to_string(fixture.Serial());
        for (qor::cstring const& path : paths)
            line += " " + path;
        qor::checked_lock hold(m_lock);
        m_calls.push_back(line);
    }

    mutable qor::checked_mutex m_lock;
    std::vector<std::string> m_calls GUT_GUARDED_BY(m_lock);
};

// The process's objects report to one recording monitor while it lives.
class ScopedRecordingMonitor {
public:
    // The recorder must exist before the factory can return it, and the factory must be in place
    // before Initialize runs.
    ScopedRecordingMonitor()
    {
        Current() = std::make_shared<RecordingMonitor>();
        m_replaced =
            GearBox::FixtureMonitor::SetFactory([]() -> std::shared_ptr<GearBox::FixtureMonitor> { return Current(); });
        GearBox::Fixture::Initialize(true);
    }
    // Undone in reverse: the object kind is shut down before its factory and recorder go.
    ~ScopedRecordingMonitor()
    {
        GearBox::Fixture::Uninitialize();
        GearBox::FixtureMonitor::SetFactory(m_replaced);
        Current().reset();
    }
    // A copy would shut the kind down and restore the factory a second time.
    ScopedRecordingMonitor(ScopedRecordingMonitor const&) = delete;
    ScopedRecordingMonitor& operator=(ScopedRecordingMonitor const&) = delete;

    RecordingMonitor& operator*() const { return *Current(); }
    RecordingMonitor* operator->() const { return Current().get(); }

private:
    // The library's own monitor's factory, back in place afterwards.
    GearBox::FixtureMonitor::Factory m_replaced = nullptr;

    static std::shared_ptr<RecordingMonitor>& Current()
    {
        static std::shared_ptr<RecordingMonitor> monitor;
        return monitor;
    }
};

} // namespace gearboxtest
