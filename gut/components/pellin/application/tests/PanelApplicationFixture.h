#pragma once

#include "pellin/application/GutPegApplication.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "testsupport/system/TestApplication.h"

#include <functional>
#include <vector>

namespace pellintest {

// A panel application in a sandbox that keeps every message its own
// handler receives and may act on each.
class PanelApplication : public testsupport::ApplicationSandbox, public GutPegApplication {
public:
    explicit PanelApplication(Os::MillisecondSource const& clock = Os::MonotonicClock())
        : GutPegApplication(L"paneltest", 0, nullptr, Desktop, clock)
    {}

    bool HandleMessage(Gut::Message const& message) override
    {
        handled.push_back(message);
        if (onMessage)
            onMessage(message);
        return GutApplication::HandleMessage(message);
    }

    GutPegMessageQueue& Queue() const { return *static_cast<GutPegMessageQueue*>(PegThing::mpMessageQueue); }
    // A PEG message for the application itself.
    void Push(std::uint16_t type, std::int16_t data = 0, std::int32_t word1 = 0, std::int32_t word2 = 0)
    {
        PegMessage msg;
        msg.wType = type;
        msg.iData = data;
        msg.pTarget = this;
        msg.lData = word1;
        msg.lUserData = word2;
        Queue().Push(msg);
    }

    std::vector<Gut::Message> handled;
    std::function<void(Gut::Message const&)> onMessage;
};

// A handler that keeps what it receives.
class RecordingHandler : public Gut::MessageHandler {
public:
    bool HandleMessage(Gut::Message const& message) override
    {
        received.push_back(message);
        return true;
    }
    std::vector<Gut::Message> received;
};

} // namespace pellintest
