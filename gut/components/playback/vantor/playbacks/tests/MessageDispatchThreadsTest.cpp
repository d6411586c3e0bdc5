// The dispatch while other parties move: a child process writes the
// controller gates of the console's faders while the main loop dispatches
// their controller messages between key presses, and the cloud's delivery
// thread applies the surface messages the moves send. Under
// ThreadSanitizer (scripts/test --tsan) a race is a failure.

#include "playback/vantor/playbacks/pb_message_dispatch.h"

#include "lightinglayer/lumadex/programming/masterdesc/lumadex_master_desc_schema.h"
#include "playback/playback/pb_ccontroller.h"
#include "playback/playback/pb_surface.h"
#include "system/keyinput/fid.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/playback/control/ControlPlaybackHost.h"
#include "testsupport/system/Eventually.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int Moves = 400;
constexpr unsigned int LastValue = 77;

TEST(MessageDispatchThreadsTest, GateWritesOfAnotherProcessMeetKeysAndSurfaceMessages)
{
    testsupport::ControlPlaybackHost host;
    if (!host.Error().empty())
        GTEST_SKIP() << host.Error();
    ASSERT_TRUE(host.Start());
    testsupport::ScopedControllerGates const gates;
    struct Detach {
        ~Detach() { pb::GutMessageDispatch::Finalize(); }
    } const detach;
    pb::HSurface const surface = host.Cloud().Console()->Surface(1);
    ASSERT_TRUE(surface.IsValid());
    for (int slot = 0; slot < 3; ++slot) {
        cloud::HObject<testsupport::HostPlayback> const playback(
            host.Cloud().PlaybackOn(slot, 70 + static_cast<unsigned int>(slot)));
        ASSERT_TRUE(playback.IsValid());
        playback->UseStyle(
            Comm::ConstObjectRef<Lumadex::MasterDescriptor>(Lumadex::MasterDescSchema::defaultCueListMaster()));
    }

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: the hardware's values through the gates alone.
        for (int i = 0; i < Moves; ++i)
            for (unsigned int id = 0x1002; id <= 0x1004; ++id)
                CController::SetValueSilent(CControllerFader, id, static_cast<unsigned int>(i % 250));
        for (unsigned int id = 0x1002; id <= 0x1004; ++id)
            CController::SetValueSilent(CControllerFader, id, LastValue);
        ::_exit(0);
    }
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    int rounds = 0;
    while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline && rounds < 100000) {
        ++rounds;
        std::uint32_t const id = 0x1002 + static_cast<std::uint32_t>(rounds % 3);
        EXPECT_TRUE(pb::GutHandleMessage(CControllerMessage(CControllerFader, id)));
        if (rounds % 16 == 0) {
            EXPECT_TRUE(pb::GutHandleMessage(FunctionalMessage(FID_PLAYBACK_GO, id)));
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the writer did not end in time";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The gates' last values reach the surface through one more move each.
    for (std::uint32_t id = 0x1002; id <= 0x1004; ++id)
        EXPECT_TRUE(pb::GutHandleMessage(CControllerMessage(CControllerFader, id)));
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(testsupport::Eventually([&] { return surface->FaderPos(index) == LastValue * 256; }, 5000, 5))
            << index << ": " << surface->FaderPos(index);
}

} // namespace
