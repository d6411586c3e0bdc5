#pragma once

#include "playback/playback/pb_control_data.h"

#include "system/os/ostime.h"

#include <cstdint>

// The control actions of the console's keys, wheels, pages and macros, on
// the playback state's value action. Fields not given hold their none
// values: no master (0xFFFF), no value and no learned timing (0xFFFFFFFF).
namespace pb {

// A key of a master: its value, the master it belongs to and the learned
// timing that a go passes on.
class ButtonControlData : public ValueControlData {
public:
    static constexpr std::uint32_t NoMaster = 0xFFFF;
    static constexpr std::uint32_t NoTime = 0xFFFFFFFF;

    explicit ButtonControlData(Lumadex::PlayBackControl control_, std::int32_t value_ = -1,
                               std::uint32_t masterId = NoMaster, std::uint32_t time = NoTime)
        : ValueControlData(control_, value_), m_masterId(masterId), m_time(time)
    {}
    ControlData* Clone() const override;

    std::uint32_t m_masterId;
    std::uint32_t m_time;
};

// The flash key's release, as a control page gives it.
class FlashControlData : public ButtonControlData {
public:
    explicit FlashControlData(std::int32_t value_ = -1, std::uint32_t masterId = NoMaster)
        : ButtonControlData(Lumadex::PlayBackControl_CLICK_UP, value_, masterId)
    {}
    ControlData* Clone() const override;
};

// The release key; the flags go to the release handler (2: the playback
// releases itself as a reference to it goes).
class ReleaseButtonControlData : public ButtonControlData {
public:
    explicit ReleaseButtonControlData(std::uint32_t flags = 0, std::int32_t value_ = -1,
                                      std::uint32_t masterId = NoMaster, std::uint32_t time = NoTime)
        : ButtonControlData(Lumadex::PlayBackControl_RELEASE, value_, masterId, time), m_flags(flags)
    {}
    ControlData* Clone() const override;

    std::uint32_t m_flags;
};

// A goto: the cue by its directory number (0 none) and the fade time
// (-1: the task's own).
class GotoButtonControlData : public ButtonControlData {
public:
    GotoButtonControlData(std::int32_t fadeTime, std::uint32_t cue)
        : ButtonControlData(Lumadex::PlayBackControl_GOTO), m_fadeTime(fadeTime), m_cue(cue)
    {}
    ControlData* Clone() const override;

    std::int32_t m_fadeTime;
    std::uint32_t m_cue;
};

// Tap sync on a chase: the sequence's state, which the playback updates in
// place and the console keeps across key presses.
class TapSyncButtonControlData : public ButtonControlData {
public:
    TapSyncButtonControlData(bool armed, bool first, std::uint32_t learnedTime, Os::TimeMs lastTap,
                             std::uint32_t masterId = NoMaster)
        : ButtonControlData(Lumadex::PlayBackControl_MAX, -1, masterId), m_armed(armed), m_first(first),
          m_learnedTime(learnedTime), m_lastTap(lastTap)
    {}
    ControlData* Clone() const override;

    bool m_armed;
    bool m_first;
    std::uint32_t m_learnedTime;
    Os::TimeMs m_lastTap;
};

// A relative change of a wheel or encoder.
class DeltaControlData : public ControlData {
public:
    DeltaControlData(Lumadex::PlayBackControl control_, std::int32_t delta) : ControlData(control_), m_delta(delta) {}
    ControlData* Clone() const override;

    std::int32_t m_delta;
};

// The thruster: its mode (0 rate, 1 effect rate, 2 effect size, 3 none) and
// the sensitivity that scales the delta (16.16, 0x10000 = 1).
class ModalDeltaControlData : public DeltaControlData {
public:
    ModalDeltaControlData(Lumadex::PlayBackControl control_, std::int32_t delta, std::uint32_t mode,
                          std::int32_t sensitivity)
        : DeltaControlData(control_, delta), m_mode(mode), m_sensitivity(sensitivity)
    {}
    ControlData* Clone() const override;

    std::uint32_t m_mode;
    std::int32_t m_sensitivity;
};

} // namespace pb
