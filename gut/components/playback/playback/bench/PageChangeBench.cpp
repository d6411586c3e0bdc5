// A console's page change on its owner, in a playback cloud of a network
// namespace of its own: the current page turns between two show pages of 100
// entries each, on every master of the console's surface and of nine wings,
// over a template page of 50 entries on the same masters (150 show entries a
// build), every playback already made. Beside it the same change replayed on
// a copy of another console's page, and a plain loop that binds the same
// entries into the same surfaces' masters from a map of the playbacks. The
// counters give the longest time one change held the console lock.
//
// The library starts once a process: run apart from the other benchmarks of
// this program, with --benchmark_filter=PageChange.

#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_playback.h"
#include "playback/playback/pb_surface.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/network/lumadex_preferences.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/show/lumadex_security.h"
#include "system/xtti/xtti.h"
#include "task/progress/NullProgress.h"
#include "testsupport/comm/MemoryDatabase.h"
#include "testsupport/playback/ConsoleCloud.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/Eventually.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned int Wings = 9;
constexpr unsigned int Masters = 10;
constexpr unsigned int TemplateEntries = 50;
constexpr std::uint32_t PageA = 3;
constexpr std::uint32_t PageB = 4;
constexpr std::uint32_t TemplatePage = 2;

// Times the outermost holds of the console lock taken through the page on
// the benchmark's thread.
class TimedPage : public pb::Page {
public:
    using pb::Page::Page;

    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        pb::Page::Lock();
        if (std::this_thread::get_id() == timed && m_depth++ == 0)
            m_since = std::chrono::steady_clock::now();
    }
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS
    {
        if (std::this_thread::get_id() == timed && --m_depth == 0)
            longest = std::max(longest, std::chrono::steady_clock::now() - m_since);
        pb::Page::Unlock();
    }

    static inline std::thread::id timed;
    static inline std::chrono::steady_clock::duration longest{};

private:
    mutable int m_depth = 0;
    mutable std::chrono::steady_clock::time_point m_since;
};

// The scene a show page plays on a master: the pages' sets are apart.
unsigned int SceneOf(std::uint32_t page, unsigned int surface, unsigned int master)
{
    return page * 1000 + surface * Masters + master + 1;
}

struct Rig {
    Rig()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        if (pb::IsInitialized()) {
            error = "another benchmark's library runs in this process: run with --benchmark_filter=PageChange";
            return;
        }
        if (!cloud.Error().empty() || !cloud.Start([]() -> pb::Page* { return new TimedPage(); })) {
            error = cloud.Error().empty() ? "the console did not start" : cloud.Error();
            return;
        }
        for (unsigned int wing = 0; wing < Wings; ++wing)
            if (!cloud.AddWing(static_cast<int>(wing) + 2, static_cast<int>(Masters)).IsValid()) {
                error = "a wing was not made";
                return;
            }
        if (!testsupport::Eventually([&] { return cloud.Console()->Surfaces().size() == 2 + Wings; }, 5000, 5)) {
            error = "the wings did not join the console";
            return;
        }
        MakeShow();
        page = cloud::HObject<TimedPage>(cloud.Console()->GetPage());
        copy = ForeignCopy();
        if (!page.IsValid() || !copy.IsValid()) {
            error = "no page";
            return;
        }
        // Every playback made, and each page built once on both.
        for (std::uint32_t target : {PageA, PageB, PageA}) {
            page->DoPageChange(target, Comm::version_num(0), false, false);
            copy->DoPageChange(target, Comm::version_num(0), false, false);
        }
        if (page->CurrentPageId() != PageA || page->EntryList().size() < 100)
            error = "the page was not built";
        for (std::uint32_t target : {PageA, PageB})
            for (unsigned int surface = 1; surface <= 1 + Wings; ++surface)
                for (unsigned int master = 0; master < Masters; ++master)
                    playbacks[target].push_back(pb::Playback::Find(5, SceneOf(target, surface, master)));
        for (unsigned int surface = 1; surface <= 1 + Wings; ++surface)
            surfaces[surface] = cloud.Console()->Surface(static_cast<int>(surface));
    }

    ~Rig()
    {
        Lumadex::PublicDirectory::parray = {};
        Lumadex::Page::parray = {};
        Lumadex::Preferences::parray = {};
    }
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    void MakeShow()
    {
        arrays = new testsupport::MemoryDatabase(0, false);
        for (unsigned int array : {1u, Lumadex::Page::ArrayId, Lumadex::Preferences::ArrayId}) {
            Comm::SchemaRef const schema(new Comm::Schema(array, L"array"));
            schema->SetArchiveSize(0x10000);
            schema->SetSimpleIdMapper(0);
            arrays->RegisterSchema(schema);
        }
        if (!arrays->Initialize(Task::NullProgress)) {
            error = "the show did not open";
            return;
        }
        Lumadex::PublicDirectory::parray = arrays->GetArray(1);
        Lumadex::Page::parray = arrays->GetArray(Lumadex::Page::ArrayId);
        Lumadex::Preferences::parray = arrays->GetArray(Lumadex::Preferences::ArrayId);
        auto* directory = new Lumadex::PageDirectory();
        for (std::uint32_t id = 1; id <= PageB; ++id) {
            auto* shown = new Lumadex::Page();
            shown->name = (L"page " + std::to_wstring(id)).c_str();
            unsigned int entries = 0;
            for (unsigned int surface = 1; surface <= 1 + Wings; ++surface)
                for (unsigned int master = 0; master < Masters; ++master) {
                    if (id < PageA && (id == 1 || entries == TemplateEntries))
                        continue;
                    auto* entry = new Lumadex::PageEntry();
                    entry->playbackDescriptor = pb::MakeDescriptor(5, SceneOf(id, surface, master));
                    entry->surfaceType = surface == 1 ? Lumadex::SurfaceType_Console : Lumadex::SurfaceType_Wing;
                    entry->surfaceNumber = surface == 1 ? 0 : surface - 2;
                    entry->masterIndex = master;
                    shown->pageEntries.push_back(entry);
                    ++entries;
                }
            Add(Lumadex::Page::ArrayId, id, shown);
            directory->directory.m_list.emplace_back(Lumadex::Page::ArrayId, id);
        }
        Add(1, Lumadex::Page::DirectoryObject, directory);
        auto* prefs = new Lumadex::Preferences();
        prefs->playbackDefault.templatePageId = Lumadex::PageId(TemplatePage);
        prefs->playbackDefault.pageChangeOption = Lumadex::PageChangeOptions_ReleaseAll;
        Add(Lumadex::Preferences::ArrayId, Security::GetCurrentUser(throw_on), prefs);
        if (pb::HPage const own = cloud.Console()->GetPage(); own.IsValid())
            own->loadPrefs();
    }
    void Add(unsigned int array, unsigned int id, Comm::Object* object)
    {
        Comm::object_reference at;
        at.id = id;
        if (!arrays->GetArray(array)->AddObject(at, Comm::ObjectRef<Comm::Object>(object), throw_off))
            error = "the show's object " + std::to_string(id) + " was not added";
    }
    // A copy of another console's page, as a node that does not own it holds.
    cloud::HObject<pb::Page> ForeignCopy()
    {
        auto* foreign = new pb::Page(pb::Cloud(), pb::GroupPage);
        std::vector<std::uint8_t> bytes = {0x02, 0x00, 0x00, 0x00, 0x00, 0x46};
        auto const word = [&](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        };
        word(TemplatePage);
        word(pb::Page::NoPage);
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
        word(TemplatePage);
        word(Lumadex::PageChangeOptions_ReleaseAll);
        word(Security::GetCurrentUser(throw_on));
        testsupport::ByteStream in(bytes);
        foreign->Read(in);
        return cloud::HObject<pb::Page>(pb::Cloud()->Push(foreign, cloud::Cloud::DirectMode, true, false));
    }

    // The handles go before the library stops with the console's cloud.
    testsupport::ConsoleCloud cloud;
    qor::counted_ref<testsupport::MemoryDatabase> arrays;
    cloud::HObject<TimedPage> page;
    cloud::HObject<pb::Page> copy;
    std::map<std::uint32_t, std::vector<pb::HPlayback>> playbacks;
    std::array<pb::HSurface, 2 + Wings> surfaces;
    std::string error;
};

