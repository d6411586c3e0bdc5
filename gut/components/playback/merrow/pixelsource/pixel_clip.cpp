/*
 * Keeps one clip maker for the whole process in an atomic pointer, stored with release and loaded
 * with acquire; Make calls it outside any lock.
 */
#include "playback/merrow/pixelsource/pixel_clip.h"

#include <atomic>

namespace pb::PixelSource {

namespace {

std::atomic<Clip::Maker> g_maker{nullptr};

} // namespace

void Clip::SetMaker(Maker maker)
{
    g_maker.store(maker, std::memory_order_release);
}

std::unique_ptr<Clip> Clip::Make(QIODevice& device, char const* label)
{
    Maker const maker = g_maker.load(std::memory_order_acquire);
    return maker ? maker(device, label) : nullptr;
}

} // namespace pb::PixelSource
