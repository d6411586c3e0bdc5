// A fixture's patch records and the DMX map in their plain binary forms, as
// nodes send them with their universes. Whatever reads whole writes back a
// form that reads whole as the same bytes.

#include "lightinglayer/lumadex/library/lumadex_dmx_map.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"
#include "testsupport/fuzz/PlainForms.h"

namespace {

using testsupport::fuzz::PlainForms;

xtti::type_code const patchCodes[] = {241, Lumadex::DmxMap::TypeCode, Lumadex::DmxMapUniverse::TypeCode};
PlainForms const forms{patchCodes};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    forms.Test(data, size);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Lumadex::PatchRecords records;
    auto* dmx = new Lumadex::DMXRecord(3, 1, 500, Lumadex::DmxPatchPointId::Intensity);
    dmx->comment = L"front";
    records.push_back(dmx);
    auto* citp = new Lumadex::CitpRecord;
    citp->m_uuid = "media-1";
    citp->m_address.portNum = 4809;
    records.push_back(citp);
    records.push_back(new Lumadex::KestrineRecord);
    records.push_back(new Lumadex::PixelSourceRecord);
    auto* video = new Lumadex::VideoRecord;
    video->m_port = "<Videorecord/>";
    records.push_back(video);
    forms.AddSeed(seeds, "records", 241, &records);

    Lumadex::DmxMap map;
    for (unsigned int universe = 0; universe < 2; ++universe)
        map.universes.push_back(new Lumadex::DmxMapUniverse(3, universe));
    map.universes.front().fixtures.push_back(new Lumadex::DmxMapFixture(7, 0, 12, Lumadex::DmxPatchPointId::Fixture));
    map.universes.front().fixtures.push_back(new Lumadex::DmxMapFixture(8, 12, 1, Lumadex::DmxPatchPointId::Intensity));
    forms.AddSeed(seeds, "map", map);
    forms.AddSeed(seeds, "universe", map.universes.front());
}
