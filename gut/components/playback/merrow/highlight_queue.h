#pragma once

#include "cloud/cloud_event.h"
#include "playback/playback/pb_highlight.h"
#include "system/os/oscriticalsection.h"

#include <atomic>
#include <vector>

namespace cloud {
class Cloud;
}

// The outputs whose highlights changed, from the cloud's delivery thread to
// the output thread, which refreshes their engines' highlights each frame.
class HighlightUpdateQueue : private cloud::EventHandler {
public:
    HighlightUpdateQueue() = default;
    ~HighlightUpdateQueue() override;
    HighlightUpdateQueue(HighlightUpdateQueue const&) = delete;
    HighlightUpdateQueue& operator=(HighlightUpdateQueue const&) = delete;

    // Binds to the highlights' cloud events; nothing without their cloud.
    void Initialize();
    void Finalize();
    // Appends every queued subject to `into`, in arrival order, and empties
    // the queue.
    void batch(std::vector<pb::Highlight::Subject>& into);

private:
    void HandleEvent(cloud::Event const& event) override;

    Os::CriticalSection m_lock;
    std::vector<pb::Highlight::Subject> m_pending;
    // Raised under m_lock with each subject and lowered there with the
    // batch: a frame with nothing queued does not lock.
    std::atomic<bool> m_queued{false};
    cloud::Cloud* m_bound = nullptr;
};
