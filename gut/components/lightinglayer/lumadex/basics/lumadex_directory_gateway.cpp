/*
 * Finds the directory that a show item holds, names it for users, and rebuilds the lists of the
 * sub-directories filed in a public directory. A lookup tries the public directory first and then
 * the hook of directory items. The rebuild walks the filed items, groups the entries of the
 * sub-directories' array by owner and number in a single pass, swaps a new list into each
 * sub-directory, and ends with one commit of the session.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "task/progress/NullProgress.h"

#include <QObject>

#include <cstdint>
#include <map>

namespace Lumadex {

namespace {

// A null item fails both casts and comes out as null, so the callers need no check of their own.
template <class Item, class Found>
Found FindDirectory(Item* item)
{
    if (auto* p =
            dynamic_cast<std::conditional_t<std::is_const_v<Item>, PublicDirectory const, PublicDirectory>*>(item))
        return &p->directory;
    if (auto* d = dynamic_cast<std::conditional_t<std::is_const_v<Item>, DirectoryItem const, DirectoryItem>*>(item))
        return d->GetItemDirectory();
    return nullptr;
}

QString Wide(qor::gstring const& text)
{
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

} // namespace

Directory const* DirectoryGateway::GetDirectory(Comm::ConstObjectRef<ShowItem> const& item)
{
    return FindDirectory<ShowItem const, Directory const*>(item.get());
}

Directory* DirectoryGateway::GetDirectory(Comm::ObjectRef<ShowItem>& item)
{
    // Only an item that holds one is copied for the edit.
    if (!FindDirectory<ShowItem const, Directory const*>(item.get()))
        return nullptr;
    // The lookup runs again on what operator-> returns, because a pointer found before the copy
    // would lead into the shared item.
    return FindDirectory<ShowItem, Directory*>(item.operator->());
}

QString DirectoryGateway::GetTextName(Comm::ConstObjectRef<ShowItem> const& item)
{
    Directory const* const directory = GetDirectory(item);
    if (!directory)
        return QString();
    qor::gstring const own = item->GetName();
    if (own == L"ShowItem")
        return Wide(directory->GetTextName());
    // An item named Main whose directory is called Cue gives "Main" Cue. Both places are filled in
    // one call, so a %2 typed into the item's name stays plain text.
    return QObject::tr("\"%1\" %2").arg(Wide(own), Wide(directory->GetTextName()));
}

void DirectoryGateway::refresh(Comm::EditSession* session, int publicDirectory)
{
    Comm::ObjectRef<ShowItem> const holder =
        As<ShowItem>(session->GetObject(1, static_cast<unsigned int>(publicDirectory), throw_off));
    // The conversion picks the const overload: the holder is only read here and must not be copied
    // for editing.
    Directory const* const directory = GetDirectory(Comm::ConstObjectRef<ShowItem>(holder));
    if (!directory)
        return;
    Comm::Database& database = session->GetDatabase();
    unsigned int const itemArray = directory->GetContentArray();
    // Every filed item of the sub-directories' array, by owner and number,
    // made when the first sub-directory is met: they all share that array.
    std::map<std::uint32_t, std::map<std::uint32_t, unsigned int>> byOwner;
    // A flag is needed because an empty map would not tell "not collected yet" from "collected,
    // nothing filed", and the pass would run again for each sub-directory.
    bool collected = false;
    Comm::EditIterator<DirectoryItem> it(database.GetArray(itemArray));
    while (it.next(Comm::ObjectIsType<DirectoryItem>(), throw_off)) {
        if (it->IsInAttic() || DirectoryItem::numberInvalid(it->number))
            continue;
        Comm::ObjectRef<ShowItem> item = As<ShowItem>(session->GetObject(itemArray, it.GetId(), throw_off));
        Directory* const sub = GetDirectory(item);
        if (!sub)
            continue;
        if (!collected) {
            collected = true;
            Comm::EditIterator<DirectoryItem> subItem(database.GetArray(sub->GetContentArray()));
            // The inner map sorts by NumberKey, so reading it out gives the order a directory
            // needs: 2.5 becomes 2 * 65536 + 5000 = 136072 and comes before 10, which is 655360.
            while (subItem.next(Comm::ObjectIsType<DirectoryItem>(), throw_off))
                if (!subItem->IsInAttic() && !DirectoryItem::numberInvalid(subItem->number))
                    byOwner[ShowItemId::Widen(subItem->GetDirectoryId().ObjectHalf())][NumberKey(subItem->number)] =
                        subItem.GetId();
        }
        // A sub-directory that owns no filed item gets an empty list, which drops what it listed
        // before.
        std::list<ShowItemId> list;
        if (auto const owned = byOwner.find(it.GetId()); owned != byOwner.end())
            for (auto const& [key, id] : owned->second)
                list.push_back(ShowItemId(sub->GetContentArray(), id));
        sub->m_list.swap(list);
        session->UpdateObject(itemArray, it.GetId(), Comm::ObjectRef<Comm::Object>(item.get()), throw_off);
    }
    // The lists stay in memory; the next refresh builds them again.
    if (!session->Commit(throw_off, Task::NullProgress))
        OS_LOG(*LumadexLogContext(), Os::Log::Error,
               "The rebuilt lists of directory " << publicDirectory << " could not be committed");
}

} // namespace Lumadex
