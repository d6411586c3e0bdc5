// Id maps as a backup receives them from the active server: the same bytes
// read as a schema archive id map and as one schema's map. What reads as
// good writes back in a form that reads as the same; what does not read
// whole leaves the map it was read into as it was.

#include "system/comm/store/comm_id_map.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <vector>

using testsupport::fuzz::Check;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class M>
Bytes Written(M const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

Comm::SchemaArchiveIdMap Prefilled()
{
    return {{3, {{5, 65536}, {1022, 1022}}}, {4, {}}};
}

template <class M>
void ReadAndCheck(Bytes const& input, M map)
{
    Bytes const before = Written(map);
    testsupport::ByteStream in(input);
    in >> map;
    if (!in.igood()) {
        Check(Written(map) == before, "a map read short was taken in");
        return;
    }
    Bytes const once = Written(map);
    M again;
    testsupport::ByteStream back(once);
    back >> again;
    Check(back.igood() && back.ReadPosition() == once.size(), "a map's own form does not read whole");
    Check(Written(again) == once, "a map's own form does not read back as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Bytes const input(data, data + size);
    ReadAndCheck(input, Prefilled());
    ReadAndCheck(input, Comm::ObjectIdMap{{65536, 5}, {1022, 1022}});
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("empty", Written(Comm::SchemaArchiveIdMap()));
    seeds.Add("prefilled", Written(Prefilled()));
    seeds.Add("inner", Written(Comm::ArchiveIdMap{{5, 65536}, {0xFFFFFFFE, 0xFFFFFFFF}}));
    Comm::SchemaArchiveIdMap several = Prefilled();
    several[0xFFFFFFFE] = {{0, 0}};
    several[9] = {{100, 70000}, {101, 70001}, {102, 70002}};
    seeds.Add("several", Written(several));
}
