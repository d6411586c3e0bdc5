/*
 * Collects what a timecode source emits and lets a test wait for it. The slots run directly on the
 * emitting thread, store their entry under one lock and wake the waiting threads. The waits check
 * totals under the same lock, and the reading methods return copies, so a test can look at results
 * while the source keeps emitting.
 */
#pragma once

#include "hardware/hardware/timecode/timecode_device.h"
#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

// Records what a timecode source emits, on whichever thread it emits, with
// the time each frame came.
class FrameRecorder {
public:
    using Clock = std::chrono::steady_clock;

    // Time and thread are taken inside the slot, so they describe the emission and not the moment
    // a test reads the entry.
    struct Received {
        Hardware::Timecode::Device::Id id;
        Hardware::Timecode::Frame frame;
        Clock::time_point at;
        std::thread::id thread;
    };

    explicit FrameRecorder(Hardware::Timecode::Device& source)
    {
        // A direct connection runs the slot before the emission returns and needs no event loop. A
        // queued one would record the wrong thread and a later time.
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::frameRead, &source,
            [this](Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame) {
                qor::checked_lock hold(m_lock);
                // The time is read while the lock is held, so the times never fall from one entry
                // to the next, even with several emitting threads.
                m_frames.push_back({id, frame, Clock::now(), std::this_thread::get_id()});
                m_changed.notify_all();
            },
            Qt::DirectConnection));
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::deviceAdded, &source,
            [this](Hardware::Timecode::Device::Id const& id) {
                qor::checked_lock hold(m_lock);
                m_added.push_back(id);
                m_changed.notify_all();
            },
            Qt::DirectConnection));
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::deviceRemoved, &source,
            [this](Hardware::Timecode::Device::Id const& id) {
                qor::checked_lock hold(m_lock);
                m_removed.push_back(id);
                m_changed.notify_all();
            },
            Qt::DirectConnection));
    }

    // Stop the source's threads first: a slot may be running as this returns.
    ~FrameRecorder()
    {
        // The source is the context object of the connections, so they do not end with the
        // recorder by themselves. Left in place, the slots would go on using a destroyed object.
        for (QMetaObject::Connection const& c : m_connections)
            QObject::disconnect(c);
    }
    // The slots hold this object's address, so a copy would receive nothing.
    FrameRecorder(FrameRecorder const&) = delete;
    FrameRecorder& operator=(FrameRecorder const&) = delete;

    // True once `count` frames in all have come, false after `limit`.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        qor::checked_lock hold(m_lock);
        // The condition is checked before waiting, so frames that came earlier count and may end
        // the call at once. The lock is released during the wait, or no slot could add a frame.
        return m_changed.wait_for(hold.native(), limit,
                                  [&]() GUT_REQUIRES(m_lock) { return m_frames.size() >= count; });
    }

    // True once `added` additions and `removed` removals in all have come.
    bool WaitForDevices(std::size_t added, std::size_t removed,
                        std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        qor::checked_lock hold(m_lock);
        // Frames wake this wait too, and the condition then simply sends it back to waiting.
        return m_changed.wait_for(hold.native(), limit, [&]() GUT_REQUIRES(m_lock) {
            return m_added.size() >= added && m_removed.size() >= removed;
        });
    }

    std::vector<Received> Frames() const
    {
        qor::checked_lock hold(m_lock);
        return m_frames;
    }
    std::size_t Count() const
    {
        qor::checked_lock hold(m_lock);
        return m_frames.size();
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        // Frames takes the lock itself, so none is held here. The loop runs over its copy, which
        // lasts until the loop ends.
        for (Received const& r : Frames())
            texts.push_back(r.frame.toString());
        return texts;
    }
    std::vector<Hardware::Timecode::Device::Id> Added() const
    {
        qor::checked_lock hold(m_lock);
        return m_added;
    }
    std::vector<Hardware::Timecode::Device::Id> Removed() const
    {
        qor::checked_lock hold(m_lock);
        return m_removed;
    }
    // Drops the frames only, so WaitFor counts from zero again, while additions and removals keep
    // adding up over the recorder's whole life.
    void Clear()
    {
        qor::checked_lock hold(m_lock);
        m_frames.clear();
    }

private:
    std::vector<QMetaObject::Connection> m_connections;
    // Mutable so that the const reading methods can lock it.
    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Received> m_frames GUT_GUARDED_BY(m_lock);
    std::vector<Hardware::Timecode::Device::Id> m_added GUT_GUARDED_BY(m_lock);
    std::vector<Hardware::Timecode::Device::Id> m_removed GUT_GUARDED_BY(m_lock);
};
