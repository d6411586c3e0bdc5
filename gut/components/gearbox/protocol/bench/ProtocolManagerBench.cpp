// The protocol manager's two heaviest calls, each beside a reference in the
// same run: SetMediaElements of one library of 255 media elements into a
// server's two objects (replicated to a second node of the model's test LAN)
// beside the same keys and values put into a plain tree of std::maps; and a
// fixture change listener's notice of 500 changed show fixtures, with 20
// servers linking 50 fixtures each, beside a plain loop that finds each
// changed fixture's server by its address in a hash map and makes the same
// tree writes.

#include "gearbox/linking/tests/InserterShow.h"
#include "gearbox/model/citp_fixture.h"
#include "gearbox/model/kestrine_fixture.h"
#include "gearbox/model/schema.h"
#include "gearbox/protocol/protocol_manager.h"
#include "gearbox/protocol/protocol_objects.h"
#include "system/xtti/xtti.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr unsigned int Elements = 255;
constexpr unsigned int Servers = 20, LinksEach = 50, Changed = 500;

unsigned int ServerIp(unsigned int server)
{
    return 10u << 24 | 1u << 8 | (server + 1);
}

std::string Dotted(unsigned int ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 0xFF) + "." + std::to_string(ip >> 8 & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

GearBox::FixtureEntity Server(std::string const& address)
{
    GearBox::FixtureEntity entity;
    entity.SetName("Bench");
    entity.SetType("MediaServer");
    entity.SetState("Running");
    entity.SetTcpIpAddress(address);
    entity.SetAutoPatchInfo("{ }");
    entity.SetProtocol(GearBox::FixtureEntity::Citp);
    return entity;
}

// Show fixtures 1 to 1,000, fixture f patched to server (f - 1) / 50.
std::vector<linkingtest::ShowFixture> ShowFixtures()
{
    std::vector<linkingtest::ShowFixture> fixtures;
    for (unsigned int id = 1; id <= Servers * LinksEach; ++id)
        fixtures.push_back({id, 1, {linkingtest::Dmx(1), linkingtest::Citp(ServerIp((id - 1) / LinksEach), 0)}});
    return fixtures;
}

struct Bench {
    Bench()
    {
        if (!xtti::is_initialised())
            xtti::initialise();
        lan = std::make_unique<linkingtest::ServerLan>();
        // The second node applies what it is sent on its own time, as a
        // real peer does: only the sending node's work is timed.
        lan->TcpOnRun();
        lan->RecordNothing();
        GearBox::CitpFixture::Initialize();
        GearBox::KestrineFixture::Initialize();
        show = std::make_unique<linkingtest::InserterShow>(
            std::vector<linkingtest::ShowType>{{1, linkingtest::TalVane, L"Pylo HD Global"}}, ShowFixtures());
        manager = std::make_unique<GearBox::ProtocolManager>();
        library = manager->AddFixture(Server("10.9.9.9"));
        for (unsigned int server = 0; server < Servers; ++server)
            linked.push_back(
                GearBox::LinkedObjectOf(*GearBox::ObjectOf(manager->AddFixture(Server(Dotted(ServerIp(server)))))));
        manager->StartListening();
        // Every show fixture linked once, as the listener links them.
        Comm::ObjectMap all;
        for (unsigned int id = 1; id <= Servers * LinksEach; ++id)
            all[id] = Lumadex::Fixture::parray->GetObject(id, throw_off);
        emit Lumadex::Fixture::parray->txObjectChange(all);
        for (unsigned int id = 1; id <= Changed; ++id)
            changed[id] = all[id];
        lan->Heard();
    }

    std::unique_ptr<linkingtest::ServerLan> lan;
    std::unique_ptr<linkingtest::InserterShow> show;
    std::unique_ptr<GearBox::ProtocolManager> manager;
    GearBox::Guid library;
    std::vector<GearBox::HFixture> linked;
    Comm::ObjectMap changed;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

// Whether the second node's copy of the library server holds the path.
bool ReachedThere(Bench& bench, std::string const& path)
{
    GearBox::Fixture* const there = bench.lan->There(bench.library);
    if (!there)
        return false;
    GearBox::TreeNode::Ptr const root = there->GetRootNode();
    return root && root->Find(qor::cstring(path)) != nullptr;
}

GearBox::MediaElements Catalogue()
{
    GearBox::MediaElements elements(5, 1);
    for (unsigned int number = 0; number < Elements; ++number) {
        GearBox::MediaElement element;
        element.SetNumber(number);
        element.SetName(L"Clip " + std::to_wstring(number));
        element.SetDmxRangeMin(number);
        element.SetDmxRangeMax(number);
        element.SetWidth(1920);
        element.SetHeight(1080);
        element.SetUrl("http://10.9.9.9:9000/zub/thumbnail?libid=5&element=" + std::to_string(number));
        elements.AddElement(number, element);
    }
    return elements;
}

GearBox::MediaLibrary LibraryFive()
{
    GearBox::MediaLibrary library;
    library.SetNumber(5);
    library.SetName(L"Clips");
    library.SetLibraryType(1);
    library.SetSubElementCount(Elements);
    return library;
}

void SetMediaElements_gut(benchmark::State& state)
{
    Bench& bench = Shared();
    GearBox::MediaLibraries libraries;
    libraries.AddLibrary(LibraryFive());
    bench.manager->SetMediaLibraries(bench.library, libraries);
    GearBox::MediaElements const elements = Catalogue();
    for (auto _ : state) {
        bench.manager->SetMediaElements(bench.library, elements);
        state.PauseTiming();
        // Each round writes the library anew.
        bench.manager->DeleteLibrary(bench.library, LibraryFive());
        bench.manager->SetMediaLibraries(bench.library, libraries);
        bench.lan->Heard();
        state.ResumeTiming();
    }
    bench.manager->SetMediaElements(bench.library, elements);
    bench.lan->Heard();
    if (!ReachedThere(bench, "//Libraries/1/5/" + std::to_string(Elements - 1) + "/Url"))
        state.SkipWithError("the elements did not reach the second node");
    state.SetItemsProcessed(state.iterations() * Elements);
}
BENCHMARK(SetMediaElements_gut)->Name("SetMediaElements/gut")->Unit(benchmark::kMillisecond);

// A tree of std::maps keyed by each path's components.
struct PlainNode {
    std::map<std::string, PlainNode, std::less<>> children;
    std::string value;
};

void Put(PlainNode& root, std::string const& path, std::string value)
{
    PlainNode* node = &root;
    std::size_t at = 2;
    while (at < path.size()) {
        std::size_t const end = path.find('/', at);
        std::string_view const key(path.data() + at, (end == std::string::npos ? path.size() : end) - at);
        auto found = node->children.find(key);
        if (found == node->children.end())
            found = node->children.emplace(std::string(key), PlainNode()).first;
        node = &found->second;
        at = end == std::string::npos ? path.size() : end + 1;
    }
    node->value = std::move(value);
}

void SetMediaElements_reference(benchmark::State& state)
{
    GearBox::MediaElements const elements = Catalogue();
    for (auto _ : state) {
        PlainNode server, linked;
        for (auto const& [number, element] : elements.GetMediaElementMap()) {
            std::string const e = "//Libraries/1/5/" + std::to_string(number) + "/";
            std::string const name = "Clip " + std::to_string(number);
            for (char const* key :
                 {"Number", "DmxRangeMin", "DmxRangeMax", "VersionTimestamp", "Width", "Height", "Length", "Fps"})
                Put(server, e + key, std::to_string(element.GetWidth()));
            Put(server, e + "Name", name);
            Put(server, e + "Url", element.GetUrl());
            std::string const d = "//FunctionPreview/299:0,300:0/Clips/" + name + "/";
            for (char const* key :
                 {"AddressMin", "AddressMax", "AddressRange", "VersionTimestamp", "Width", "Height", "Length", "Fps"})
                Put(linked, d + key, std::to_string(element.GetDmxRangeMin() << 14));
            Put(linked, d + "Name", name);
            Put(linked, d + "Url", element.GetUrl());
        }
        benchmark::DoNotOptimize(server.children.size() + linked.children.size());
    }
    state.SetItemsProcessed(state.iterations() * Elements);
}
BENCHMARK(SetMediaElements_reference)->Name("SetMediaElements/reference")->Unit(benchmark::kMillisecond);

void Notice_gut(benchmark::State& state)
{
    Bench& bench = Shared();
    for (auto _ : state) {
        emit Lumadex::Fixture::parray->txObjectChange(bench.changed);
        state.PauseTiming();
        bench.lan->Heard();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Changed);
}
BENCHMARK(Notice_gut)->Name("ListenerNotice/gut")->Unit(benchmark::kMillisecond);

void Notice_reference(benchmark::State& state)
{
    Bench& bench = Shared();
    std::unordered_map<unsigned int, GearBox::Fixture*> byIp;
    for (unsigned int server = 0; server < Servers; ++server)
        byIp[ServerIp(server)] = bench.linked[server].Get();
    for (auto _ : state) {
        for (auto const& [id, object] : bench.changed) {
            auto const* fixture = dynamic_cast<Lumadex::Fixture const*>(object.get());
            for (Lumadex::PatchRecord const& record : fixture->patchRecords) {
                auto const* citp = dynamic_cast<Lumadex::CitpRecord const*>(&record);
                auto const found = citp ? byIp.find(citp->m_address.ipAddress.ip) : byIp.end();
                if (found == byIp.end())
                    continue;
                GearBox::Fixture& server = *found->second;
                Comm::ConstObjectRef<Lumadex::Type> const type(
                    Lumadex::Type::parray->GetObject(fixture->typeId, throw_off));
                GearBox::Schema::Product::TypeId const keys(fixture->typeId);
                server.AddNode(keys.GetTypeId(), unsigned(fixture->typeId));
                server.AddNode(keys.Manufacturer(), qor::cstring("Tal Vane"));
                server.AddNode(keys.ManufacturerId(), unsigned(type->manuUid));
                server.AddNode(keys.Name(), type->name);
                server.AddNode(keys.ProductId(), unsigned(type->prodUid));
                server.AddNode(keys.ConfigId(), unsigned(type->configUid));
                server.AddNode(keys.RevisionId(), unsigned(type->revisionUid));
                server.AddNode(keys.FixtureId(id), unsigned(id));
                server.CommitNodes();
            }
        }
        state.PauseTiming();
        bench.lan->Heard();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Changed);
}
BENCHMARK(Notice_reference)->Name("ListenerNotice/reference")->Unit(benchmark::kMillisecond);

} // namespace
