/*
 * Carries one engine's timing between nodes as a plain record. The engine sets the fields through
 * Update, Write puts them on the stream, and Read restores them in an object that the registered
 * factory has made. A new field has to be added to Update, operator=, Read and Write alike, or the
 * copies lose it.
 */
#include "playback/playback/pb_pse_state.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "cloud/cloud_guid.h"
#include "cloud/cloud_handles.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"

namespace pb {

namespace {

cloud::StdObjectFactory<PSE_State> pseStateFactory;

bool RegisterPSEState()
{
    __CLOUD_RegisterObjFactory_playback(ObjPSEState, &pseStateFactory);
    return true;
}

[[maybe_unused]] bool const pseStateRegistered = RegisterPSEState();

} // namespace

PSE_State::PSE_State() : PSE_State(0u) {}

PSE_State::PSE_State(std::uint32_t engineId)
    : cloud::Object(pb::Cloud(), GroupPSEState, ObjPSEState), m_engineId(engineId)
{}

// The engine id stays 0 until Read has run, since it travels with the state.
PSE_State::PSE_State(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjPSEState) {}

PSE_State& PSE_State::operator=(PSE_State const& other)
{
    // Copied by hand because Update leaves the engine id out. The base class is not assigned,
    // which is what keeps this object's guid.
    m_engineId = other.m_engineId;
    Update(other.m_start, other.m_refresh, other.m_pauseFrame, other.m_xAccum, other.m_yAccum, other.m_zAccum,
           other.m_xWrap, other.m_yWrap);
    return *this;
}

void PSE_State::Update(Os::TimeMs start, Os::TimeMs refresh, std::int32_t pauseFrame, double xAccum, double yAccum,
                       double zAccum, double xWrap, double yWrap)
{
    m_start = start;
    m_refresh = refresh;
    m_pauseFrame = pauseFrame;
    m_xAccum = xAccum;
    m_yAccum = yAccum;
    m_zAccum = zAccum;
    m_xWrap = xWrap;
    m_yWrap = yWrap;
}

void PSE_State::Read(qor::istream& stream)
{
    // Must match Write field for field: four 4-byte values, then five 8-byte doubles, 16 + 40 = 56
    // bytes.
    stream >> m_engineId >> m_start >> m_refresh >> m_pauseFrame >> m_xAccum >> m_yAccum >> m_zAccum >> m_xWrap >>
        m_yWrap;
}

void PSE_State::Write(qor::ostream& stream) const
{
    stream << m_engineId << m_start << m_refresh << m_pauseFrame << m_xAccum << m_yAccum << m_zAccum << m_xWrap
           << m_yWrap;
}

qor::text_base<char>& operator<<(qor::text_base<char>& text, cloud::HObject<PSE_State> const& state)
{
    PSE_State const& s = *state;
    // Refresh is printed before start, the reverse of the wire order.
    return text << "netid=" << s.guid << " engineId=" << s.m_engineId
                << " refresh=" << static_cast<std::uint32_t>(s.m_refresh)
                << " start=" << static_cast<std::uint32_t>(s.m_start) << " pauseframe=" << s.m_pauseFrame
                << " x/y/z accum=" << s.m_xAccum << "/" << s.m_yAccum << "/" << s.m_zAccum << " x/ywrap=" << s.m_xWrap
                << "/" << s.m_yWrap;
}

void PSE_StateLinkControl() {}

} // namespace pb
