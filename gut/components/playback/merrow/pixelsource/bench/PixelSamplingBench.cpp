// Sampling a pixel source for every mapped fixture of a frame, beside a
// hand-written inverse transform and pixel fetch on the same picture; and
// what a change of media costs the frame that takes it, beside the decoding
// that runs off the frame.

#include "playback/merrow/pixelsource/pixel_media.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"

#include "playback/merrow/playparam.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int Fixtures = 5000;
constexpr int Width = 1024, Height = 768;
constexpr int Turn = 30;
constexpr double Scale = 1.25;

QImage Noise(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525 + 1013904223;
            line[x] = seed | 0xFF000000u;
        }
    }
    return picture;
}

// A grid of 100 x 50 fixtures over the picture, in percent.
std::vector<std::pair<float, float>> Positions()
{
    std::vector<std::pair<float, float>> positions;
    for (int i = 0; i < Fixtures; ++i)
        positions.emplace_back(static_cast<float>(i % 100) + 0.5f, static_cast<float>(i / 100) * 2 + 0.5f);
    return positions;
}

// An engine showing the picture turned about Z and scaled, fully visible.
struct Rig {
    Rig()
    {
        PlayParam full;
        full.Config().m_funcId = 1;
        full.m_totalVal = 32768 + 8192;
        std::vector<PlayParam> params{full};
        engine.Refresh(params);
        pb::PixelSource::Media media;
        media.picture = picture;
        engine.ShowMedia(std::move(media));
        engine.m_axes[pb::PixelSource::Engine::RotateZ].m_value = Turn;
        engine.m_axes[pb::PixelSource::Engine::RotateX].m_scale = Scale;
        engine.m_axes[pb::PixelSource::Engine::RotateY].m_scale = Scale;
        engine.onNewTransform();
    }
    QImage picture = Noise(Width, Height);
    pb::PixelSource::Engine engine{1};
    std::vector<std::pair<float, float>> positions = Positions();
};

void GetValueGut(benchmark::State& state)
{
    Rig rig;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (auto const& [x, y] : rig.positions)
            sum += rig.engine.GetValue(x, y);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Fixtures);
}

// The same turn and scale about the centre, inverted by hand into an affine
// map, then a bounds check, a fetch from the picture's rows and the alpha.
void GetValueReference(benchmark::State& state)
{
    Rig rig;
    double const pi = 3.14159265358979323846;
    double const c = std::cos(Turn * pi / 180), s = std::sin(Turn * pi / 180);
    double const cx = Width * 0.5, cy = Height * 0.5;
    // Forward: p' = centre + R * S * (p - centre); inverse: p = centre + S^-1 * R^T * (p' - centre).
    double const a = c / Scale, b = s / Scale, d = -s / Scale, e = c / Scale;
    auto const* bits = reinterpret_cast<QRgb const*>(rig.picture.constBits());
    int const stride = static_cast<int>(rig.picture.bytesPerLine() / 4);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (auto const& [x, y] : rig.positions) {
            double const px = static_cast<int>(Width * x / 100) - cx, py = static_cast<int>(Height * y / 100) - cy;
            int const tx = static_cast<int>(std::lround(cx + a * px + b * py));
            int const ty = static_cast<int>(std::lround(cy + d * px + e * py));
            std::uint32_t colour = 0;
            if (tx >= 0 && tx < Width && ty >= 0 && ty < Height)
                colour = bits[ty * stride + tx];
            sum += colour;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * Fixtures);
}

QByteArray PngOf(QImage const& image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The frame that takes new media: the swap and a frame's sampling.
void MediaChangeFrame(benchmark::State& state)
{
    Rig rig;
    QByteArray const png = PngOf(Noise(1920, 1080));
    std::uint64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pb::PixelSource::Media media = pb::PixelSource::DecodeMedia(1, 1 << 14, 1 << 14, "big.png", png);
        state.ResumeTiming();
        rig.engine.ShowMedia(std::move(media));
        rig.engine.onNewTransform();
        for (auto const& [x, y] : rig.positions)
            sum += rig.engine.GetValue(x, y);
        benchmark::DoNotOptimize(sum);
    }
}

// The decode a change of media makes, off the frame.
void MediaDecode(benchmark::State& state)
{
    QByteArray const png = PngOf(Noise(1920, 1080));
    for (auto _ : state) {
        pb::PixelSource::Media media = pb::PixelSource::DecodeMedia(1, 1 << 14, 1 << 14, "big.png", png);
        benchmark::DoNotOptimize(media.picture.constBits());
    }
}

} // namespace

BENCHMARK(GetValueGut)->Name("GetValue5000/gut")->Unit(benchmark::kMicrosecond);
BENCHMARK(GetValueReference)->Name("GetValue5000/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(MediaChangeFrame)->Name("MediaChange/frame")->Unit(benchmark::kMicrosecond);
BENCHMARK(MediaDecode)->Name("MediaChange/decode-off-frame")->Unit(benchmark::kMicrosecond);
