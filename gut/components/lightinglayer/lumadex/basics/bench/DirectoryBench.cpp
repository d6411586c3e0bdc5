// A numbered directory of 10,000 items in a show held in memory: linking
// one item again under its number in an edit session, and rebuilding the
// directory from the items' numbers with the session's commit; each beside
// a std::map keyed by number that files the same items the same way, with
// the items in a map by id in place of the show's array.

#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "system/comm/database/comm_edit_session.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/system/ScopedLogMask.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace Lumadex;

constexpr unsigned int Items = 10000;
constexpr unsigned int ItemArray = 2;
// The item linked again, in the middle of the directory.
constexpr unsigned int Linked = Items / 2;

// Item i (1 to 10,000) numbered i, every tenth in the attic, filed in the
// list directory, which lists them all.
class DirectoryShow {
public:
    DirectoryShow()
    {
        xtti::initialise();
        auto* holder = new testsupport::TestDirectory(ItemArray, 0, L"List");
        for (unsigned int id = 1; id <= Items; ++id) {
            auto* item = new testsupport::TestItem(ItemArray, DirectoryId(1, 0), decimal(std::uint16_t(id), 0));
            if (id % 10 == 0)
                item->Attic();
            m_show.Store(ItemArray, id, item);
            holder->directory.m_list.push_back(ShowItemId(ItemArray, id));
        }
        m_directory.m_list = holder->directory.m_list;
        m_show.Store(1, 0, holder);
        m_show.Open();
        m_directory.SetDatabaseContext(m_show.Database());
    }

    Comm::Database& Database() const { return m_show.Database(); }
    Directory& List() { return m_directory; }

private:
    // The summary each rebuild logs is left out of the timing.
    testsupport::ScopedLogMask const m_quiet{"Lumadex.Directory", Os::Log::Error | Os::Log::Critical};
    testsupport::CurrentShow m_show{{1, ItemArray}};
    Directory m_directory{ItemArray, DirectoryId(1, 0), L"List"};
};

void LinkObjectGut(benchmark::State& state)
{
    DirectoryShow show;
    Comm::EditControl edit(show.Database());
    for (auto _ : state) {
        bool const linked = show.List().LinkObject(Linked, decimal(Linked, 0), &edit);
        benchmark::DoNotOptimize(linked);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// What the reference files: the items by id, each with its number, holder
// and zone.
struct Item {
    std::uint32_t number;
    unsigned int holder;
    bool attic;
};

std::map<unsigned int, Item> ReferenceItems()
{
    std::map<unsigned int, Item> items;
    for (unsigned int id = 1; id <= Items; ++id)
        items[id] = Item{NumberKey(decimal(std::uint16_t(id), 0)), 0, id % 10 == 0};
    return items;
}

void LinkObjectReference(benchmark::State& state)
{
    std::map<unsigned int, Item> items = ReferenceItems();
    std::multimap<std::uint32_t, unsigned int> directory;
    for (auto const& [id, item] : items)
        directory.emplace(item.number, id);
    std::uint32_t const position = NumberKey(decimal(Linked, 0));
    for (auto _ : state) {
        // The item's old entry out, the new one after every entry of its number.
        Item& item = items.at(Linked);
        auto const [first, last] = directory.equal_range(item.number);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == Linked) {
                directory.erase(entry);
                break;
            }
        directory.emplace_hint(directory.upper_bound(position), position, Linked);
        item.number = position;
        benchmark::DoNotOptimize(directory);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void RefreshGut(benchmark::State& state)
{
    DirectoryShow show;
    for (auto _ : state) {
        Comm::EditControl edit(show.Database());
        Directory::refresh(&edit, DirectoryId(1, 0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Items));
}

void RefreshReference(benchmark::State& state)
{
    std::map<unsigned int, Item> const items = ReferenceItems();
    std::list<ShowItemId> stored;
    for (auto _ : state) {
        std::vector<unsigned int> attic, orphan, badNumber, duplicate;
        std::map<std::uint32_t, unsigned int> filed;
        for (auto const& [id, item] : items) {
            if (item.attic) {
                attic.push_back(id);
                continue;
            }
            bool candidate = true;
            if (item.number == 0 || item.number >> 16 > 32767) {
                badNumber.push_back(id);
                candidate = false;
            } else if (item.holder != 0) {
                orphan.push_back(id);
                candidate = false;
            }
            if (filed.count(item.number))
                duplicate.push_back(id);
            if (candidate)
                filed[item.number] = id;
        }
        std::list<ShowItemId> list;
        for (auto const& [number, id] : filed)
            list.push_back(ShowItemId(ItemArray, id));
        stored.swap(list);
        benchmark::DoNotOptimize(stored);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Items));
}

} // namespace

BENCHMARK(LinkObjectGut)->Name("LinkObject/gut")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LinkObjectReference)->Name("LinkObject/reference")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshGut)->Name("Refresh/gut")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshReference)->Name("Refresh/reference")->UseRealTime()->Unit(benchmark::kMillisecond);
