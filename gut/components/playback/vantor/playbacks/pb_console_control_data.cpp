/*
 * Gives each control action a Clone that copies it at its full type. The caller owns the result. A
 * derived class without its own override would be cut down to its base, and later casts to it
 * would fail.
 */
#include "playback/vantor/playbacks/pb_console_control_data.h"

namespace pb {

ControlData* ButtonControlData::Clone() const
{
    return new ButtonControlData(*this);
}

ControlData* FlashControlData::Clone() const
{
    return new FlashControlData(*this);
}

ControlData* ReleaseButtonControlData::Clone() const
{
    return new ReleaseButtonControlData(*this);
}

ControlData* GotoButtonControlData::Clone() const
{
    return new GotoButtonControlData(*this);
}

ControlData* TapSyncButtonControlData::Clone() const
{
    return new TapSyncButtonControlData(*this);
}

ControlData* DeltaControlData::Clone() const
{
    return new DeltaControlData(*this);
}

ControlData* ModalDeltaControlData::Clone() const
{
    return new ModalDeltaControlData(*this);
}

} // namespace pb
