#pragma once

// Header-only: include from tests that link libvantor.

#include "playback/vantor/osc/osccontroller.h"

#include "system/messaging/message_types.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/system/TestApplication.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

namespace testsupport {

// One local message as a controller posted it.
struct HostPost {
    std::uint32_t id;
    std::uint32_t data1;
    std::uint32_t data2;
    SystemObjectID target;
    bool operator==(HostPost const&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, HostPost const& p)
{
    return out << "(" << p.id << ", 0x" << std::hex << p.data1 << ", 0x" << p.data2 << std::dec << ", " << p.target
               << ")";
}

// An OSC list or scene command the controller posted, to the controller's
// entry as the console's main loop hands it: the show item id is the cuelist
// or scene array over the object half the command carries. Other posts are
// passed over.
inline void HandBackOscCommand(HostPost const& p, unsigned int cuelistArray, unsigned int sceneArray)
{
    bool const list = p.id == Gut::MID_PROCESS_OSC_LIST_COMMAND;
    if (!list && p.id != Gut::MID_PROCESS_OSC_SCENE_COMMAND)
        return;
    unsigned int const object = p.data1 & 0xFFFF;
    Lumadex::ShowItemId const id(object == 0xFFFF ? 0xFFFF : list ? cuelistArray : sceneArray, object);
    decimal const cue(static_cast<std::uint16_t>(p.data2 >> 16), static_cast<std::uint16_t>(p.data2));
    pb::OscController::ProcessOscCommand(p.data1 >> 16, id, list ? cue : decimal::invalid);
}

// The console application that hosts the external controls, as system
// object 0 unless told another: it records every post made to it or through it, from any thread,
// and hands the list and scene commands of OSC back to the controller's
// entry as its main loop does.
class ConsoleHost : public TestApplication {
public:
    explicit ConsoleHost(SystemObjectID id = Launcher, SandboxOptions const& options = {})
        : TestApplication(L"console", 0, nullptr, id, options)
    {}

    using TestApplication::Post;
    bool Post(Gut::Message const& message, SystemObjectID target) override
    {
        {
            qor::checked_lock hold(m_postsLock);
            m_posts.push_back({message.GetMID(), message.GetData1(), message.GetData2(), target});
        }
        return TestApplication::Post(message, target);
    }

    std::vector<HostPost> Posts() const
    {
        qor::checked_lock hold(m_postsLock);
        return m_posts;
    }
    // Forgets the posts and empties the loop's queue.
    void ClearPosts()
    {
        {
            qor::checked_lock hold(m_postsLock);
            m_posts.clear();
        }
        ClearQueue(Self);
    }

    // Each recorded OSC list or scene command, in order, to the
    // controller's entry.
    void HandBack(unsigned int cuelistArray, unsigned int sceneArray)
    {
        for (HostPost const& p : Posts())
            HandBackOscCommand(p, cuelistArray, sceneArray);
    }

private:
    mutable qor::checked_mutex m_postsLock;
    std::vector<HostPost> m_posts GUT_GUARDED_BY(m_postsLock);
};

} // namespace testsupport
