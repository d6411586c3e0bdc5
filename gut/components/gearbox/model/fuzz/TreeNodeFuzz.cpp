// A media server's tree as another node streams it inside the object's
// state: any bytes read into a node.

#include "gearbox/model/tree_node.h"

#include "testsupport/fuzz/FuzzTarget.h"
#include "testsupport/system/ByteStream.h"

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts the steps to the deepest descendant: a leaf gives 0, a node whose child has a child gives
// 2. The walk also checks the keys, so calling it on a tree tests every node below the root.
unsigned int Depth(GearBox::TreeNode const& node)
{
    unsigned int deepest = 0;
    for (auto const& [key, child] : node.GetChildren()) {
        testsupport::fuzz::Check(!key.empty() && key == child->GetKey(), "every child under its own key");
        unsigned int const below = Depth(*child) + 1;
        deepest = below > deepest ? below : deepest;
    }
    return deepest;
}

Bytes Written(GearBox::TreeNode const& node)
{
    testsupport::ByteStream out;
    node.Write(out, 0, 0);
    return out.Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    testsupport::ByteStream in(Bytes(data, data + size));
    // The key gives a failed read something to overwrite, which the check below would notice.
    auto const node = std::make_shared<GearBox::TreeNode>("before");
    if (!node->Read(in)) {
        testsupport::fuzz::Check(node->GetKey() == "before" && !node->HasChildren(), "a failed read changes nothing");
        return 0;
    }
    // Depth is called for both its result and the key checks it makes on the way.
    testsupport::fuzz::Check(Depth(*node) <= GearBox::TreeNode::MaxReadDepth, "no deeper than the bound");
    // What was read writes a form that reads back to itself.
    Bytes const first = Written(*node);
    // Two rewrites are compared, not a rewrite and the input, so the reader may accept forms that
    // the writer does not produce.
    testsupport::ByteStream again(first);
    auto const reread = std::make_shared<GearBox::TreeNode>();
    testsupport::fuzz::Check(reread->Read(again), "a written tree reads");
    testsupport::fuzz::Check(Written(*reread) == first, "the rewrite is stable");
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    // Narrow text, two widths of unsigned number and wide text, so the seed holds several value
    // types at different depths.
    auto const root = std::make_shared<GearBox::TreeNode>();
    root->SetValue("//Product/Name", qor::cstring("Srv"), true);
    root->SetValue("//Product/Number", 7u, true);
    root->SetValue("//Libraries/1/ElementCount", 3ull, true);
    root->SetValue("//Layers/0/DMXSource", qor::gstring(L"1/1/1"), true);
    seeds.Add("tree", Written(*root));
    // The smallest shape: one node without children.
    seeds.Add("leaf", Written(GearBox::TreeNode("Name")));
}
