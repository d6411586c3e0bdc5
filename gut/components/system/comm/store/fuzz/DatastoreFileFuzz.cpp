// A file datastore's file as a server reads it at its start: the archive
// header, then records of archive id, sequence number and object, ended by
// 0xFFFFFFFF. A file that reads whole writes back as one that reads as the
// same objects; whatever the bytes, reading ends.

#include "system/comm/store/comm_datastore_file.h"

#include "system/comm/store/fuzz/StoreFuzzSupport.h"
#include "testsupport/fuzz/FuzzTarget.h"

using testsupport::fuzz::Check;

namespace {

using storefuzz::Bytes;
using storefuzz::Store;

struct FileStore {
    Store store;
    qor::counted_ref<Comm::DatastoreFile> file{new Comm::DatastoreFile(store.Schema(), store.Server(), store.Mapper())};
};

FileStore& TheStore()
{
    static FileStore held;
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    FileStore& held = TheStore();
    // Each input maps its own archive ids.
    held.store.Mapper().Clear();
    Store::Put(held.file->GetPath(), Bytes(data, data + size));
    Comm::ObjectMap objects;
    if (!held.file->ReadFile(objects))
        return 0;
    Check(held.file->WriteFile(objects), "objects read from a file could not be written");
    Comm::ObjectMap again;
    Check(held.file->ReadFile(again), "a file the datastore wrote does not read whole");
    Check(Store::Form(again) == Store::Form(objects), "a file does not read back as the objects written");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    FileStore& held = TheStore();
    Comm::ObjectMap const shows[] = {
        {},
        {{100, Store::Plain(65, 1)}},
        {{100, Store::Plain(65, 3)}, {101, Store::Plain(66, 1)}, {4000, Store::Plain(90, 7)}},
    };
    char const* const names[] = {"empty", "one", "three"};
    for (std::size_t i = 0; i < std::size(shows); ++i) {
        held.store.Mapper().Clear();
        if (held.file->WriteFile(shows[i]))
            seeds.Add(names[i], Store::Get(held.file->GetPath()));
    }
}
