// The channel view of a processor from the show's DMX map: its universes,
// a row per patch point in channel order, the empty start cells of a
// shorter universe and the sub-heading of a separate intensity.

#include "system/qorlib/text.h"
#include "testsupport/lumadex/PatchedShow.h"
#include "web/appengine/channel_data_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using testsupport::PatchedShow;

std::wstring Text(variant const& cell)
{
    qor::text_base<wchar_t> text(63, 0);
    text << cell;
    return text.c_str();
}

std::unique_ptr<ChannelDataSet> ViewOf(unsigned int node)
{
    auto view = std::make_unique<ChannelDataSet>();
    view->SetOB(node);
    view->Recalculate();
    return view;
}

TEST(ChannelDataSetTest, TheUniversesOfAProcessorAreItsDmxOutputs)
{
    PatchedShow const show;
    struct Case {
        unsigned int node;
        unsigned int universes;
    } const cases[] = {
        {PatchedShow::Rx240, 1},    {PatchedShow::Rx1300, 4},  {PatchedShow::Rx5200, 16},
        {PatchedShow::PlainBox, 0}, {PatchedShow::Console, 0}, {99, 0},
    };
    for (Case const& c : cases) {
        auto const view = ViewOf(c.node);
        EXPECT_EQ(view->GetNumOfUniverses(), c.universes) << c.node;
        EXPECT_EQ(view->GetNumFields(), c.universes * ChannelDataSet::FieldsPerUniverse) << c.node;
    }
}

TEST(ChannelDataSetTest, EachUniverseBlockListsItsPatchPointsInChannelOrder)
{
    PatchedShow const show;
    auto const view = ViewOf(PatchedShow::Rx1300);
    ASSERT_EQ(view->GetNumRows(), 2u);
    unsigned int const second = ChannelDataSet::FieldsPerUniverse;
    variant cell;

    view->GetCellValue(0, second + ChannelDataSet::StartField, cell, 0);
    EXPECT_EQ(Text(cell), L"0");
    EXPECT_EQ(cell.status().flags & ChannelDataSet::EmptyFlag, 0);
    view->GetCellValue(0, second + ChannelDataSet::EndField, cell, 0);
    EXPECT_EQ(Text(cell), L"3");
    view->GetCellValue(0, second + ChannelDataSet::TypeField, cell, 0);
    EXPECT_EQ(Text(cell), L"Wash");
    view->GetCellValue(0, second + ChannelDataSet::ObjectIdField, cell, 0);
    EXPECT_EQ(Text(cell), L"4");
    view->GetCellValue(0, second + ChannelDataSet::NumberField, cell, 0);
    EXPECT_EQ(Text(cell), L"4");
    EXPECT_EQ(cell.status().code, 0);

    // The separate intensity of fixture 1: a sub-heading with no number.
    view->GetCellValue(1, second + ChannelDataSet::StartField, cell, 0);
    EXPECT_EQ(Text(cell), L"100");
    view->GetCellValue(1, second + ChannelDataSet::ObjectIdField, cell, 0);
    EXPECT_EQ(Text(cell), L"1");
    view->GetCellValue(1, second + ChannelDataSet::NumberField, cell, 0);
    EXPECT_EQ(cell.status().code, ChannelDataSet::SubHeadingCode);
    EXPECT_EQ(Text(cell), L"");

    // The first universe holds one row: its second start cell is empty.
    view->GetCellValue(0, ChannelDataSet::StartField, cell, 0);
    EXPECT_EQ(Text(cell), L"10");
    view->GetCellValue(1, ChannelDataSet::StartField, cell, 0);
    EXPECT_NE(cell.status().flags & ChannelDataSet::EmptyFlag, 0);
    // Universes without patch points, and fields past the last, are empty.
    view->GetCellValue(0, 2 * second + ChannelDataSet::StartField, cell, 0);
    EXPECT_NE(cell.status().flags & ChannelDataSet::EmptyFlag, 0);
    view->GetCellValue(0, 4 * second, cell, 0);
    EXPECT_NE(cell.status().flags & ChannelDataSet::EmptyFlag, 0);
}

TEST(ChannelDataSetTest, WithoutAShowOrAProcessorTheViewIsEmpty)
{
    auto const without = ViewOf(PatchedShow::Rx240);
    EXPECT_EQ(without->GetNumOfUniverses(), 0u);
    EXPECT_EQ(without->GetNumRows(), 0u);
    PatchedShow const show;
    auto const notThere = ViewOf(77);
    EXPECT_EQ(notThere->GetNumRows(), 0u);
    auto const empty = ViewOf(PatchedShow::Rx5200);
    EXPECT_EQ(empty->GetNumOfUniverses(), 16u);
    EXPECT_EQ(empty->GetNumRows(), 0u);
}

} // namespace
