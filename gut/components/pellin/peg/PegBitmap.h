#pragma once

#include <cstdint>

// A picture, one byte a pixel, row after row from the top.
struct PegBitmap {
    // Flag bit: the data is run-length coded row by row.
    static constexpr std::uint8_t Compressed = 0x01;

    std::uint8_t uFlags = 0;
    std::uint8_t uBitsPix = 8;
    std::uint16_t wWidth = 0;
    std::uint16_t wHeight = 0;
    std::uint32_t dTransColor = 0;
    std::uint8_t const* pStart = nullptr;
};

// A pixel value that leaves the pixel under it alone.
inline constexpr std::uint8_t TransparentPixel = 255;