// Ended before the network clock, which the playbacks listen to.
Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void PageChangeGut(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    TimedPage::timed = std::this_thread::get_id();
    TimedPage::longest = {};
    std::uint32_t target = PageB;
    for (auto _ : state) {
        rig.page->DoPageChange(target, Comm::version_num(0), false, false);
        target = target == PageA ? PageB : PageA;
    }
    TimedPage::timed = {};
    state.counters["entries"] = double(rig.page->EntryList().size());
    state.counters["longest_lock_ms"] =
        double(std::chrono::duration_cast<std::chrono::microseconds>(TimedPage::longest).count()) / 1000.0;
}

void PageChangeReplay(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::uint32_t target = rig.copy->CurrentPageId() == PageA ? PageB : PageA;
    for (auto _ : state) {
        rig.copy->DoPageChange(target, Comm::version_num(0), false, false);
        target = target == PageA ? PageB : PageA;
    }
    state.counters["entries"] = double(rig.copy->EntryList().size());
}

// The same entries bound by hand: each master of the surfaces takes its
// page's playback from a map by descriptor, as the page's surface pass
// binds them.
void PageChangeReference(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    std::map<Lumadex::PlayBackDescriptor, pb::HPlayback> byDescriptor;
    for (auto const& [id, list] : rig.playbacks)
        for (pb::HPlayback const& playback : list)
            byDescriptor.emplace(playback->Descriptor(), playback);
    std::uint32_t target = PageB;
    for (auto _ : state) {
        for (unsigned int surface = 1; surface <= 1 + Wings; ++surface) {
            pb::HSurface const& on = rig.surfaces[surface];
            for (unsigned int master = 0; master < Masters; ++master) {
                auto const found = byDescriptor.find(pb::MakeDescriptor(5, SceneOf(target, surface, master)));
                on->SetPlayback(static_cast<int>(master), found->second, false, false, false, true, false);
            }
        }
        target = target == PageA ? PageB : PageA;
    }
}

} // namespace

BENCHMARK(PageChangeGut)->Name("PageChange150/gut")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(PageChangeReplay)->Name("PageChange150/replay")->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(PageChangeReference)->Name("PageChange150/reference")->Unit(benchmark::kMillisecond)->Iterations(200);
