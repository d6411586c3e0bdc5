// The picture adjustment over a frame's pixels, one setting for the frame as
// the engine applies it, beside the formula computed for each channel.

#include "playback/merrow/pixelsource/pixel_effect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t Pixels = 65536;
// All three differ from 128, so no step of the formula drops out; at 128 each, applyPictureAdjust
// would return the colour at once.
constexpr unsigned char Brightness = 150;
constexpr unsigned char Contrast = 100;
constexpr unsigned char Gamma = 200;

std::vector<QRgb> Frame()
{
    std::vector<QRgb> frame(Pixels);
    // The fixed seed gives both benchmarks the same pixels; the unsigned arithmetic below wraps
    // modulo 2^32 by definition.
    std::uint32_t seed = 12345;
    for (QRgb& p : frame) {
        seed = seed * 1664525 + 1013904223;
        p = seed;
    }
    return frame;
}

void PictureAdjustGut(benchmark::State& state)
{
    std::vector<QRgb> const frame = Frame();
    std::vector<QRgb> out(Pixels);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Pixels; ++i)
            out[i] = pb::PixelSource::PixelEffect::applyPictureAdjust(frame[i], Brightness, Contrast, Gamma);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Pixels));
}

// Rounds to single precision where SettingOf stores a float, so that the later truncations work on
// the same factors.
float Single(double x)
{
    return static_cast<float>(x);
}

int Clamp(double x)
{
    // The negated test also sends a value that is not a number to 0, before the cast.
    return !(x > 0) ? 0 : x >= 255 ? 255 : static_cast<int>(x);
}

// The formula as it stands, for each channel of each pixel.
int Direct(int v)
{
    // Fixed settings let this leave out what SettingOf treats apart: 0 taken as 1, 128 skipped,
    // and gamma below 128.
    float const b = Single(Brightness / 255.0 - 0.5);
    float const h = Single(Contrast * 2 / 255.0 - 1);
    float const c = Single(std::tan((double(h) + 1) * 0.7853981633974483));
    // For v = 0, b is about 0.088 and t is 22; c of about 0.708 then gives adjusted = 52, and e of
    // about 0.2015 a result of 185.
    double const t = b < 0 ? std::trunc(v * (double(b) + 1)) : std::trunc(v + double(b) * (255 - v));
    int const adjusted = Clamp(std::trunc(double(c) * (t - 128) + 128));
    float const g = Single((Gamma - 128) * double(6.99f) / 127 + 1);
    float const e = Single(1 / double(g));
    return Clamp(255 * std::pow(adjusted / 255.0, double(e)));
}

void PictureAdjustReference(benchmark::State& state)
{
    std::vector<QRgb> const frame = Frame();
    std::vector<QRgb> out(Pixels);
    for (auto _ : state) {
        for (std::size_t i = 0; i < Pixels; ++i) {
            QRgb const p = frame[i];
            out[i] = qRgba(Direct(qRed(p)), Direct(qGreen(p)), Direct(qBlue(p)), qAlpha(p));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Pixels));
}

} // namespace

BENCHMARK(PictureAdjustGut)->Name("PictureAdjust/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(PictureAdjustReference)->Name("PictureAdjust/reference")->Unit(benchmark::kMicrosecond);
