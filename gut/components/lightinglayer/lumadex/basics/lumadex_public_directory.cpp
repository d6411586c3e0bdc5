/*
 * Makes sure that a collection's directory object exists in the directories array and is bound to
 * a database. EnsurePublicDirectory finds the array on the server, leaves the work to
 * SetUpPublicDirectory and turns its result into a bool and an error line; DirectorySetUpFailure
 * gives the same results as text fragments. Once the directory has its content array, a repeated
 * set-up changes nothing.
 */
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"

#include "system/comm/object/comm_object_ref.h"
#include "system/comm/server/comm_server.h"

Lumadex::DirectorySetUp Lumadex::SetUpPublicDirectory(Comm::Array& directories, unsigned int objectId,
                                                      Comm::Database const& database, PublicDirectory* (*make)())
{
    // The factory runs only when the array has no such object, so an existing directory is kept.
    if (!directories.GetObject(objectId, throw_off)) {
        Comm::object_reference at;
        at.id = objectId;
        if (!directories.AddObject(at, Comm::ObjectRef<Comm::Object>(make()), throw_off))
            return DirectorySetUp::AddFailed;
    }
    // Read from the array again even after an add, so both routes continue with the object that
    // the array holds.
    Comm::ObjectRef<PublicDirectory> directory(directories.GetObject(objectId, throw_off).GetObject());
    if (!directory)
        return DirectorySetUp::NotADirectory;
    // A content array shows that the binding is already done, which spares the update below.
    if (directory.get()->directory.GetPContentArray())
        return DirectorySetUp::Ready;
    directory->directory.SetDatabaseContext(database);
    // The binding changed the object, so it goes back into the array before the result can be
    // Ready.
    if (!directories.UpdateObject(objectId, Comm::ObjectRef<Comm::Object>(directory.GetObject()), throw_off))
        return DirectorySetUp::UpdateFailed;
    return DirectorySetUp::Ready;
}

bool Lumadex::EnsurePublicDirectory(Comm::Server& server, unsigned int id, PublicDirectory* (*make)(),
                                    Os::Log::Context const& log)
{
    // Returns false itself, so each failure is logged and returned in one statement.
    auto const refuse = [&log](char const* text) {
        OS_LOG(log, Os::Log::Error, text);
        return false;
    };
    Comm::ArrayRef const directories = server.GetArray(1);
    if (!directories)
        return refuse("Directory array not found");
    switch (SetUpPublicDirectory(*directories, id, server, make)) {
    case DirectorySetUp::Ready:
        return true;
    case DirectorySetUp::AddFailed:
        return refuse("Directory add failed");
    case DirectorySetUp::NotADirectory:
        return refuse("Directory object is not a directory");
    case DirectorySetUp::UpdateFailed:
        return refuse("Directory update failed");
    }
    // Reached only by a value outside the enumeration, and then without a log line.
    return false;
}

qor::counted_ref<Comm::Array> Lumadex::PublicDirectory::parray;

xtti::member_map const Lumadex::PublicDirectory::member_list = XTTI_MEMBERS(
    Lumadex::PublicDirectory, XTTI_MEMBER(directory, 183, 98), XTTI_BASE(Lumadex::ShowItem, 5, 97, L"ShowItem"));
// Only the collections' own directories are made.
XTTI_CLASS(PublicDirectory, Lumadex::PublicDirectory, 184, "PublicDirectory", Lumadex::PublicDirectory::member_list);

char const* Lumadex::DirectorySetUpFailure(DirectorySetUp result)
{
    switch (result) {
    case DirectorySetUp::Ready:
        break;
    case DirectorySetUp::AddFailed:
        return " directory add failed";
    case DirectorySetUp::NotADirectory:
        return " directory object is not a directory";
    case DirectorySetUp::UpdateFailed:
        return " directory update failed";
    }
    return nullptr;
}
