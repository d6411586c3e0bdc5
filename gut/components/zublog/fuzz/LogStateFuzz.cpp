// A log state from a peer's set request or a node's answer: any bytes. What
// reads as whole writes back to bytes that read as the same state; what
// keeps within a peer's limits is applied to the log manager as a set
// request applies it, and sets the masks of the contexts it names alone.

#include "zublog/zublog_logstate.h"

#include "system/os/oslog.h"
#include "system/os/oslogmanager.h"
#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <array>
#include <memory>
#include <string_view>

using testsupport::fuzz::Check;
using ZubLog::LogState;

namespace {

constexpr unsigned short Untouched = 0x5A5A;

// Contexts at paths that seeds and mutations name: a root, a child, a
// grandchild, and a sibling after the grandchild in name order.
struct Contexts {
    Os::Log::Context root{"Fz", Untouched};
    Os::Log::Context a{"A", root, Untouched};
    Os::Log::Context b{"B", a, Untouched};
    Os::Log::Context c{"C", root, Untouched};

    std::array<Os::Log::Context*, 4> All() { return {&root, &a, &b, &c}; }
};

Contexts& Registered()
{
    static Contexts* contexts = new Contexts;
    return *contexts;
}

// The node at the context's path below the root, or null when the tree has none.
LogState::ContextTree const* Find(LogState::ContextTree const& tree, std::string_view path)
{
    LogState::ContextTree const* node = &tree;
    while (node && !path.empty()) {
        std::size_t const dot = path.find('.');
        std::string_view const piece = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        auto const found = node->children().find(piece);
        node = found == node->children().end() ? nullptr : &*found;
    }
    return node;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::ByteStream in(std::vector<std::uint8_t>(data, data + size));
    LogState state;
    in >> state;
    if (!in.igood())
        return 0;
    testsupport::ByteStream out;
    out << state;
    Check(out.ogood(), "a state read whole writes");
    testsupport::ByteStream again(out.Bytes());
    LogState reread;
    again >> reread;
    Check(again.igood() && again.ReadPosition() == again.Bytes().size() && reread == state, "round trip");

    if (size > LogState::MaxSize || state.Exceeds())
        return 0;
    Contexts& contexts = Registered();
    Os::Log::Manager& manager = *Os::Log::Manager::Get();
    LogState::ContextTree reset;
    for (Os::Log::Context* context : contexts.All())
        reset[context->GetFullName()] = Untouched;
    manager.SetContextTree(reset);
    unsigned int const period = manager.GetMaxFloodPeriod();
    unsigned int const count = manager.GetMaxFloodCount();
    state.ApplyTo(manager);
    for (Os::Log::Context* context : contexts.All()) {
        LogState::ContextTree const* node = Find(state.GetContextTree(), context->GetFullName());
        Check(context->GetMask() == (node ? node->value() : Untouched), "a context takes the mask at its path alone");
    }
    Check(manager.GetMaxFloodPeriod() == (state.GetMaxFloodPeriod() ? state.GetMaxFloodPeriod() : period),
          "the period is set when not 0");
    Check(manager.GetMaxFloodCount() == (state.GetMaxFloodCount() ? state.GetMaxFloodCount() : count),
          "the count is set when not 0");
    manager.SetMaxFloodPeriod(period);
    manager.SetMaxFloodCount(count);
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    LogState state;
    state.GetContextTree() = 1;
    state.GetContextTree()["ZubLog"] = 31;
    state.GetContextTree()["ZubLog.ConfigManager"] = 30;
    state.GetContextTree()["ZubNet.Server.Receiver"] = 2;
    state.GetContextTree()["Fz.A.B"] = 4;
    state.GetContextTree()["Fz.C"] = 8;
    state.SetMaxFloodPeriod(40);
    state.SetMaxFloodCount(150);
    testsupport::ByteStream out;
    out << state;
    seeds.Add("state", out.Bytes());
    testsupport::ByteStream empty;
    empty << LogState();
    seeds.Add("default", empty.Bytes());
}
