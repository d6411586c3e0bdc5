#pragma once

#include "hardware/hardware/timecode/timecode_device.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Records what a timecode source emits, on whichever thread it emits, with
// the time each frame came.
class FrameRecorder {
public:
    using Clock = std::chrono::steady_clock;

    struct Received {
        Hardware::Timecode::Device::Id id;
        Hardware::Timecode::Frame frame;
        Clock::time_point at;
        std::thread::id thread;
    };

    explicit FrameRecorder(Hardware::Timecode::Device& source)
    {
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::frameRead, &source,
            [this](Hardware::Timecode::Device::Id const& id, Hardware::Timecode::Frame const& frame) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_frames.push_back({id, frame, Clock::now(), std::this_thread::get_id()});
                m_changed.notify_all();
            },
            Qt::DirectConnection));
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::deviceAdded, &source,
            [this](Hardware::Timecode::Device::Id const& id) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_added.push_back(id);
                m_changed.notify_all();
            },
            Qt::DirectConnection));
        m_connections.push_back(QObject::connect(
            &source, &Hardware::Timecode::Device::deviceRemoved, &source,
            [this](Hardware::Timecode::Device::Id const& id) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_removed.push_back(id);
                m_changed.notify_all();
            },
            Qt::DirectConnection));
    }

    // Stop the source's threads first: a slot may be running as this returns.
    ~FrameRecorder()
    {
        for (QMetaObject::Connection const& c : m_connections)
            QObject::disconnect(c);
    }
    FrameRecorder(FrameRecorder const&) = delete;
    FrameRecorder& operator=(FrameRecorder const&) = delete;

    // True once `count` frames in all have come, false after `limit`.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_frames.size() >= count; });
    }

    // True once `added` additions and `removed` removals in all have come.
    bool WaitForDevices(std::size_t added, std::size_t removed,
                        std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, limit, [&] { return m_added.size() >= added && m_removed.size() >= removed; });
    }

    std::vector<Received> Frames() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames;
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_frames.size();
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (Received const& r : Frames())
            texts.push_back(r.frame.toString());
        return texts;
    }
    std::vector<Hardware::Timecode::Device::Id> Added() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_added;
    }
    std::vector<Hardware::Timecode::Device::Id> Removed() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_removed;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_frames.clear();
    }

private:
    std::vector<QMetaObject::Connection> m_connections;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Received> m_frames;
    std::vector<Hardware::Timecode::Device::Id> m_added;
    std::vector<Hardware::Timecode::Device::Id> m_removed;
};
