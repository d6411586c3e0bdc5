/*
 * Checks how library ids and names sent by a server become path text. Two table tests need no
 * stored objects: one feeds plain and packed ids, the other names that could split a path or climb
 * out of a folder. The last test writes names into one server's tree below //Libraries, reads them
 * back through the builder, and ends by checking that the stored text is unchanged.
 */
#include "gearbox/linking/linking_log.h"
#include "gearbox/linking/path_builder.h"
#include "gearbox/linking/tests/ServerTrees.h"

#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GearBox::PathBuilder;

// The lowest byte is the depth, the next three are the indexes in order. Packed(2, 255, 0, 1) is
// 0x0100FF02: depth 2 uses 255 and 0 and leaves the 1 unread. An argument above 255 would not stay
// in its own byte.
constexpr unsigned int Packed(unsigned int depth, unsigned int a, unsigned int b, unsigned int c)
{
    return depth | a << 8 | b << 16 | c << 24;
}

struct IdCase {
    // With 0 the id is one plain number; the cases with 1 and 2 read it as packed bytes, so
    // 0x00030202 is depth 2 with indexes 2 and 3. A depth of 7 stops at the three indexes there
    // are.
    unsigned int minor;
    unsigned int id;
    char const* path;
    // Of a builder holding the id, nothing stored.
    char const* defaultName;
};

TEST(PathBuilderTest, LibraryIdsBecomePathsAndDefaultNames)
{
    IdCase const cases[] = {
        {0, 5, "5/", "5"},
        {0, 0, "0/", "0"},
        {0, 12, "12/", "12"},
        {1, 0x00030202, "2/3/", "23"},
        {1, Packed(1, 9, 8, 7), "9/", "9"},
        {1, Packed(3, 2, 3, 4), "2/3/4/", "234"},
        {1, Packed(7, 3, 4, 5), "3/4/5/", "345"},
        // The root library: no index, whatever the bytes hold.
        {1, Packed(0, 3, 4, 5), "", "0"},
        {2, Packed(2, 255, 0, 1), "255/0/", "2550"},
    };
    // Has no Libraries branch, so each library lookup falls back to the default name and each
    // element lookup gives an empty string.
    GearBox::Fixture const unstored(qor::gstring(L"Nowhere"));
    for (IdCase const& c : cases) {
        SCOPED_TRACE(std::to_string(c.minor) + " " + std::to_string(c.id));
        // The argument counts, not the held id.
        EXPECT_EQ(PathBuilder(77).LibraryIdToPath(c.minor, c.id), c.path);
        EXPECT_EQ(PathBuilder(c.id).ResolveLibraryNameToPath(unstored, 1, c.minor), c.defaultName);
        EXPECT_EQ(PathBuilder(c.id).ResolveElementNameToPath(unstored, 1, c.minor, 3), "");
    }
    EXPECT_EQ(PathBuilder::PathNodeSeparator(), "/");
}

struct ComponentCase {
    char const* name;
    char const* component;
};

// A peer's name can never leave the folder it is written in.
TEST(PathBuilderTest, ANameIsOneComponent)
{
    // Slashes become spaces, and so does a backslash at the end, while one inside stays. The empty
    // name, "." and the names starting with ".." give the fallback, here 7.
    ComponentCase const cases[] = {
        {"Clips", "Clips"}, {"a/b", "a b"}, {"/x", " x"},     {"x/", "x "},   {"", "7"},
        {".", "7"},         {"..", "7"},    {"..x", "7"},     {".x", ".x"},   {"a..", "a.."},
        {"//", "  "},       {"a\\", "a "},  {"a\\b", "a\\b"}, {"../..", "7"}, {"x y", "x y"},
    };
    GearBox::TreeNode::Ptr const root = std::make_shared<GearBox::TreeNode>();
    GearBox::TreeNode::Ptr const folder = root->ResolvePath(qor::cstring("//FunctionPreview/299:0,300:0"), true);
    for (ComponentCase const& c : cases) {
        SCOPED_TRACE(c.name);
        qor::cstring const component = PathBuilder::PathComponent(qor::cstring(c.name), qor::cstring("7"));
        EXPECT_EQ(component, c.component);
        GearBox::TreeNode::Ptr const leaf =
            root->ResolvePath(qor::cstring("//FunctionPreview/299:0,300:0/") + component + "/Name", true);
        ASSERT_TRUE(leaf);
        ASSERT_TRUE(leaf->GetParent());
        // A name that split into two levels or climbed upwards would fail one of these two checks.
        EXPECT_EQ(leaf->GetParent()->GetKey(), component);
        EXPECT_EQ(leaf->GetParent()->GetParent(), folder);
    }
}

class PathBuilderTreeTest : public linkingtest::ServerTrees {
protected:
    void SetUp() override
    {
        GearBox::PathLogContext();
        AddServers(1);
    }
};

TEST_F(PathBuilderTreeTest, StoredNamesAreFoundBelowTheLibraryTypeNode)
{
    Set(0, "//Libraries/1/12/Number", "12");
    Set(0, "//Libraries/1/12/Name", "Clips");
    Set(0, "//Libraries/1/12/4/Number", "4");
    Set(0, "//Libraries/1/12/4/Name", "Intro");
    // The type comes first, then the id's indexes: type 2 with the packed indexes 2 and 3 is
    // stored at 2/2/3.
    Set(0, "//Libraries/2/2/3/Number", "0");
    Set(0, "//Libraries/2/2/3/Name", "");
    Set(0, "//Libraries/2/2/3/8/Number", "8");
    Set(0, "//Libraries/2/2/3/8/Name", "../..");
    Set(0, "//Libraries/2/2/3/9/Number", "9");
    Set(0, "//Libraries/5/7/Number", "7");
    Set(0, "//Libraries/5/7/Name", "a/b");

    PathBuilder const clips(12);
    {
        testsupport::ScopedLogMask const debug("GearBox.Path", Os::Log::All);
        testsupport::ScopedLogRecorder const recorder;
        EXPECT_EQ(clips.ResolveLibraryNameToPath(Server(0), 1, 0), "Clips");
        EXPECT_EQ(recorder->Count(Os::Log::Debug,
                                  "PathBuilder::LibraryNameToPath library name //Libraries/1/12/Name value Clips"),
                  1u);
    }
    EXPECT_EQ(clips.ResolveElementNameToPath(Server(0), 1, 0, 4), "Intro");
    // Another type's library of that number is not stored.
    EXPECT_EQ(clips.ResolveLibraryNameToPath(Server(0), 2, 0), "12");
    EXPECT_EQ(clips.ResolveElementNameToPath(Server(0), 1, 0, 5), "");

    PathBuilder const packed(0x00030202);
    // The "Name" is there but empty: the default.
    EXPECT_EQ(packed.ResolveLibraryNameToPath(Server(0), 2, 1), "23");
    // The stored "../.." cannot be a component, so the element's number stands in. A missing
    // "Name" gives an empty string instead.
    EXPECT_EQ(packed.ResolveElementNameToPath(Server(0), 2, 1, 8), "8");
    // An element without a "Name".
    EXPECT_EQ(packed.ResolveElementNameToPath(Server(0), 2, 1, 9), "");
    EXPECT_EQ(PathBuilder(7).ResolveLibraryNameToPath(Server(0), 5, 0), "a b");
    // The stored name itself is kept as the server sent it.
    EXPECT_EQ(Node(0, "//Libraries/5/7/Name")->GetValueAsCString(), "a/b");
}

} // namespace
