#pragma once

#include "cloud/cloud_object.h"
#include "system/os/ostime.h"

#include <cstdint>

namespace qor {
class istream;
class ostream;
template <class T>
class text_base;
} // namespace qor

namespace pb {

// The replicated timing of one pixel-source engine, so that the engines of
// every node align to the reference one. The engine fills and pushes its
// own; the object has no lock of its own.
class PSE_State : public cloud::Object {
public:
    // A new object in the playback cloud's group 262, every field 0.
    PSE_State();
    explicit PSE_State(std::uint32_t engineId);
    // The factory's: the state comes from Read.
    PSE_State(cloud::Cloud* owner, unsigned int group);
    // Keeps the identity: the cloud's copy-on-write puts the copy in the
    // place of the original.
    PSE_State(PSE_State const& other) = default;
    // Every field, not the replicated object's identity.
    PSE_State& operator=(PSE_State const& other);

    // Every field but the engine id.
    void Update(Os::TimeMs start, Os::TimeMs refresh, std::int32_t pauseFrame, double xAccum, double yAccum,
                double zAccum, double xWrap, double yWrap);

    // 56 bytes: engine id, start, refresh, pause frame, then the five doubles.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    std::uint32_t m_engineId = 0;
    Os::TimeMs m_start;
    Os::TimeMs m_refresh;
    std::int32_t m_pauseFrame = 0;
    double m_xAccum = 0;
    double m_yAccum = 0;
    double m_zAccum = 0;
    double m_xWrap = 0;
    double m_yWrap = 0;
};

// "netid=001b210a0b0c:7 engineId=3 refresh=2000 start=1000 pauseframe=-1
// x/y/z accum=0.000000/0.000000/0.000000 x/ywrap=0.000000/0.000000", of a
// valid handle.
qor::text_base<char>& operator<<(qor::text_base<char>& text, cloud::HObject<PSE_State> const& state);

// Empty: calling it keeps this unit and its factory registration linked.
void PSE_StateLinkControl();

} // namespace pb
