#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"

#include "system/comm/object/comm_object_ref.h"

Lumadex::DirectorySetUp Lumadex::SetUpPublicDirectory(Comm::Array& directories, unsigned int objectId,
                                                      Comm::Database const& database, PublicDirectory* (*make)())
{
    if (!directories.GetObject(objectId, throw_off)) {
        Comm::object_reference at;
        at.id = objectId;
        if (!directories.AddObject(at, Comm::ObjectRef<Comm::Object>(make()), throw_off))
            return DirectorySetUp::AddFailed;
    }
    Comm::ObjectRef<PublicDirectory> directory(directories.GetObject(objectId, throw_off).GetObject());
    if (!directory)
        return DirectorySetUp::NotADirectory;
    if (directory.get()->directory.GetPContentArray())
        return DirectorySetUp::Ready;
    directory->directory.SetDatabaseContext(database);
    if (!directories.UpdateObject(objectId, Comm::ObjectRef<Comm::Object>(directory.GetObject()), throw_off))
        return DirectorySetUp::UpdateFailed;
    return DirectorySetUp::Ready;
}

qor::counted_ref<Comm::Array> Lumadex::PublicDirectory::parray;

xtti::member_map const Lumadex::PublicDirectory::member_list = XTTI_MEMBERS(
    Lumadex::PublicDirectory, XTTI_MEMBER(directory, 183, 98), XTTI_BASE(Lumadex::ShowItem, 5, 97, L"ShowItem"));
// Only the collections' own directories are made.
XTTI_CLASS(PublicDirectory, Lumadex::PublicDirectory, 184, "PublicDirectory", Lumadex::PublicDirectory::member_list);
