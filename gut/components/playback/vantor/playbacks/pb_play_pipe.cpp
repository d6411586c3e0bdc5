/*
 * Carries play messages and rate changes between nodes. PlaybackRateMsg moves a master's value,
 * modifier and scale across the cloud, its factory being registered at load time. PlayPipe lets
 * the base class parse and queue the stream, then empties the queue on the receiving thread,
 * handing each element to the playback its playset id names.
 */
#include "playback/vantor/playbacks/pb_play_pipe.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"
#include "playback/vantor/playbacks/pb_cplayback.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/qorlib/stream.h"

#include <bit>

namespace pb {

namespace {

cloud::StdMessageFactory<PlaybackRateMsg> rateFactory;

[[maybe_unused]] bool const rateRegistered = [] {
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackRate, &rateFactory);
    return true;
}();

} // namespace

PlaybackRateMsg::PlaybackRateMsg(cloud::Cloud* owner) : cloud::Message(MsgPlaybackRate, owner) {}

PlaybackRateMsg::PlaybackRateMsg(std::uint32_t kind_, std::int32_t value_, std::int32_t modifier_, float scale_)
    : cloud::Message(MsgPlaybackRate, nullptr), kind(kind_), value(value_), modifier(modifier_), scale(scale_)
{}

void PlaybackRateMsg::Read(qor::istream& stream)
{
    // The float travels as its 32 bits, in the order Write puts the four words; both must change
    // together.
    std::uint32_t bits = 0;
    stream >> kind >> value >> modifier >> bits;
    scale = std::bit_cast<float>(bits);
}

void PlaybackRateMsg::Write(qor::ostream& stream) const
{
    stream << kind << value << modifier << std::bit_cast<std::uint32_t>(scale);
}

PlayPipe& PlayPipe::Self()
{
    static PlayPipe pipe;
    return pipe;
}

bool PlayPipe::HandleMessage(Net::Stream& stream, Gut::Guid const& sender)
{
    if (!::PlayPipe::HandleMessage(stream, sender))
        return true;
    {
        // Test and set share one hold, so two threads cannot both become the drainer. The losing
        // thread's message is already in the queue.
        Os::Key hold(m_drainLock);
        if (m_draining)
            return true;
        m_draining = true;
    }
    for (;;) {
        Element element;
        {
            Os::Key hold(GetLock());
            if (GetQueue().empty()) {
                // Cleared under the queue's lock: a message queued after this
                // finds no drain running and drains itself.
                Os::Key drain(m_drainLock);
                m_draining = false;
                return true;
            }
            element = GetQueue().pop_front();
        }
        Deliver(element);
    }
}

std::uint64_t PlayPipe::Delivered() const
{
    Os::Key hold(m_drainLock);
    return m_delivered;
}

void PlayPipe::Deliver(Element const& element)
{
    // Without a cloud or a message the element is dropped uncounted. The lock is taken after the
    // playback has run, for the counter alone.
    cloud::Cloud* const owner = pb::Cloud();
    if (!owner || !element.message)
        return;
    cloud::HObject<CPlayback> const playback(owner->Object(element.message->playsetId));
    if (!playback.IsValid())
        return;
    playback->ProcessPlayMsg(*element.message);
    Os::Key hold(m_drainLock);
    ++m_delivered;
}

} // namespace pb
