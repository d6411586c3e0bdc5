#pragma once

#include <cstdint>

// The panel's three buttons as the widgets see them: key messages (kit types
// 30 down, 31 up) with the key code in the short data and the flags in the
// first data word.
inline constexpr std::int16_t TINY_KEY_SELECT = 0x0500;
// Towards the next smaller id.
inline constexpr std::int16_t TINY_KEY_UP = 0x0501;
// Towards the next larger id.
inline constexpr std::int16_t TINY_KEY_DOWN = 0x0502;

// On the release of select: up or down was pressed while select was held,
// so the release is no click.
inline constexpr std::int32_t TINY_KEYFLAG_CHORD = 0x1;
// On up or down: select is held, so navigation and spinning leave the key.
inline constexpr std::int32_t TINY_KEYFLAG_SELECT_HELD = 0x2;

// A style bit: the focus navigation visits only children that carry it.
inline constexpr std::uint16_t TINY_STYLE_FOCUSABLE = 0x0100;

// What a spin button posts to its target.
inline constexpr std::uint16_t TINY_SPIN_DOWN = 0x4000;
inline constexpr std::uint16_t TINY_SPIN_UP = 0x4001;

// The front-panel buttons as the panel's reader posts them: short data 1
// for a press, 0 for a release.
inline constexpr std::uint16_t PANEL_BUTTON_SELECT = 0x4002;
inline constexpr std::uint16_t PANEL_BUTTON_UP = 0x4003;
inline constexpr std::uint16_t PANEL_BUTTON_DOWN = 0x4004;

// The message type of signal `signal` of the child with `id`, as its parent receives it.
constexpr std::uint16_t TinySignalType(std::uint16_t id, unsigned int signal)
{
    return static_cast<std::uint16_t>(128 + 16 * id + signal);
}
