// A change set as it arrives from a peer or a datastore file: a schema
// object map in the plain binary form, with its references' markers and
// type-coded objects. What reads as good writes back in a form that reads
// as the same; what does not read whole leaves the map it was read into as
// it was.

#include "system/comm/object/comm_object_map.h"

#include "system/xtti/glue.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <algorithm>
#include <string>

using testsupport::fuzz::Check;

namespace commfuzz {

// A stored object with a member of its own.
struct Cue : Comm::Object {
    xtti::type_code GetTypeCode_private() const override { return 60451; }
    int number = 0;
    static xtti::member_map const member_list;
};

} // namespace commfuzz

XTTI_DECLARE(commfuzz::Cue);

xtti::member_map const commfuzz::Cue::member_list =
    XTTI_MEMBERS(commfuzz::Cue, XTTI_MEMBER(number, 21, 1), XTTI_BASE(Comm::Object, 54, 2, L"Comm::Object"));
XTTI_CLASS(commfuzz_Cue, commfuzz::Cue, 60451, "commfuzz::Cue", commfuzz::Cue::member_list, lifecycle);

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class M>
Bytes Written(M const& map)
{
    testsupport::ByteStream out;
    out << map;
    return out.Bytes();
}

Comm::SchemaObjectMap Prefilled()
{
    auto* cue = new commfuzz::Cue;
    cue->number = 7;
    cue->SetSequence(40);
    Comm::ObjectRef<Comm::Object> removed;
    removed.SetDeleted();
    return {{1, {{2, Comm::ObjectRef<Comm::Object>(cue)}, {3, removed}}}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Comm::SchemaObjectMap map = Prefilled();
    Bytes const before = Written(map);
    testsupport::ByteStream in(Bytes(data, data + size));
    in >> map;
    if (!in.igood()) {
        Check(Written(map) == before, "a change set read short was taken in");
        return 0;
    }
    Bytes const once = Written(map);
    Comm::SchemaObjectMap again;
    testsupport::ByteStream back(once);
    back >> again;
    Check(back.igood() && back.ReadPosition() == once.size(), "a map's own form does not read whole");
    Check(Written(again) == once, "a map's own form does not read back as itself");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    seeds.Add("empty", Written(Comm::SchemaObjectMap()));
    seeds.Add("prefilled", Written(Prefilled()));
    Comm::ObjectRef<Comm::Object> notLoaded;
    notLoaded.SetNotLoaded();
    Comm::SchemaObjectMap mixed = Prefilled();
    mixed[4] = {};
    mixed[9] = {{0, notLoaded}, {0xFFFFFFFE, Comm::ObjectRef<Comm::Object>()}};
    seeds.Add("mixed", Written(mixed));
}
