/*
 * Reads the leaves that tie a product branch to the show's types and fixtures. The lookups share
 * LeafOf, and a value passes through WholeNumber, so a missing leaf and an unreadable number both
 * come out as nullopt.
 */
#include "gearbox/linking/product_links.h"

#include "gearbox/model/schema.h"

#include <charconv>

namespace GearBox {

namespace {

// The leaf of that key directly below the node; null without one.
TreeNode const* LeafOf(TreeNode const& node, qor::cstring const& key)
{
    TreeNode::Children const& children = node.GetChildren();
    auto const found = children.find(key);
    // A node that has children of its own is no leaf, so a key that leads to a branch counts as
    // absent.
    if (found == children.end() || !found->second || found->second->HasChildren())
        return nullptr;
    return found->second.get();
}

} // namespace

std::optional<std::uint32_t> WholeNumber(qor::cstring const& text)
{
    char const* const first = text.data();
    char const* const last = first + text.size();
    if (first == last || *first < '0' || *first > '9')
        return std::nullopt;
    std::uint32_t number = 0;
    auto const [end, error] = std::from_chars(first, last, number);
    // "12a" stops at the letter and 4294967296 overflows, so both are refused; "007" passes as 7.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return number;
}

bool IsTypeBranch(TreeNode const& child)
{
    return LeafOf(child, Schema::Schema::TypeId()) != nullptr;
}

std::optional<std::uint32_t> BranchTypeId(TreeNode const& child)
{
    TreeNode const* const leaf = LeafOf(child, Schema::Schema::TypeId());
    return leaf ? WholeNumber(leaf->GetValueAsCString()) : std::nullopt;
}

TreeNode const* FixtureIdLeaf(TreeNode const& link)
{
    return LeafOf(link, Schema::Schema::FixtureId());
}

std::optional<std::uint32_t> LinkedFixtureId(TreeNode const& link)
{
    TreeNode const* const leaf = FixtureIdLeaf(link);
    return leaf ? WholeNumber(leaf->GetValueAsCString()) : std::nullopt;
}

} // namespace GearBox
