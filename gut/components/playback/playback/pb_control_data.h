#pragma once

#include "cloud/cloud_guid.h"
#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_descriptor.h"

#include <cstdint>

namespace pb {

// One action on a playback's control: which control, and the playback it
// is for (an invalid guid: the playback it is given to). The control
// library adds further kinds.
class ControlData {
public:
    virtual ~ControlData() = default;
    virtual ControlData* Clone() const = 0;

    Lumadex::PlayBackControl control;
    cloud::Guid target = cloud::Guid::Invalid;

protected:
    explicit ControlData(Lumadex::PlayBackControl control_) : control(control_) {}
    ControlData(ControlData const&) = default;
    ControlData& operator=(ControlData const&) = default;
};

// A control that carries one value.
class ValueControlData : public ControlData {
public:
    ValueControlData(Lumadex::PlayBackControl control_, std::int32_t value_) : ControlData(control_), value(value_) {}
    ControlData* Clone() const override { return new ValueControlData(*this); }

    std::int32_t value;
};

// The fader moved: the positions and the two flags of the move.
class FaderControlData : public ControlData {
public:
    FaderControlData(std::uint32_t newPos_, std::uint32_t oldPos_, bool a_, bool b_)
        : ControlData(Lumadex::PlayBackControl_FADER), newPos(newPos_), oldPos(oldPos_), a(a_), b(b_)
    {}
    ControlData* Clone() const override { return new FaderControlData(*this); }

    std::uint32_t newPos;
    std::uint32_t oldPos;
    bool a;
    bool b;
};

} // namespace pb
