/*
 * Checks how a mapped fixture's colour is composed from the pixel source engines tied to its plot
 * item. The constructor stores a plot with one pixel map item and opens the show; Source() then
 * makes an engine with a plain picture and ties it to that item on a layer, and MapComposite()
 * reads the result by plot and fixture number. Engines sit in the Manager singleton and plots
 * behind the static Plot::parray, so both are reset around a test.
 */
#include "playback/merrow/pixelsource/pixel_map_hooks.h"

#include "playback/merrow/pixelsource/pixel_source_association.h"
#include "playback/merrow/pixelsource/pixel_source_engine.h"
#include "playback/merrow/pixelsource/pixel_source_manager.h"
#include "playback/merrow/pixelsource/tests/PixelSources.h"

#include "playback/merrow/tests/EngineFixture.h"
#include "playback/merrow/tests/EngineShow.h"

#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_item.h"

#include <gtest/gtest.h>

#include <memory>

using pb::PixelSource::Engine;
using pb::PixelSource::Manager;

namespace {

constexpr unsigned int MapPlot = 301, Mapped = 60, Unmapped = 61;

// A plot whose pixel map (item 0) places fixture 60 at 25 %, 50 %; two
// engines feed it, on layers 1 (red, half transparent) and 0 (blue).
class PixelMapTest : public ::testing::Test {
protected:
    PixelMapTest()
    {
        Manager::Get().Clean();
        auto* plot = new Lumadex::Plot;
        auto* map = new Lumadex::PixelMapItem;
        Lumadex::PixelMapItemRef cell;
        cell.x = 25;
        cell.y = 50;
        map->AddFixtureRef(Mapped, cell);
        unsigned int const item = plot->AddItem(map);
        plot->PairFixturePixelMapItem(Mapped, item);
        m_show.Show().Store(Lumadex::Plot::ArrayId, MapPlot, plot);
        m_show.Open();
        Lumadex::Plot::parray = m_show.Show().Array(Lumadex::Plot::ArrayId);
        m_item = item;
    }
    ~PixelMapTest() override
    {
        // The array reference is dropped first, because m_show, which it was taken from, is
        // destroyed after this body.
        Lumadex::Plot::parray = Comm::ArrayRef();
        Manager::Get().Clean();
    }

    Engine& Source(std::uint32_t id, std::int32_t layer, QRgb colour)
    {
        auto owned = std::make_unique<Engine>(id);
        Engine& engine = *owned;
        // A new engine has intensity 0 and so alpha 0; without full intensity its picture would
        // add nothing to the composite.
        std::vector<PlayParam> full{pstest::Param(1, pstest::PercentTotal(100))};
        engine.Refresh(full);
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(QColor::fromRgba(colour));
        engine.ShowMedia(pstest::PictureMedia(picture));
        Manager::Get().AddSource(id, std::move(owned));
        pb::PixelSource::Association::Get().add(MapPlot, m_item, layer, id);
        return engine;
    }

    pstest::Units m_units;
    merrowtest::ScopedBoss m_boss;
    merrowtest::EngineShow m_show{{Lumadex::Plot::ArrayId}};
    unsigned int m_item = 0;
};

TEST_F(PixelMapTest, AMappedFixtureShowsItsMapsEnginesLowestLayerFirst)
{
    EXPECT_EQ(0xFF000000u, pb::PixelSource::MapComposite(MapPlot, Mapped)) << "no engine yet: opaque black";
    // Layer 1 is added before layer 0, so the expected result follows the layer numbers and not
    // the order of adding.
    Source(70, 1, 0x80FF0000u);
    Source(71, 0, 0xFF0000FFu);
    // Blue over black, then half red over that.
    EXPECT_EQ(Engine::GetComposite(0x80FF0000u, Engine::GetComposite(0xFF0000FFu, 0xFF000000u)),
              pb::PixelSource::MapComposite(MapPlot, Mapped));
    EXPECT_EQ(0xFF000000u, pb::PixelSource::MapComposite(MapPlot, Unmapped)) << "not in the map";
    EXPECT_EQ(0xFF000000u, pb::PixelSource::MapComposite(MapPlot + 1, Mapped)) << "no such plot";
    // The destructor makes no call on Association, so the entries are taken out here with the
    // values they were added with.
    pb::PixelSource::Association::Get().remove(MapPlot, m_item, 1, 70);
    pb::PixelSource::Association::Get().remove(MapPlot, m_item, 0, 71);
}

} // namespace
