/*
 * Turns event firings into posted messages while holding back repeats. MessageEvent posts its
 * message to a target, once per firing when auto-reset, otherwise once until its posted flag is
 * cleared. GatedMessageEvent posts a targeted message to itself, and handling that routes the
 * stored message to the application.
 */
#include "system/application/message_event.h"

#include "system/application/gutapplication.h"
#include "system/qorlib/globals.h"

namespace Gut {

bool MessageEvent::Post() const
{
    return Os::Post(m_message, m_target);
}

bool MessageEvent::Set()
{
    return m_autoReset ? Post() : UniquePost();
}

bool MessageEvent::UniquePost()
{
    // The exchange lets one of several concurrent callers post; the others report success at once,
    // before that post's outcome is known.
    if (m_posted.exchange(1) != 0)
        return true;
    if (Post())
        return true;
    // Nothing went out: the event stays armed, so that the next firing tries
    // again instead of being taken for already delivered.
    m_posted.store(0);
    return false;
}

bool KnownMessageEvent::Set(unsigned int value)
{
    StoredMessage().SetData2(value);
    return MessageEvent::Set();
}

GatedMessageEvent::GatedMessageEvent(Os::MillisecondSource const& clock)
    : m_clock(clock), m_lastGatePost(static_cast<std::uint32_t>(clock.Stamp()))
{}

void GatedMessageEvent::SetMessage(Message const& mess)
{
    Trap( mess.GetMID() == MID_TARGET_EVENT && static_cast<const Gut::TargettedMessage &>(mess).GetHandler()==this );
    m_message = mess;
}

void GatedMessageEvent::SetMessage(unsigned int id, unsigned int data1, unsigned int data2)
{
    SetMessage(Message(id, data1, data2));
}

void GatedMessageEvent::PostGate()
{
    Os::Post(TargettedMessage(*this, 0, 0), Self);
    m_lastGatePost.store(static_cast<std::uint32_t>(m_clock.Stamp()));
}

void GatedMessageEvent::Set()
{
    if (m_gate.exchange(1) == 0) {
        PostGate();
        return;
    }
    // Unsigned 32-bit subtraction survives a clock wrap: from 0xFFFFFFF0 to 0x10 gives 32. A gate
    // closed longer than the limit is posted again.
    std::uint32_t const elapsed = static_cast<std::uint32_t>(m_clock.Stamp()) - m_lastGatePost.load();
    if (elapsed > m_maxGateTime.load())
        PostGate();
}

bool GatedMessageEvent::HandleMessage(Message const& message)
{
    // Tests the low 16 bits only: data 1 of 0x10000 passes, 1 is refused.
    if (message.GetMID() != MID_TARGET_EVENT || (message.GetData1() & 0xFFFF) != 0)
        return false;
    Reset();
    if (GutApplication* application = GutApplication::Get())
        application->RouteMessage(m_message, *application);
    return true;
}

} // namespace Gut
