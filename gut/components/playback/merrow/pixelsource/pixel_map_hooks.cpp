// The pixel-map colours of the fade playels: each mapped fixture's colour is
// the engines associated with its pixel map, lowest layer first, laid over
// opaque black at the fixture's place in the map.

#include "playback/merrow/pixelsource/pixel_map_hooks.h"

#include "playback/merrow/pixelsource/pixel_source_association.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"

#include "playback/merrow/playels/fadeplayel.h"

#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_item.h"
#include "system/comm/object/comm_object_ref.h"

namespace pb::PixelSource {

std::uint32_t MapComposite(std::uint32_t plotId, std::uint32_t fixture)
{
    std::uint32_t colour = FadePlayel::OpaqueBlack;
    if (!Lumadex::Plot::parray)
        return colour;
    Comm::ConstObjectRef<Lumadex::Plot> const plot(Lumadex::Plot::parray->GetObject(plotId, throw_off));
    if (!plot)
        return colour;
    unsigned int const item = plot->FindPixelMap(fixture);
    auto const* const map = dynamic_cast<Lumadex::PixelMapItem const*>(plot->GetItem(item));
    Lumadex::PixelMapItemRef const* const cell = map ? map->GetFixtureRef(fixture) : nullptr;
    if (!cell)
        return colour;
    Manager& manager = Manager::Get();
    for (Association::Entry const& entry : Association::Get().getPixelSourceEngineIds(plotId, item))
        if (auto* const engine = dynamic_cast<Engine*>(manager.GetSource(entry.second)))
            colour = Engine::GetComposite(engine->GetValue(cell->x, cell->y), colour);
    return colour;
}

namespace {

std::int32_t ChannelValue(std::uint32_t colour, std::int32_t channel)
{
    return Engine::GetChannelValue(colour, channel);
}

[[maybe_unused]] bool const g_filled = [] {
    FadePlayel::SetMapHooks(FadePlayel::MapHooks{&MapComposite, &ChannelValue});
    return true;
}();

} // namespace

} // namespace pb::PixelSource
