/*
 * Exercises a bare WindowFactory on its own: while one sits on a list, a copy made directly or
 * through the type registry stays unlinked, and after an archive round trip its window calls still
 * give false or null.
 */
#include "lightinglayer/lumadex/misc/lumadex_window_factory.h"

#include "testsupport/system/ArchiveRoundTrip.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(WindowFactoryTest, TheBaseFactoryMakesNothingAndStoresNothing)
{
    WindowFactory linked;
    qor::ref_dlist<WindowFactory> factories;
    factories.push_back(&linked);
    WindowFactory const copy(linked);
    EXPECT_TRUE(linked.is_linked());
    EXPECT_FALSE(copy.is_linked());
    xtti::type_reg const& reg = xtti::TypeReg(654);
    // The registry's copy is a separate heap object, so the unique_ptr owns it, unlike linked,
    // which lives on the stack and is taken off the list by hand.
    std::unique_ptr<WindowFactory> const registryCopy(static_cast<WindowFactory*>(reg.cpyctor(&linked, reg)));
    EXPECT_FALSE(registryCopy->is_linked());
    factories.unlink(&linked);
    EXPECT_EQ(get_type_code(static_cast<WindowFactory const*>(nullptr)), 654u);
    EXPECT_EQ(reg.members->num_entries(), 0u);

    testsupport::TempDir dir;
    // Runs once for each archive form. ASSERT_NE leaves the test before a null back could be
    // dereferenced.
    for (bool text : {false, true}) {
        std::unique_ptr<WindowFactory> back = testsupport::ArchiveRoundTrip(dir, copy, text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetTypeCode_private(), 654u);
        EXPECT_FALSE(back->CheckWindow(nullptr));
        EXPECT_EQ(back->FindWindow(nullptr), nullptr);
        EXPECT_EQ(back->CreateNewWindow(true), nullptr);
        EXPECT_EQ(back->OpenWindow(WindowFactory::OpenMode(0), nullptr), nullptr);
        back->SaveSettings(nullptr);
        back->RestoreSettings(nullptr);
    }
}

} // namespace
