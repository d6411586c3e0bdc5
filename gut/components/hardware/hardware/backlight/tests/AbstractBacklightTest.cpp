/*
 * Checks which backlight class the factory picks for a product type, and that the pick is kept.
 * Each case runs in a child process that sets the product type, asks the factory, changes the type
 * and asks again. The empty root holds no device files, so the test also needs the backlights to
 * be constructible when their devices cannot be opened.
 */
#include "hardware/hardware/backlight/abstract_backlight.h"

#include "hardware/hardware/backlight/bn4_backlight.h"
#include "hardware/hardware/backlight/linux/vd4_backlight.h"
#include "hardware/hardware/backlight/linux/zub4_backlight.h"
#include "hardware/hardware/flatpanel_controller/emotion.h"
#include "hardware/hardware/flatpanel_controller/kontron.h"
#include "system/os/oslogwriter.h"
#include "testsupport/system/ChildProcess.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/ScopedRootPrefix.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

namespace {

enum class Kind {
    Registers,
    Kontron,
    Emotion,
    HardwareMonitor
};

// The two Bn4Backlight makes are unrelated classes, so the cast tells them apart. A null backlight
// matches no kind, because dynamic_cast of null gives null.
bool Is(AbstractBacklight* backlight, Kind kind)
{
    switch (kind) {
    case Kind::Registers:
        return dynamic_cast<Zub4Backlight*>(backlight) != nullptr;
    case Kind::Kontron:
        return dynamic_cast<Hardware::Bn4Backlight<Hardware::Kontron>*>(backlight) != nullptr;
    case Kind::Emotion:
        return dynamic_cast<Hardware::Bn4Backlight<Hardware::Emotion>*>(backlight) != nullptr;
    case Kind::HardwareMonitor:
        return dynamic_cast<Velden4Backlight*>(backlight) != nullptr;
    }
    return false;
}

// The factory chooses once per process, so each product type gets a child
// of its own, with every device path under an empty root.
TEST(AbstractBacklightFactoryTest, ChoosesByProductTypeOnceForTheProcess)
{
    struct Case {
        Os::QorProductType type;
        Kind kind;
    };
    Case const cases[] = {
        {Os::ProductRx5200, Kind::Registers},         {Os::ProductZubPC, Kind::Registers},
        {Os::ProductZub4, Kind::Registers},           {Os::ProductBrannock4, Kind::Kontron},
        {Os::ProductVelden4, Kind::HardwareMonitor},  {Os::ProductQuenby4, Kind::HardwareMonitor},
        {Os::ProductCorvel4, Kind::Registers},        {Os::ProductQuenby4N, Kind::HardwareMonitor},
        {Os::ProductQuenby4S, Kind::HardwareMonitor}, {Os::ProductQuenby4X, Kind::HardwareMonitor},
        {Os::ProductBrannock4B, Kind::Emotion},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The lambda answers 1 for the wrong class and 2 when the second call gives another
        // object; the test accepts only 0.
        int const status = testsupport::RunInChild([&c] {
            testsupport::TempDir root;
            testsupport::ScopedRootPrefix prefix(root.Path());
            Os::Log::Writer::Guard quiet("SysLog");
            testsupport::ScopedProductType standIn(c.type);
            AbstractBacklight* const chosen = Hardware::AbstractBacklightFactory::GetBacklightController();
            if (!Is(chosen, c.kind))
                return 1;
            // Kept, even when the platform later says otherwise.
            testsupport::ScopedProductType other(c.type == Os::ProductBrannock4 ? Os::ProductVelden4
                                                                                : Os::ProductBrannock4);
            // The second type calls for a different kind than the first in every case (the
            // hardware monitor after Kontron, Kontron after the rest), so a factory that chose
            // again could not return the same object.
            return Hardware::AbstractBacklightFactory::GetBacklightController() == chosen ? 0 : 2;
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace
