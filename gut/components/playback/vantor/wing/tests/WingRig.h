/*
 * Runs WingMessages against a fake mapper and recorded surroundings, so that a test can drive it
 * as the console does. A test plugs wings into m_mapper or sends messages through Filter(), then
 * reads the mapper's log, the host's posts, the recorded keys or Entry(). WingMessages is built
 * last, in the constructor's body, and reset first, so it finds the host, key mapper and wing
 * mapper alive at both ends.
 */
#pragma once

// A console program of system object 0 with a wing mapper of the test's
// own, its controller gates, key mapper and log.

#include "playback/vantor/wing/wing_messages.h"

#include "playback/playback/pb_ccontroller.h"
#include "system/keyinput/keymapperinterface.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/playback/ScopedControllerGates.h"
#include "testsupport/system/RecordingLogWriter.h"
#include "testsupport/system/ScopedLogMask.h"
#include "testsupport/system/ScopedMessageMapper.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/vantor/ConsoleHost.h"
#include "testsupport/wing/FakeWings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wingtest {

using Hardware::WidgetKey;
using testsupport::FakeExpansionWing;
using testsupport::FakeMotorWing;
using testsupport::FakeWingMapper;
using testsupport::Key;

// The key mapper: each key as (code, instance, pressed).
class RecordingKeys : public KeyMapperInterface {
public:
    struct Press {
        int code;
        unsigned int instance;
        bool pressed;
        bool operator==(Press const&) const = default;
    };
    // Installs this very object by pointer, so it cannot be copied, and the destructor takes it
    // out again before the pointer goes stale.
    RecordingKeys() { Install(this); }
    ~RecordingKeys() { Install(nullptr); }
    RecordingKeys(RecordingKeys const&) = delete;
    RecordingKeys& operator=(RecordingKeys const&) = delete;

    bool MapKey(int code, unsigned int instance, KeyAction action) override
    {
        // Wing signals run their slots on the thread that emits them, so keys may arrive while the
        // test's thread reads.
        qor::checked_lock hold(m_recordLock);
        m_presses.push_back({code, instance, action == KeyPress});
        return true;
    }
    bool IsHeld(std::uint32_t, bool) override { return false; }
    void ClearHeld() override
    {
        qor::checked_lock hold(m_recordLock);
        ++m_clears;
    }
    // Hands over the keys recorded so far and leaves none, so the next call shows just what came
    // since.
    std::vector<Press> Take()
    {
        qor::checked_lock hold(m_recordLock);
        return std::exchange(m_presses, {});
    }
    int Clears() const
    {
        qor::checked_lock hold(m_recordLock);
        return m_clears;
    }

private:
    mutable qor::checked_mutex m_recordLock;
    std::vector<Press> m_presses GUT_GUARDED_BY(m_recordLock);
    int m_clears GUT_GUARDED_BY(m_recordLock) = 0;
};

inline std::ostream& operator<<(std::ostream& out, RecordingKeys::Press const& p)
{
    return out << "(" << p.code << ", 0x" << std::hex << p.instance << std::dec << ", " << p.pressed << ")";
}

// The host, its gates, key mapper and log, and the wing messages on the fake
// mapper, made after them.
class WingRig : public ::testing::Test {
protected:
    WingRig()
    {
        // Made before a test sets its mask.
        WingMessagesLogContext();
        m_wings = std::make_unique<pb::WingMessages>(m_mapper);
    }
    ~WingRig() override { m_wings.reset(); }

    // A message through the filter, which must take it.
    void Filter(std::uint32_t id, std::uint32_t data1, std::uint32_t data2)
    {
        EXPECT_TRUE(m_wings->FilterMessage(Gut::Message(id, data1, data2))) << id;
    }
    // Packs the section above the bar, as the handler unpacks it: section 3 and bar 5 give
    // 0x30005.
    void Assign(WidgetKey key, unsigned int bar, unsigned int section)
    {
        Filter(Gut::MID_SET_WING_PLAYBACK_INDEX, key, section << 16 | bar);
    }
    // The posts of one message id, forgetting every post.
    std::vector<testsupport::HostPost> TakePosts(std::uint32_t id)
    {
        // A test that needs two ids from one step must read m_app.Posts() itself, since the first
        // call empties the list.
        std::vector<testsupport::HostPost> posts;
        for (testsupport::HostPost const& p : m_app.Posts())
            if (p.id == id)
                posts.push_back(p);
        m_app.ClearPosts();
        return posts;
    }
    pb::WingMessages::WingStartID Entry(WidgetKey key) const
    {
        // A copy, so the iterator stays valid whatever another thread does to the table.
        pb::WingMessages::Wings const wings = m_wings->GetWings();
        auto const found = wings.find(key);
        EXPECT_NE(found, wings.end()) << std::hex << key;
        // EXPECT_NE does not leave the function, so a missing wing must not be dereferenced here.
        return found == wings.end() ? pb::WingMessages::WingStartID() : found->second;
    }
    std::string AssignmentFile() const { return m_app.Dir() / "home/.gut/persistent/wing_assignment.z3"; }

    testsupport::ScopedNoFloodControl const m_noFlood;
    testsupport::ScopedLogRecorder m_log{"WingRig"};
    testsupport::ScopedControllerGates const m_gates;
    testsupport::ConsoleHost m_app;
    testsupport::ScopedMessageMapper const m_messageMapper;
    RecordingKeys m_keys;
    FakeWingMapper m_mapper;
    std::unique_ptr<pb::WingMessages> m_wings;
};

} // namespace wingtest
