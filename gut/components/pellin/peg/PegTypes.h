#pragma once

#include <algorithm>
#include <cstdint>

using SIGNED = std::int32_t;
using LONG = std::int32_t;
using UCHAR = std::uint8_t;

struct PegPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Inclusive on all four sides: a rectangle with right < left or bottom < top is empty.
struct PegRect {
    std::int16_t wLeft = 0;
    std::int16_t wTop = 0;
    std::int16_t wRight = 0;
    std::int16_t wBottom = 0;

    constexpr PegRect() = default;
    constexpr PegRect(int left, int top, int right, int bottom)
        : wLeft(static_cast<std::int16_t>(left)), wTop(static_cast<std::int16_t>(top)),
          wRight(static_cast<std::int16_t>(right)), wBottom(static_cast<std::int16_t>(bottom))
    {}

    void Set(int left, int top, int right, int bottom) { *this = PegRect(left, top, right, bottom); }
    int Width() const { return wRight - wLeft + 1; }
    int Height() const { return wBottom - wTop + 1; }
    bool IsEmpty() const { return wRight < wLeft || wBottom < wTop; }
    bool Contains(int x, int y) const { return x >= wLeft && x <= wRight && y >= wTop && y <= wBottom; }
    bool Contains(PegRect const& r) const
    {
        return r.wLeft >= wLeft && r.wRight <= wRight && r.wTop >= wTop && r.wBottom <= wBottom;
    }
    bool Overlap(PegRect const& r) const
    {
        return !IsEmpty() && !r.IsEmpty() && r.wLeft <= wRight && r.wRight >= wLeft && r.wTop <= wBottom &&
               r.wBottom >= wTop;
    }
    // The intersection; empty when the two do not overlap.
    PegRect operator&(PegRect const& r) const
    {
        return PegRect(std::max(wLeft, r.wLeft), std::max(wTop, r.wTop), std::min(wRight, r.wRight),
                       std::min(wBottom, r.wBottom));
    }
    PegRect& operator&=(PegRect const& r) { return *this = *this & r; }
    // The bounding box of both.
    PegRect operator|(PegRect const& r) const
    {
        return PegRect(std::min(wLeft, r.wLeft), std::min(wTop, r.wTop), std::max(wRight, r.wRight),
                       std::max(wBottom, r.wBottom));
    }
    // Left and right, top and bottom swapped where they stand the wrong way round.
    PegRect Sorted() const
    {
        return PegRect(std::min(wLeft, wRight), std::min(wTop, wBottom), std::max(wLeft, wRight),
                       std::max(wTop, wBottom));
    }
    void Shift(int dx, int dy) { Set(wLeft + dx, wTop + dy, wRight + dx, wBottom + dy); }
    PegRect Shifted(int dx, int dy) const
    {
        PegRect moved = *this;
        moved.Shift(dx, dy);
        return moved;
    }
    // The left-top corner to the point, the size kept.
    void MoveTo(int x, int y) { Shift(x - wLeft, y - wTop); }
    bool operator==(PegRect const&) const = default;
};

// A drawing colour: the foreground, the background and how to use them.
struct PegColor {
    static constexpr std::uint8_t Fill = 0x01;

    std::uint8_t uForeground = 0;
    std::uint8_t uBackground = 0;
    std::uint8_t uFlags = 0;

    bool Fills() const { return uFlags & Fill; }
};

// The panel's grey levels. Variables rather than constants: an inverted screen
// swaps them before anything is drawn, so every window draws light on dark.
extern std::uint8_t WHITE;
extern std::uint8_t LIGHTGRAY;
extern std::uint8_t DARKGRAY;
extern std::uint8_t BLACK;
