#include "lightinglayer/lumadex/show/lumadex_check_page_entries.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "lightinglayer/lumadex/misc/lumadex_object_ref.h"
#include "lightinglayer/lumadex/misc/lumadex_show_item.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_maintenance_report.h"
#include "system/comm/database/comm_array_iterator.h"
#include "system/comm/database/comm_database.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/qorlib/globals.h"

#include <vector>

namespace Lumadex {

namespace {

constexpr std::uint16_t empty_entry = 0xFFFF;

// Whether the entry's object is there and out of the attic; what is not is logged.
bool Holds(Comm::EditSession& session, PageEntry const& entry)
{
    ShowItemId const item = entry.playbackDescriptor.item;
    if (item.ObjectHalf() == empty_entry)
        return true;
    unsigned int const array = item.GetArrayId();
    unsigned int const object = item.GetObjectId();
    Comm::ObjectRef<Comm::Object> const found = session.GetObject(array, object, throw_off);
    if (!found) {
        OS_LOG(CheckPageEntriesLogContext(), Os::Log::Error, "Missing a=" << array << " o=" << object);
        return false;
    }
    auto const* shown = dynamic_cast<ShowItem const*>(found.GetObject());
    if (shown && shown->IsInAttic()) {
        OS_LOG(CheckPageEntriesLogContext(), Os::Log::Error, "Atticd a=" << array << " o=" << object);
        return false;
    }
    return true;
}

} // namespace

Task::Progress::Result CheckPageEntriesIntegrity(Task::Progress& progress)
{
    MaintenanceInform(progress, CheckPageEntriesLogContext(), MaintenanceText("Checking page entries integrity"));
    Comm::Database& database = *Database::Get();
    Comm::EditSession* const session = Comm::EditSession::GetSelected(database);
    Trap(!session);
    Comm::EditIterator<Page> it(database.GetArray(Page::ArrayId));
    while (it.next(Comm::ObjectIsType<Page>(), throw_off)) {
        if (it->IsInAttic())
            continue;
        std::size_t const count = it->pageEntries.size();
        // Positions of the dangling entries, found (and logged) once.
        std::vector<std::size_t> dangling;
        std::size_t position = 0;
        for (PageEntry const& entry : it->pageEntries) {
            if (!Holds(*session, entry))
                dangling.push_back(position);
            ++position;
        }
        if (!dangling.empty()) {
            Comm::ObjectRef<Page> page = As<Page>(session->GetObject(Page::ArrayId, it.GetId(), throw_off));
            if (page) {
                auto next = dangling.begin();
                position = 0;
                for (auto entry = page->pageEntries.begin(); entry != page->pageEntries.end(); ++position)
                    if (next != dangling.end() && *next == position) {
                        entry = page->pageEntries.erase(entry);
                        ++next;
                    } else {
                        ++entry;
                    }
                session->UpdateObject(Page::ArrayId, it.GetId(), Comm::ObjectRef<Comm::Object>(page.get()), throw_off);
            }
        }
        progress.MoveCurrent(static_cast<long long>(count));
    }
    return Task::Progress::Success;
}

std::uint64_t CheckPageEntriesCount()
{
    std::uint64_t count = 0;
    Comm::EditIterator<Page> it(Database::Get()->GetArray(Page::ArrayId));
    while (it.next(Comm::ObjectIsType<Page>(), throw_off))
        if (!it->IsInAttic())
            count += it->pageEntries.size();
    return count;
}

Os::Log::Context const& CheckPageEntriesLogContext()
{
    static Os::Log::Context const context("CheckPageEntriesIntegrity", *LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

} // namespace Lumadex
