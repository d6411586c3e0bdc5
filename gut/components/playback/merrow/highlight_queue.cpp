/*
 * Gathers the subjects of highlight events under a lock until the output thread takes them in one
 * batch. Initialize binds to the cloud, and Finalize must unbind before the queue goes, as the
 * destructor does.
 */
#include "playback/merrow/highlight_queue.h"

#include "cloud/cloud.h"
#include "playback/playback/pb_ids.h"

HighlightUpdateQueue::~HighlightUpdateQueue()
{
    Finalize();
}

void HighlightUpdateQueue::Initialize()
{
    // Lets go of an earlier binding, so that a second call does not bind twice.
    Finalize();
    cloud::Cloud* const owner = pb::Highlight::parray.GetCloud();
    if (!owner)
        return;
    owner->BindEvent(pb::GroupHighlight, *this);
    m_bound = owner;
}

void HighlightUpdateQueue::Finalize()
{
    if (!m_bound)
        return;
    m_bound->UnbindEvent(pb::GroupHighlight, *this);
    m_bound = nullptr;
}

void HighlightUpdateQueue::batch(std::vector<pb::Highlight::Subject>& into)
{
    // A subject queued just after this test waits for the next call.
    if (!m_queued.load(std::memory_order_acquire))
        return;
    Os::Key const hold(m_lock);
    m_queued.store(false, std::memory_order_relaxed);
    into.insert(into.end(), m_pending.begin(), m_pending.end());
    m_pending.clear();
}

void HighlightUpdateQueue::HandleEvent(cloud::Event const& event)
{
    auto const* const highlight = dynamic_cast<pb::Highlight const*>(event.object.Shared().get());
    if (!highlight)
        return;
    Os::Key const hold(m_lock);
    m_pending.push_back(highlight->subject());
    m_queued.store(true, std::memory_order_release);
}
