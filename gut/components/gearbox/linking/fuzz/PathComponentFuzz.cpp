// Library and element names as a media server reports them, stored in its
// tree and read back as the path components of its preview folders.

#include "gearbox/linking/function_preview_builder.h"
#include "gearbox/linking/path_builder.h"
#include "gearbox/model/fixture.h"
#include "gearbox/model/tree_node.h"

#include "testsupport/fuzz/FuzzTarget.h"

#include <memory>
#include <string_view>

namespace {

using GearBox::TreeNode;

// The node the path reaches from a fresh tree, made on the way.
TreeNode::Ptr Reached(TreeNode::Ptr const& root, qor::cstring const& path)
{
    TreeNode::Ptr const node = root->ResolvePath(path, true);
    testsupport::fuzz::Check(node != nullptr, "every composed path leads somewhere");
    return node;
}

TreeNode::Ptr Folder(TreeNode::Ptr const& root)
{
    return root->Find(qor::cstring("//FunctionPreview/299:0,300:0"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The library's name, a zero byte, the element's.
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    std::size_t const cut = input.find('\0');
    qor::cstring const library(input.substr(0, cut));
    qor::cstring const element(cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1));

    GearBox::Fixture const server(qor::gstring(L"Server"));
    TreeNode::Ptr const stored = server.GetRootNode();
    stored->SetValue(qor::cstring("//Libraries/1/7/Number"), 7u, true);
    stored->SetValue(qor::cstring("//Libraries/1/7/Name"), library, true);
    stored->SetValue(qor::cstring("//Libraries/1/7/3/Number"), 3u, true);
    stored->SetValue(qor::cstring("//Libraries/1/7/3/Name"), element, true);
    GearBox::PathBuilder const builder(7);
    qor::cstring const libraryPart = builder.ResolveLibraryNameToPath(server, 1, 0);
    qor::cstring const elementPart = builder.ResolveElementNameToPath(server, 1, 0, 3);
    testsupport::fuzz::Check(!libraryPart.empty() && !elementPart.empty(), "a stored name gives a component");

    auto const root = std::make_shared<TreeNode>();
    Reached(root, qor::cstring("//FunctionPreview/299:0,300:0/"));
    TreeNode::Ptr const leaf =
        Reached(root, qor::cstring("//FunctionPreview/299:0,300:0/") + libraryPart + "/" + elementPart + "/Name");
    TreeNode::Ptr const elementNode = leaf->GetParent();
    TreeNode::Ptr const libraryNode = elementNode ? elementNode->GetParent() : nullptr;
    testsupport::fuzz::Check(elementNode && elementNode->GetKey() == elementPart, "the element is one component");
    testsupport::fuzz::Check(libraryNode && libraryNode->GetKey() == libraryPart, "the library is one component");
    testsupport::fuzz::Check(libraryNode && libraryNode->GetParent() == Folder(root), "under the preview folder");

    // Whatever a builder makes of a raw name stays below the previews: in a
    // folder named after the library, or, for the server's standard folders,
    // in the function's folder itself.
    GearBox::TalvaneFunctionPreviewBuilder const built(library, 1);
    for (qor::cstring const& path : built.GetFunctionPreviews()) {
        TreeNode::Ptr const folder = Reached(root, path + "Name")->GetParent();
        testsupport::fuzz::Check(folder == Folder(root) ||
                                     (folder && folder->GetKey() == library && folder->GetParent() == Folder(root)),
                                 "a builder's folder is the function's or the library's one component below it");
    }
    return 0;
}

void GutFuzzSeeds(testsupport::fuzz::Seeds& seeds)
{
    using namespace std::string_view_literals;
    seeds.Add("plain", "Clips\0Intro"sv);
    seeds.Add("separators", "a/b\0/x"sv);
    seeds.Add("steps", "..\0."sv);
    seeds.Add("empty", "\0"sv);
    seeds.Add("escape", "C:\\\0x\\"sv);
}
