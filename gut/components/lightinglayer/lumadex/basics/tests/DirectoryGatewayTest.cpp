/*
 * Checks how directories are found inside the show items that own them, how they are named, and
 * how a refresh rebuilds them from the database. Lookups work on references to items, and the kind
 * of reference matters: one that allows changes may first detach its item from other holders. The
 * refresh test stores cuelists and cues in an open show, runs the rebuild through an edit control,
 * then reads the cuelists back from the database.
 */
#include "lightinglayer/lumadex/basics/lumadex_directory_gateway.h"

#include "lightinglayer/lumadex/basics/lumadex_public_directory.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/ShowItems.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Lumadex;
using testsupport::NamedItem;
using testsupport::TestCuelist;
using testsupport::TestDirectory;
using testsupport::TestItem;

using Ref = Comm::ConstObjectRef<ShowItem>;

std::vector<unsigned int> Listed(Directory const& directory)
{
    // The ids keep the directory's own order, so the tests can check sorting as well as content.
    std::vector<unsigned int> ids;
    for (ShowItemId const& entry : directory.m_list)
        ids.push_back(entry.GetObjectId());
    return ids;
}

TEST(DirectoryGatewayTest, DirectoriesOfTheItemsThatHoldThem)
{
    testsupport::CurrentShow show({1, 2});
    show.Open();
    auto* lists = new TestDirectory(2, 0, L"List");
    auto* cuelist = new TestCuelist(decimal(7, 0), L"&D &N");
    Ref const listsRef(lists);
    Ref const cuelistRef(cuelist);
    // An item without a directory, like an empty reference, must give null and not fail.
    Ref const groupRef(new NamedItem(L"Group 1"));
    EXPECT_EQ(DirectoryGateway::GetDirectory(listsRef), &lists->directory);
    EXPECT_EQ(DirectoryGateway::GetDirectory(cuelistRef), &cuelist->cues);
    EXPECT_EQ(DirectoryGateway::GetDirectory(groupRef), nullptr);
    EXPECT_EQ(DirectoryGateway::GetDirectory(Ref()), nullptr);

    // The cuelist's name, expanded, stands before its directory's.
    show.Array(1)->UpdateObject(0, Comm::ObjectRef<Comm::Object>(new TestDirectory(2, 0, L"List")), throw_on);
    EXPECT_EQ(DirectoryGateway::GetTextName(listsRef), QString("List"));
    // &D comes from the directory just stored in the show and &N from the cuelist's number, giving
    // List 7 in front of Cue.
    EXPECT_EQ(DirectoryGateway::GetTextName(cuelistRef), QString("\"List 7\" Cue"));
    EXPECT_TRUE(DirectoryGateway::GetTextName(groupRef).isNull());
    // The remaining checks work on loose items and must not need a current show.
    Lumadex::Database::Clean();
    Comm::ObjectRef<ShowItem> shared(new TestDirectory(2, 0, L"List"));
    Comm::ObjectRef<ShowItem> other(shared);
    Directory* edited = DirectoryGateway::GetDirectory(shared);
    // Two references share the item. Asking through the changeable one gives it a copy of its own,
    // so edits do not reach the other holder.
    EXPECT_NE(edited, &static_cast<TestDirectory const*>(other.get())->directory);
    Comm::ObjectRef<ShowItem> plain(new NamedItem(L"x"));
    Comm::ObjectRef<ShowItem> plainOther(plain);
    EXPECT_EQ(DirectoryGateway::GetDirectory(plain), nullptr);
    // With no directory to edit, no copy is made and both references still share the item.
    EXPECT_EQ(plain.get(), plainOther.get());
}

// The cuelist directory over two cuelists whose cues, in array 3, are
// numbered out of id order; one cue is in the attic, one has no number, one
// belongs to no listed cuelist.
TEST(DirectoryGatewayTest, ARefreshRebuildsTheCueDirectoriesOfTheListedCuelists)
{
    testsupport::CurrentShow show({1, 2, 3});
    // Array 1 holds the directory of cuelists, array 2 the cuelists and array 3 the cues. A cue's
    // DirectoryId names its cuelist by array and object.
    show.Store(1, 0, new TestDirectory(2, 0, L"List"));
    show.Store(2, 1, new TestCuelist(decimal(1, 0)));
    show.Store(2, 2, new TestCuelist(decimal(2, 0)));
    auto* atticList = new TestCuelist(decimal(3, 0));
    atticList->Attic();
    show.Store(2, 3, atticList);
    show.Store(3, 10, new TestItem(3, DirectoryId(2, 1), decimal(5, 0)));
    // The fraction counts ten-thousandths, so this is cue 2.5, a number that cue 16 takes as well.
    show.Store(3, 11, new TestItem(3, DirectoryId(2, 1), decimal(2, 5000)));
    show.Store(3, 12, new TestItem(3, DirectoryId(2, 2), decimal(1, 0)));
    // The number 0 cannot be filed, so this cue must be missing from the result.
    show.Store(3, 13, new TestItem(3, DirectoryId(2, 1), decimal(0, 0)));
    auto* atticCue = new TestItem(3, DirectoryId(2, 2), decimal(3, 0));
    atticCue->Attic();
    show.Store(3, 14, atticCue);
    show.Store(3, 15, new TestItem(3, DirectoryId(2, 3), decimal(1, 0)));
    show.Store(3, 16, new TestItem(3, DirectoryId(2, 1), decimal(2, 5000)));
    show.Open();
    {
        Comm::EditControl edit(show.Database());
        DirectoryGateway::refresh(&edit, 0);
        // The refresh must finish its own edits, leaving none pending in the control.
        EXPECT_FALSE(edit.HasOutstandingEdits());
    }
    auto const cues = [&](unsigned int id) {
        // The cuelist is fetched anew from its array on each call, so the check sees what the
        // refresh stored.
        Comm::ConstObjectRef<Cuelist> const list(show.Array(2)->GetObject(id, throw_on));
        return Listed(list->cues);
    };
    // Of two cues of one number, the later id stays.
    EXPECT_EQ(cues(1), (std::vector<unsigned int>{16, 10}));
    // Cue 14 also names this cuelist but is in the attic, so it is left out.
    EXPECT_EQ(cues(2), (std::vector<unsigned int>{12}));
    // A cuelist in the attic is not rebuilt.
    EXPECT_TRUE(cues(3).empty());

    // A directory that is not there changes nothing.
    Comm::EditControl edit(show.Database());
    // Array 1 has no object 5 in this show.
    DirectoryGateway::refresh(&edit, 5);
    EXPECT_FALSE(edit.HasOutstandingEdits());
}

} // namespace
