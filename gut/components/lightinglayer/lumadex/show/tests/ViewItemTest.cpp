#include "lightinglayer/lumadex/show/lumadex_view_item.h"

#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Lumadex;

template <class T>
std::unique_ptr<T> Made()
{
    xtti::type_reg const& reg = xtti::TypeReg(T::TypeCode);
    return std::unique_ptr<T>(static_cast<T*>(reg.ctor(reg)));
}

TEST(ViewItemTest, AViewIsANumberedItemOfTheViewDirectory)
{
    std::unique_ptr<ViewItem> const view = Made<ViewItem>();
    EXPECT_FALSE(view->additive);
    EXPECT_EQ(view->GetArrayId(), 7u);
    EXPECT_EQ(view->GetDirectoryId(), DirectoryId(1, 9));
    EXPECT_EQ(get_type_code(static_cast<ViewItem const*>(nullptr)), 413u);
    EXPECT_EQ(get_type_code(static_cast<DirectoryItem const*>(view.get())), 413u);

    std::unique_ptr<ViewItemDirectory> const views = Made<ViewItemDirectory>();
    EXPECT_EQ(views->directory.GetContentArray(), 7u);
    EXPECT_EQ(views->directory.GetDirectoryId(), DirectoryId(1, 9));
    EXPECT_EQ(views->directory.GetTextName(), L"View");
    EXPECT_EQ(get_type_code(static_cast<ViewItemDirectory const*>(nullptr)), 414u);
    EXPECT_EQ(xtti::TypeReg(413).pctor, nullptr);
    EXPECT_EQ(xtti::TypeReg(413).compare, nullptr);
    EXPECT_EQ(xtti::TypeReg(414).to_text, nullptr);

    Comm::SchemaRef const schema = ViewItem::GetSchema();
    EXPECT_EQ(ViewItem::GetSchema().get(), schema.get());
    EXPECT_EQ(schema->GetName(), L"viewitems");
    EXPECT_EQ(schema->GetId(), 7u);
    EXPECT_EQ(schema->GetArchiveSize(), 4096u);
    EXPECT_EQ(schema->GetIdMapperType(), Comm::Schema::SimpleIdMapper);
    EXPECT_EQ(schema->GetFirstDynamicId(), 7u);
}

TEST(ViewItemTest, AViewKeepsItsFlagInArchives)
{
    ViewItem view;
    view.additive = true;
    view.name = L"Stage left";
    view.number = decimal(3, 0);
    testsupport::TempDir dir;
    for (bool text : {false, true}) {
        std::unique_ptr<ViewItem> const back = testsupport::ArchiveRoundTrip(dir, view, text);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->additive) << text;
        EXPECT_EQ(back->name, L"Stage left");
        EXPECT_EQ(back->number.whole, 3u);
    }
}

} // namespace
