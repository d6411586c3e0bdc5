#pragma once

#include "pellin/widgets/TinyWindow.h"

// A window whose content scrolls up and down in 8-pixel steps when a spin
// button that targets it asks.
class TinySpinnableWindow : public TinyWindow {
public:
    static constexpr std::int16_t Step = 8;

    TinySpinnableWindow(std::uint16_t id, PegRect const& area) : TinyWindow(id, area, 1) {}

    SIGNED Message(PegMessage const& msg) override;
};
