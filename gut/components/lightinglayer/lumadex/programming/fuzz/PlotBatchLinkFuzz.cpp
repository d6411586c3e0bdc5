// The plot's item map, the batch reference map and the link, with the
// plot, batch and link objects around them, in their three stored forms:
// plain streams, binary archive files and text archive files. The first
// byte picks the type, the second the form (0 plain, 1 binary archive, 2
// text archive; bit 2 set: streams fail without throwing), the rest is the
// form. Whatever reads writes a form that reads back as the same bytes
// again.

#include "lightinglayer/lumadex/library/link/lumadex_link.h"
#include "lightinglayer/lumadex/programming/lumadex_batch.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "testsupport/fuzz/ArchiveForms.h"
#include "testsupport/fuzz/FuzzInput.h"

#include <iterator>
#include <string>

namespace {

using namespace Lumadex;
using testsupport::fuzz::Form;

xtti::type_code const codes[] = {1508, 1514, 1623, 1625, 1615, 1340};
Form const forms[] = {Form::plain, Form::tagged, Form::text};

std::string Seed(std::uint8_t type, std::uint8_t form, void const* value)
{
    xtti::type_code const code = codes[type];
    return std::string{static_cast<char>(type), static_cast<char>(form)} +
           testsupport::fuzz::Write(forms[form], value, code, code, 18);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::fuzz::FuzzInput input(data, size);
    std::uint8_t const type = input.Byte();
    std::uint8_t const mode = input.Byte();
    if (type >= std::size(codes) || (mode & 3) >= std::size(forms))
        return 0;
    testsupport::fuzz::Run(forms[mode & 3], codes[type], (mode & 4) == 0, input.Rest());
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Plot plot;
    auto* icon = new FixtureItem;
    icon->fixId = 5;
    plot.AddItem(0, icon);
    auto* grid = new GridGangItem;
    grid->children = {0, NoPlotItem};
    plot.AddItem(1, grid);
    auto* map = new PixelMapItem;
    map->AddFixtureRef(5, PixelMapItemRef{2, 150.0f, 25.0f});
    plot.AddItem(2, map);
    plot.AddItem(3, new RectangleItem);
    plot.AddItem(4, new CircleGangItem);
    plot.PairFixturePixelMapItem(5, 2);
    BatchRefIndex index;
    index.Add(ShowItemId(2, 7), 3);
    index.Add(ShowItemId(5, 4), 3);
    Batch batch;
    batch.m_showItemIds = {ShowItemId(2, 7), ShowItemId(5, 4)};
    Link link;
    link.Replace(4, 2, 7, CommandType_Back);
    void const* const values[] = {&plot.items, &plot, &index.m_index, &index, &batch, &link};
    char const* const names[] = {"item-map", "plot", "batch-map", "batch-index", "batch", "link"};
    char const* const formNames[] = {"plain-", "tagged-", "text-"};
    for (std::uint8_t form = 0; form < std::size(forms); ++form)
        for (std::uint8_t i = 0; i < std::size(codes); ++i)
            seeds.Add(std::string(formNames[form]) + names[i], Seed(i, form, values[i]));
}
