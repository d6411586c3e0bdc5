// A directory datastore's journal as a server reads it when it starts after
// a crash: the archive header, then records of archive id and object (or
// the removed marker), ended by 0xFFFFFFFF. A journal that reads whole
// writes back as one that reads as the same changes; whatever the bytes,
// reading ends.

#include "system/comm/store/comm_datastore_directory.h"

#include "system/comm/store/fuzz/StoreFuzzSupport.h"
#include "system/os/ospath.h"
#include "testsupport/fuzz/FuzzTarget.h"

#include <filesystem>

using testsupport::fuzz::Check;

namespace {

using storefuzz::Bytes;
using storefuzz::Store;

// Opens the journal's reader and writer to the target.
class JournalStore : public Comm::DatastoreDirectory {
public:
    using DatastoreDirectory::DatastoreDirectory;
    using DatastoreDirectory::ReadJournal;
    using DatastoreDirectory::WriteJournal;

    qor::gstring JournalPath() const { return Os::make_path(GetPath().c_str(), JournalFileName); }
};

struct Held {
    Held() { std::filesystem::create_directories(Store::Narrow(journal->GetPath())); }
    Store store;
    qor::counted_ref<JournalStore> journal{new JournalStore(store.Schema(), store.Server(), store.Mapper())};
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
    // Each input maps its own archive ids.
    held.store.Mapper().Clear();
    Store::Put(held.journal->JournalPath(), Bytes(data, data + size));
    Comm::ObjectMap changes;
    if (!held.journal->ReadJournal(changes))
        return 0;
    Check(held.journal->WriteJournal(changes), "changes read from a journal could not be written");
    Comm::ObjectMap again;
    Check(held.journal->ReadJournal(again), "a journal the datastore wrote does not read whole");
    Check(Store::Form(again) == Store::Form(changes), "a journal does not read back as the changes written");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    Held& held = TheStore();
    Comm::ObjectMap const commits[] = {
        {},
        {{100, Store::Plain(65, 1)}},
        {{100, Store::Plain(65, 4)}, {101, Store::Removed()}, {4000, Store::Plain(90, 2)}},
    };
    char const* const names[] = {"empty", "one", "mixed"};
    for (std::size_t i = 0; i < std::size(commits); ++i) {
        held.store.Mapper().Clear();
        if (held.journal->WriteJournal(commits[i]))
            seeds.Add(names[i], Store::Get(held.journal->JournalPath()));
    }
}
