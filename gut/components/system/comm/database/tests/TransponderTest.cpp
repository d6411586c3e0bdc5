/*
 * Sends one fixed set of object changes through two arrays and checks which of them reach a
 * recording event. The fixture is built anew for each test, its members in the order of
 * declaration, because the arrays are created from the database. The tests cover filtering by one
 * id, several ids at once, and connecting, switching and disconnecting a sender.
 */
#include "system/comm/database/comm_transponder.h"

#include "system/comm/database/comm_array.h"
#include "system/comm/object/tests/CommTestObjects.h"
#include "testsupport/comm/MemoryDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace commtest {
namespace {

using Comm::ObjectMap;
using Ref = Comm::ObjectRef<Comm::Object>;

// An event that writes down its firings.
struct Recorded {
    // A firing without a value is kept as all ones, so it still counts in the size of fired.
    void Set() { fired.push_back(0xFFFFFFFF); }
    void Set(unsigned int value) { fired.push_back(value); }
    std::vector<unsigned int> fired;
};

class TransponderTest : public ::testing::Test {
protected:
    Comm::ArrayRef MakeArray(unsigned int id)
    {
        return Comm::ArrayRef(Comm::SchemaRef(new Comm::Schema(id, L"Cues"))->CreateArray(*m_database));
    }

    qor::counted_ref<testsupport::MemoryDatabase> m_database{new testsupport::MemoryDatabase(0, false)};
    Comm::ArrayRef m_first = MakeArray(17);
    Comm::ArrayRef m_second = MakeArray(18);
    // Id 9 carries an empty reference; a transponder that watches it is still expected to fire.
    ObjectMap const m_change{{2, Ref(Stamped(1, 10, 1))}, {5, Ref(Stamped(1, 11, 1))}, {9, Ref()}};
};

TEST_F(TransponderTest, AChangeTransponderFiresForItsObjectOnly)
{
    Comm::ChangeTransponder<Recorded> watching(m_first.get(), 5);
    m_first->txObjectChange(m_change);
    EXPECT_EQ(watching.fired.size(), 1u);
    // The change holds 2, 5 and 9 but no 4, so the count stays at 1.
    watching.SetWatched(4);
    m_first->txObjectChange(m_change);
    EXPECT_EQ(watching.fired.size(), 1u);
}

TEST_F(TransponderTest, AMultipleChangeTransponderFiresForEachWatchedIdInOrder)
{
    Comm::MultipleChangeTransponder<Recorded> watching(m_first.get(), {9, 2, 7});
    m_first->txObjectChange(m_change);
    // Watched as 9, 2, 7 but fired as 2, 9: the order is ascending, and 7 is not in the change.
    EXPECT_EQ(watching.fired, (std::vector<unsigned int>{2, 9}));
}

TEST_F(TransponderTest, ItHearsOneSenderAtATime)
{
    Comm::ChangeTransponder<Recorded> watching(nullptr, 5);
    m_first->txObjectChange(m_change);
    EXPECT_TRUE(watching.fired.empty());
    watching.DisconnectMe();

    watching.ConnectMe(*m_first);
    watching.ConnectMe(*m_second);
    m_first->txObjectChange(m_change);
    m_second->txObjectChange(m_change);
    // Connecting to the second array ended the first connection, so two changes sent give one
    // firing.
    EXPECT_EQ(watching.fired.size(), 1u);

    watching.DisconnectMe();
    m_second->txObjectChange(m_change);
    EXPECT_EQ(watching.fired.size(), 1u);

    // A sender that goes first leaves nothing to disconnect.
    watching.ConnectMe(*m_second);
    m_second = nullptr;
    watching.DisconnectMe();
}

} // namespace
} // namespace commtest
