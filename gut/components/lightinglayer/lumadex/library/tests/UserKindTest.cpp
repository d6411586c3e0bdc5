#include "lightinglayer/lumadex/library/lumadex_user_kind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lumadex::UserKind;
using Lumadex::WheelsetTemplate;
using Lumadex::WheelsetTemplates;

constexpr unsigned int none = 0xFFFFFFFF;

std::vector<unsigned int> Ids(WheelsetTemplate const& wheelset)
{
    std::vector<unsigned int> ids;
    for (auto const& wheel : wheelset)
        ids.push_back(wheel.m_funcId);
    return ids;
}

TEST(UserKindTest, DefaultWheelsetsOfTheBuiltInKinds)
{
    UserKind const kind;
    struct Case {
        unsigned int kind;
        std::size_t count;
        // (position from 1, its wheels)
        std::vector<std::pair<std::size_t, std::vector<unsigned int>>> pinned;
    } const cases[] = {
        {0, 10, {{1, {1, none, none, none}}, {6, {1, none, none, none, none}}, {5, {none, none, none, 31}}}},
        {1, 2, {{1, {1, 2, 3, 7}}, {2, {1, 2, 3, 7, none}}}},
        {2, 26, {{1, {29, 30, none, none}}, {13, {123, 124, 125, 126}}, {26, {123, 124, 125, 126, none}}}},
        {3,
         84,
         {{1, {34, 36, 97, 100}},
          {13, {64, 65, 66, 67}},
          {41, {64, 65, 66, 67}},
          {42, {209, 207, 206, 211}},
          {55, {64, 65, 66, 67, none}},
          {83, {64, 65, 66, 67, none}},
          {84, {209, 207, 206, 211, none}}}},
        {4, 0, {}},
        {5, 0, {}},
        {6, 0, {}},
        {7, 0, {}},
        {100, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        WheelsetTemplates const wheelsets = kind.GetDefaultWheelsetsForKind(c.kind);
        ASSERT_EQ(wheelsets.size(), c.count);
        // The first half four wheels each, the second the same with an empty fifth.
        for (std::size_t i = 0; i < c.count / 2; ++i) {
            std::vector<unsigned int> five = Ids(wheelsets[i]);
            ASSERT_EQ(five.size(), 4u);
            five.push_back(none);
            EXPECT_EQ(Ids(wheelsets[i + c.count / 2]), five) << i;
        }
        for (auto const& [position, ids] : c.pinned)
            EXPECT_EQ(Ids(wheelsets[position - 1]), ids) << position;
        EXPECT_EQ(UserKind().GetDefaultWheelsetsForKind(c.kind), wheelsets);
    }
}

} // namespace
