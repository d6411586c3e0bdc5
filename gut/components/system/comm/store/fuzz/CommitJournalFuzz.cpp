// A commit's journal as a server reads it when it starts after a crash:
// the archive header, then per array its id and its changes (an archive id
// and an object or the deleted marker), each list closed by 0xFFFFFFFF. A
// journal that reads whole writes back as one that reads as the same
// changes; whatever the bytes, reading ends.

#include "system/comm/store/comm_commit_journal.h"

#include "system/comm/store/fuzz/StoreFuzzSupport.h"
#include "system/os/ospath.h"
#include "testsupport/fuzz/FuzzTarget.h"

using testsupport::fuzz::Check;

namespace {

using Changes = Comm::CommitJournal::Changes;
using storefuzz::Bytes;
using storefuzz::Store;

Bytes Form(Changes const& changes)
{
    testsupport::ByteStream out;
    for (auto const& [array, objects] : changes) {
        Comm::ObjectMap map;
        for (auto const& [archiveId, ref] : objects)
            map.emplace(archiveId, ref);
        out << std::uint32_t(array) << map;
    }
    return out.Bytes();
}

struct Held {
    Store store;
    qor::gstring const path{Os::make_path(store.Directory().c_str(), L".journal.z3")};
};

Held& TheStore()
{
    static Held held;
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Held& held = TheStore();
    Store::Put(held.path, Bytes(data, data + size));
    Changes changes;
    if (!Comm::CommitJournal::Read(held.path, held.store.Server(), changes))
        return 0;
    Comm::CommitJournal::Write(held.path, held.store.Server(), changes);
    Changes again;
    Check(Comm::CommitJournal::Read(held.path, held.store.Server(), again),
          "a journal the server wrote does not read whole");
    Check(Form(again) == Form(changes), "a journal does not read back as the changes written");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Held& held = TheStore();
    Changes const commits[] = {
        {},
        {{17, {{65536, Store::Plain(65, 1)}}}},
        {{2, {{65536, Store::Plain(65, 4)}, {65537, Store::Removed()}}}, {17, {{12, Store::Plain(90, 2)}}}},
    };
    char const* const names[] = {"empty", "one", "two-arrays"};
    for (std::size_t i = 0; i < std::size(commits); ++i) {
        Comm::CommitJournal::Write(held.path, held.store.Server(), commits[i]);
        seeds.Add(names[i], Store::Get(held.path));
    }
}
