// The physical-node lookups at 200 records, by class and number and by
// guid, for the last record, beside a walk of a std::vector of the same
// records; and the time the show server's own add blocks its caller.

#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"

#include "system/xtti/xtti.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/TestApplication.h"
#include "zubnet/framework/zubnet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Lumadex::LogicalNodeClassId;
using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;

constexpr unsigned int Records = 200;

// Only the index varies between calls, which makes the guids distinct and lets a benchmark rebuild
// the guid of a stored record from its number.
Gut::Guid GuidOf(unsigned int index)
{
    return Gut::Guid(19, index, Gut::DeviceId(Os::NetworkAdapter::HardwareAddress{0x00, 0x1b, 0x21, 0, 0, 1}));
}

// Returns a bare heap object that the caller must pass on or delete. All records share one node
// class, so a lookup by class has to tell them apart by userNum.
PhysicalNode* Record(unsigned int index)
{
    auto* node = new PhysicalNode;
    node->constNodeData = Lumadex::ConstantNodeData(LogicalNodeClassId(1133), 0);
    node->nodeData.userNum = index;
    node->guid = GuidOf(index);
    return node;
}

// A show in memory, its own server, with the records as objects 0 to 199.
struct Show {
    Show()
    {
        xtti::initialise();
        // The records go in before the show is opened, with the loop index as object number, so
        // record 199 is object 199.
        for (unsigned int i = 0; i < Records; ++i)
            show.Store(PhysicalNodeArray::ArrayId, i, Record(i));
        show.Open();
    }
    // The array is reached through a static call and not through the show member, so it is to be
    // used only while a Show is alive.
    PhysicalNodeArray& Nodes() const { return *PhysicalNodeArray::GetArray(); }

    testsupport::CurrentShow show{{}, {PhysicalNodeArray::GetSchema()}};
};

std::vector<PhysicalNode> Plain()
{
    // The records take the running software's version.
    testsupport::ApplicationIfNone const application(L"bench");
    std::vector<PhysicalNode> nodes;
    for (unsigned int i = 0; i < Records; ++i) {
        PhysicalNode* node = Record(i);
        // The vector keeps a copy, so the heap record is deleted at once. Reference and array thus
        // hold records built by the same function.
        nodes.push_back(*node);
        delete node;
    }
    return nodes;
}

void ByClassGut(benchmark::State& state)
{
    Show const show;
    LogicalNodeClassId const nodeClass(1133);
    for (auto _ : state) {
        unsigned int id = 0;
        // Asks for number 199, the last record stored. The id is an output of the call, so it is
        // kept alive below along with the result.
        benchmark::DoNotOptimize(show.Nodes().GetNode(id, nodeClass, Records - 1));
        benchmark::DoNotOptimize(id);
    }
}

void ByClassReference(benchmark::State& state)
{
    std::vector<PhysicalNode> const nodes = Plain();
    LogicalNodeClassId const nodeClass(1133);
    for (auto _ : state) {
        // The class matches on each record, so userNum decides and the walk tests all 200 before
        // it ends at the last one.
        auto const found = std::find_if(nodes.begin(), nodes.end(), [&](PhysicalNode const& node) {
            return node.constNodeData.GetLogicalNodeClassId() == nodeClass && node.nodeData.userNum == Records - 1;
        });
        benchmark::DoNotOptimize(found);
    }
}

void ByGuidGut(benchmark::State& state)
{
    Show const show;
    // Made before the loop, so building the guid is not timed.
    Gut::Guid const guid = GuidOf(Records - 1);
    for (auto _ : state) {
        unsigned int id = 0;
        benchmark::DoNotOptimize(show.Nodes().GetNode(id, guid));
        benchmark::DoNotOptimize(id);
    }
}

void ByGuidReference(benchmark::State& state)
{
    std::vector<PhysicalNode> const nodes = Plain();
    Gut::Guid const guid = GuidOf(Records - 1);
    for (auto _ : state) {
        auto const found =
            std::find_if(nodes.begin(), nodes.end(), [&](PhysicalNode const& node) { return node.guid == guid; });
        benchmark::DoNotOptimize(found);
    }
}

// The server's own record added again each time, its earlier one removed.
void OwnAdd(benchmark::State& state)
{
    Show const show;
    // Set up after the show and before the loop, so that log output below the error level does not
    // weigh on the timed adds.
    testsupport::ScopedLogMask const quiet("Lumadex", Os::Log::Error);
    for (auto _ : state) {
        // A new node for each pass, since the previous one has been handed to the add manager. Its
        // allocation is included in the time.
        Comm::ObjectRef<PhysicalNode> own(new PhysicalNode);
        // The same guid on each pass is what makes this the server's own record, so from the
        // second pass on an add also has an earlier record to replace.
        own->guid = ZubNet::GetGuid();
        Comm::object_reference added;
        // A failed add marks the benchmark as an error, so that the time of a refusal is not
        // reported as the time of an add.
        if (!show.Nodes().GetAddManager().AddNode(added, own))
            state.SkipWithError("the add failed");
    }
}

} // namespace

BENCHMARK(ByClassGut)->Name("PhysicalGetNodeByClass/gut");
BENCHMARK(ByClassReference)->Name("PhysicalGetNodeByClass/reference");
BENCHMARK(ByGuidGut)->Name("PhysicalGetNodeByGuid/gut");
BENCHMARK(ByGuidReference)->Name("PhysicalGetNodeByGuid/reference");
// Shown in microseconds, unlike the lookups, which keep the library's default of nanoseconds.
BENCHMARK(OwnAdd)->Name("PhysicalOwnAdd")->Unit(benchmark::kMicrosecond);
