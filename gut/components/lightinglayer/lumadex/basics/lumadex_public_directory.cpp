#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"

#include "system/comm/server/comm_server.h"

namespace Lumadex {

bool EnsurePublicDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                           Os::Log::Context const& log)
{
    auto const refuse = [&log](char const* text) {
        OS_LOG(log, Os::Log::Error, text);
        return false;
    };
    Comm::ArrayRef const directories = server.GetArray(1);
    if (!directories)
        return refuse("Directory array not found");
    Comm::ObjectRef<Comm::Object> stored = directories->GetObject(id, throw_off);
    if (!stored) {
        Comm::object_reference at;
        at.id = id;
        if (!directories->AddObject(at, Comm::ObjectRef<Comm::Object>(make()), throw_off))
            return refuse("Directory add failed");
        // As stored, with the version an update must name.
        stored = directories->GetObject(id, throw_off);
    }
    Comm::ObjectRef<PublicDirectory> directory(stored.GetObject());
    if (!directory)
        return refuse("Directory object is not a directory");
    if (directory.get()->directory.GetPContentArray())
        return true;
    directory->directory.SetDatabaseContext(server);
    if (!directories->UpdateObject(id, Comm::ObjectRef<Comm::Object>(directory.GetObject()), throw_off))
        return refuse("Directory update failed");
    return true;
}

} // namespace Lumadex

qor::counted_ref<Comm::Array> Lumadex::PublicDirectory::parray;

xtti::member_map const Lumadex::PublicDirectory::member_list = XTTI_MEMBERS(
    Lumadex::PublicDirectory, XTTI_MEMBER(directory, 183, 98), XTTI_BASE(Lumadex::ShowItem, 5, 97, L"ShowItem"));
// Only the collections' own directories are made.
XTTI_CLASS(PublicDirectory, Lumadex::PublicDirectory, 184, "PublicDirectory", Lumadex::PublicDirectory::member_list);
