#pragma once

#include "hardware/dravik/manager/WidgetManager.h"
#include "system/qorlib/thread_safety.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One notification as a registration received it.
struct WidgetRecord {
    std::string tap;                                   // which registration
    Hardware::WidgetEvent event = Hardware::WidgetAll; // WidgetRead for reads
    std::wstring path;
    int handle = -1;
    std::vector<std::uint8_t> bytes; // of a read
    std::thread::id thread;          // that delivered it
};

// Records the notifications of the widget manager from any thread, in the
// order they arrive. Each registration passes one of its taps as context.
class WidgetEventLog {
public:
    // A context for registrations: the log, a name for the records, and
    // what to do inside the callback after recording (block, remove, ...).
    struct Tap {
        WidgetEventLog* log = nullptr;
        std::string name;
        std::function<void(WidgetRecord const&)> during;
    };

    Tap& NewTap(std::string name, std::function<void(WidgetRecord const&)> during = {})
    {
        qor::checked_lock hold(m_lock);
        m_taps.push_back(std::make_unique<Tap>(Tap{this, std::move(name), std::move(during)}));
        return *m_taps.back();
    }

    static void OnEvent(Hardware::WidgetMapData const& node, Hardware::WidgetEvent event, void* context)
    {
        WidgetRecord record;
        record.event = event;
        record.path = node.GetPath();
        record.handle = node.GetHandle();
        static_cast<Tap*>(context)->log->Add(*static_cast<Tap*>(context), std::move(record));
    }

    static void OnRead(Hardware::WidgetMapData const& node, void* context, void* buffer, unsigned long length)
    {
        auto const* bytes = static_cast<std::uint8_t const*>(buffer);
        WidgetRecord record;
        record.event = Hardware::WidgetRead;
        record.path = node.GetPath();
        record.handle = node.GetHandle();
        record.bytes.assign(bytes, bytes + length);
        static_cast<Tap*>(context)->log->Add(*static_cast<Tap*>(context), std::move(record));
    }

    // Waits until at least `count` records are there.
    bool WaitFor(std::size_t count, unsigned int timeoutMs = 5000)
    {
        qor::checked_lock hold(m_lock);
        return m_changed.wait_for(hold.native(), std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_records.size() >= count; });
    }

    std::vector<WidgetRecord> Records() const
    {
        qor::checked_lock hold(m_lock);
        return m_records;
    }

    // The records of one kind.
    std::vector<WidgetRecord> Of(Hardware::WidgetEvent event) const
    {
        std::vector<WidgetRecord> chosen;
        for (WidgetRecord const& record : Records())
            if (record.event == event)
                chosen.push_back(record);
        return chosen;
    }

    // "tap:event" for every record, for order checks.
    std::vector<std::string> Sequence() const
    {
        std::vector<std::string> sequence;
        for (WidgetRecord const& record : Records())
            sequence.push_back(record.tap + ":" + Name(record.event));
        return sequence;
    }

    static std::string Name(Hardware::WidgetEvent event)
    {
        switch (event) {
        case Hardware::WidgetAdded:
            return "added";
        case Hardware::WidgetRemoved:
            return "removed";
        case Hardware::WidgetRead:
            return "read";
        case Hardware::WidgetFailed:
            return "failed";
        default:
            return "event" + std::to_string(static_cast<int>(event));
        }
    }

private:
    void Add(Tap const& tap, WidgetRecord record)
    {
        record.tap = tap.name;
        record.thread = std::this_thread::get_id();
        {
            qor::checked_lock hold(m_lock);
            m_records.push_back(record);
        }
        m_changed.notify_all();
        if (tap.during)
            tap.during(record);
    }

    mutable qor::checked_mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Tap>> m_taps;
    std::vector<WidgetRecord> m_records;
};

} // namespace testsupport
