#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"

qor::counted_ref<Comm::Array> Lumadex::PublicDirectory::parray;

xtti::member_map const Lumadex::PublicDirectory::member_list = XTTI_MEMBERS(
    Lumadex::PublicDirectory, XTTI_MEMBER(directory, 183, 98), XTTI_BASE(Lumadex::ShowItem, 5, 97, L"ShowItem"));
// Only the collections' own directories are made.
XTTI_CLASS(PublicDirectory, Lumadex::PublicDirectory, 184, "PublicDirectory", Lumadex::PublicDirectory::member_list);
