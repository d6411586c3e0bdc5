// Where a served show keeps its node arrays: the logical nodes (29) in one
// datastore file of the show's directory, the physical nodes (30) in memory
// alone.

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "lightinglayer/lumadex/network/lumadex_physical_node_array.h"
#include "system/comm/database/comm_array_iterator.h"
#include "task/progress/NullProgress.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/TestApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using Lumadex::LogicalNode;
using Lumadex::LogicalNodeArray;
using Lumadex::PhysicalNode;
using Lumadex::PhysicalNodeArray;

// Every entry under the directory, relative to it, directories with a slash.
std::vector<std::string> Entries(std::string const& directory)
{
    std::vector<std::string> entries;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(directory))
        entries.push_back(std::filesystem::relative(entry.path(), directory).string() +
                          (entry.is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The net numbers of the logical nodes the array holds.
std::set<unsigned int> NetNumbers(Comm::Array& array)
{
    std::set<unsigned int> numbers;
    Comm::ConstIterator<LogicalNode> node{Comm::ArrayRef(&array)};
    while (node.next(Comm::ObjectIsType<LogicalNode>(), throw_off))
        numbers.insert(node->userId.userNum);
    return numbers;
}

class NodeArraySchemasTest : public ::testing::Test {
protected:
    NodeArraySchemasTest()
    {
        Node::constantData.reset(
            new Lumadex::ConstantNodeData(Lumadex::LogicalNodeClassId(Lumadex::Server::TypeCode), 0));
    }
    ~NodeArraySchemasTest() override { Node::constantData.reset(); }

    // The node data read the running software's version.
    testsupport::ApplicationIfNone const m_application{L"show"};

    // What the show's directory holds once its server, with the physical
    // nodes or without them, added two records to each array it has and
    // closed.
    static std::vector<std::string> Served(testsupport::ShowServer& show, bool physical)
    {
        EXPECT_TRUE(show.Open());
        for (unsigned int id : {2u, 5u}) {
            Comm::object_reference ref;
            ref.id = id;
            EXPECT_TRUE(show.Array(LogicalNodeArray::ArrayId)
                            ->AddObject(ref,
                                        Comm::ObjectRef<Comm::Object>(new LogicalNode(Lumadex::UserIdentifier(id))),
                                        throw_on));
            Comm::object_reference record;
            record.id = id;
            if (physical) {
                EXPECT_TRUE(show.Array(PhysicalNodeArray::ArrayId)
                                ->AddObject(record, Comm::ObjectRef<Comm::Object>(new PhysicalNode), throw_on));
            }
        }
        show.Server().Close(Task::NullProgress);
        return Entries(show.Dir().Path());
    }
};

TEST_F(NodeArraySchemasTest, TheLogicalNodesAreOneFileAndThePhysicalNodesLeaveNothing)
{
    testsupport::ShowServer logicalOnly{{LogicalNodeArray::GetSchema()}};
    std::vector<std::string> const without = Served(logicalOnly, false);
    testsupport::ShowServer both{{LogicalNodeArray::GetSchema(), PhysicalNodeArray::GetSchema()}};
    std::vector<std::string> const with = Served(both, true);
    EXPECT_EQ(with, without);
    std::vector<std::string> logical;
    for (std::string const& entry : with)
        if (entry.find("equipment_list") != std::string::npos)
            logical.push_back(entry);
    EXPECT_EQ(logical, std::vector<std::string>{"show/equipment_list.z3"});

    // Served again, the logical nodes come back from their file and the
    // physical array starts empty.
    both.ServeAgain();
    ASSERT_TRUE(both.Open());
    EXPECT_EQ(NetNumbers(*both.Array(LogicalNodeArray::ArrayId)), (std::set<unsigned int>{2, 5}));
    EXPECT_EQ(both.Array(PhysicalNodeArray::ArrayId)->GetSize(), 0u);
}

} // namespace
