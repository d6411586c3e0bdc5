#pragma once

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/screen/tests/PanelFixture.h"
#include "pellin/widgets/TinyKeys.h"
#include "pellin/widgets/TinyWindow.h"
#include "testsupport/system/ManualClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellintest {

// Takes what a queue holds and hands it out as the presentation manager's
// loop would, on a clock that moves only when the test steps it. A marker
// pushed with each step makes the step's pops return at once.
class QueueStepper {
public:
    static constexpr int Limit = 10000;

    QueueStepper(GutPegMessageQueue& queue, testsupport::ManualClock& clock) : m_queue(queue), m_clock(clock) {}

    // Every message queued now and every one that their handling queues.
    void Drain()
    {
        for (int n = 0; m_queue.QueuedCount() > 0 && n < Limit; ++n)
            PegThing::mpPresentation->DispatchOne(0);
        EXPECT_EQ(m_queue.QueuedCount(), 0u) << "the queue did not run dry";
    }
    // One tick of time passes; its timer messages are handled.
    void Tick()
    {
        m_clock.Advance(GutPegMessageQueue::TickMs);
        PegMessage marker;
        marker.wType = 1;
        marker.pTarget = &m_marker;
        m_queue.Push(marker);
        Drain();
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            Tick();
    }

private:
    GutPegMessageQueue& m_queue;
    testsupport::ManualClock& m_clock;
    PegThing m_marker;
};

// A window that keeps every signal and spin message that reaches it.
class RecordingWindow : public TinyMainWindow {
public:
    explicit RecordingWindow(PegRect const& area = PegRect(0, 0, 159, 39), std::uint16_t id = 1)
        : TinyMainWindow(id, area, 1)
    {}
    SIGNED Message(PegMessage const& msg) override
    {
        if ((msg.wType >= PegMessageType::FirstSignal && msg.wType < PegMessageType::FirstUser) ||
            msg.wType == TINY_SPIN_DOWN || msg.wType == TINY_SPIN_UP)
            received.push_back(msg);
        return TinyMainWindow::Message(msg);
    }
    std::vector<std::uint16_t> Types() const
    {
        std::vector<std::uint16_t> types;
        for (PegMessage const& msg : received)
            types.push_back(msg.wType);
        return types;
    }
    std::vector<PegMessage> received;
};

// The panel with its queue installed as the kit's, stepped by the test.
class WidgetPanel {
public:
    WidgetPanel() { PegThing::mpMessageQueue = &queue; }
    ~WidgetPanel()
    {
        panel.manager.reset();
        PegThing::mpMessageQueue = nullptr;
    }
    WidgetPanel(WidgetPanel const&) = delete;
    WidgetPanel& operator=(WidgetPanel const&) = delete;

    // Shows the window on the panel and handles what that queues.
    template <class Window>
    Window* Show(Window* window)
    {
        panel.manager->Show(window);
        stepper.Drain();
        return window;
    }
    void KeyDown(std::int16_t key, std::int32_t flags = 0) { Key(PegMessageType::KeyDown, key, flags); }
    void KeyUp(std::int16_t key, std::int32_t flags = 0) { Key(PegMessageType::KeyUp, key, flags); }
    // A press and a release.
    void Press(std::int16_t key)
    {
        KeyDown(key);
        KeyUp(key);
    }
    PegThing* Focus() const { return panel.manager->GetCurrentThing(); }
    std::uint16_t FocusId() const { return Focus() ? Focus()->Id() : 0xFFFF; }
    PegLCDBuffer& Lcd() const { return panel.Lcd(); }

    testsupport::ManualClock clock{1000000};
    GutPegMessageQueue queue{clock.Monotonic()};
    Panel panel;
    QueueStepper stepper{queue, clock};

private:
    void Key(std::uint16_t type, std::int16_t key, std::int32_t flags)
    {
        PegMessage msg;
        msg.wType = type;
        msg.iData = key;
        msg.lData = flags;
        queue.Push(msg);
        stepper.Drain();
    }
};

} // namespace pellintest
