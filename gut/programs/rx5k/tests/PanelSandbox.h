#pragma once

// The node's panel as the tests drive it: the rack node's product with its
// front panel plugged as "umfp0" in the USB device simulator, and a panel
// application whose loop runs the test's steps on its run thread.

#include "hardware/dravik/device/WidgetClasses.h"
#include "hardware/dravik/frontpanel/Rx5Widget.h"
#include "hardware/dravik/manager/WidgetManager.h"
#include "pellin/application/GutPegApplication.h"
#include "pellin/peg/PegMessageQueue.h"
#include "pellin/screen/PegLCDBuffer.h"
#include "pellin/screen/PegLCDMultiScreen.h"
#include "pellin/widgets/TinyKeys.h"
#include "system/os/osplatform.h"
#include "system/qorlib/thread_safety.h"
#include "testsupport/hardware/usb/DeviceSimulator.h"
#include "testsupport/system/FeedbackHooks.h"
#include "testsupport/system/ScopedProductType.h"
#include "testsupport/system/TestApplication.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rx5ktest {

class PanelApplication : public testsupport::ApplicationSandbox, public GutPegApplication {
public:
    PanelApplication() : GutPegApplication(L"rx5ktest", 0, nullptr, Desktop) {}

    // Stage changes, the lost-server notice and the quit request are kept,
    // not carried out: the sandbox has no stage table, and its loop runs
    // again.
    bool HandleMessage(Gut::Message const& message) override
    {
        if (onMessage)
            onMessage(message);
        if (message.GetMID() == Gut::MID_CHANGE_STATE || message.GetMID() == Gut::MID_LOST_SERVER ||
            message.GetMID() == Gut::MID_SYSTEM_EVENT) {
            kept.push_back(message);
            return true;
        }
        return GutApplication::HandleMessage(message);
    }
    std::vector<Gut::Message> kept;
    // Keeps the front-panel buttons' messages on their way to the handler.
    SIGNED Message(PegMessage const& msg) override
    {
        if (msg.wType >= PANEL_BUTTON_SELECT && msg.wType <= PANEL_BUTTON_DOWN)
            buttons.push_back(msg);
        return GutPegApplication::Message(msg);
    }
    std::function<void(Gut::Message const&)> onMessage;
    std::vector<PegMessage> buttons;
};

// A thing outside the tree that runs a step when its message comes out of
// the queue: after everything queued before it.
class Step : public PegThing {
public:
    explicit Step(std::function<void()> body) : m_body(std::move(body)) {}
    ~Step() override { mpMessageQueue->RemoveMessagesFor(this); }
    SIGNED Message(PegMessage const&) override
    {
        m_body();
        return 0;
    }
    void Queue()
    {
        PegMessage msg;
        msg.wType = 1;
        msg.pTarget = this;
        mpMessageQueue->Push(msg);
    }

private:
    std::function<void()> m_body;
};

class PanelSandbox {
public:
    // Without the device the system's own paths stay as the application's
    // sandbox has them (the simulator's directory stands for them all).
    explicit PanelSandbox(bool withDevice = true) : m_type(Os::ProductRx5200)
    {
        if (!withDevice)
            return;
        m_simulator.emplace();
        // The LCD started the widget manager on the sandbox's directory,
        // where no device is: it starts again on the simulator's.
        Hardware::WidgetManager::Cleanup();
        testsupport::DeviceSimulator& simulator = *m_simulator;
        simulator.DefineRequest(Hardware::Rx5Request::Greyscale, 4, 0);
        simulator.DefineRequest(Hardware::Rx5Request::Contrast, 1, 0);
        simulator.DefineRequest(Hardware::Rx5Request::Backlight, 4, 0);
        m_node = &simulator.Plug(&Hardware::GUID_DEVINTERFACE_QVXUMRX5FPD, 0);
        // A frame's write blocks until the device takes it: the panel reads
        // them as they come.
        m_reader = std::thread([this] {
            std::vector<std::uint8_t> partial;
            while (!m_stop.load()) {
                std::vector<std::uint8_t> const bytes =
                    m_node->ReadOutput(PegLCDBuffer::FrameBytes - partial.size(), 50);
                partial.insert(partial.end(), bytes.begin(), bytes.end());
                if (partial.size() == PegLCDBuffer::FrameBytes) {
                    qor::checked_lock const hold(m_framesLock);
                    m_lastFrame.swap(partial);
                    partial.clear();
                    ++m_frames;
                }
            }
        });
    }
    ~PanelSandbox()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        // The simulator's end stops the widget manager; without it, the one
        // the LCD started on the sandbox's directory would serve the next
        // test's devices from there.
        if (!m_simulator)
            Hardware::WidgetManager::Cleanup();
    }
    testsupport::DeviceSimulator& Simulator() { return *m_simulator; }

    // Runs each step in the loop in turn, every one after the queue's
    // messages of the step before, then quits.
    int Run(std::vector<std::function<void()>> const& steps)
    {
        std::vector<std::unique_ptr<Step>> queued;
        std::size_t next = 0;
        std::function<void()> advance = [&] {
            if (next == steps.size()) {
                app.Quit(0);
                return;
            }
            queued.push_back(std::make_unique<Step>([&, index = next] {
                steps[index]();
                advance();
            }));
            ++next;
            queued.back()->Queue();
        };
        app.onMessage = [&](Gut::Message const& message) {
            if (message.GetMID() == 2000)
                advance();
        };
        app.Post(Gut::Message(2000, 0, 0), Self);
        int const code = app.Run();
        app.onMessage = nullptr;
        return code;
    }

    // Runs the loop until `done` holds, asking after each turn of the queue,
    // for at most `timeoutMs`; whether it came to hold.
    bool RunUntil(std::function<bool()> const& done, unsigned int timeoutMs = 5000)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool held = false;
        std::unique_ptr<Step> check;
        check = std::make_unique<Step>([&] {
            held = done();
            if (held || std::chrono::steady_clock::now() > end) {
                app.Quit(0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            check->Queue();
        });
        app.onMessage = [&](Gut::Message const& message) {
            if (message.GetMID() == 2000)
                check->Queue();
        };
        app.Post(Gut::Message(2000, 0, 0), Self);
        app.Run();
        app.onMessage = nullptr;
        return held;
    }

    PegLCDBuffer& Lcd() const
    {
        return *static_cast<PegLCDBuffer*>(static_cast<PegLCDMultiScreen*>(PegThing::mpScreen)->Pane(0));
    }
    testsupport::SimulatedNode& Node() const { return *m_node; }
    // The frames written to the device so far, the last one whole, once no
    // more came for a while.
    std::size_t Frames(std::vector<std::uint8_t>* last = nullptr) const
    {
        std::size_t seen = 0;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            qor::checked_lock const hold(m_framesLock);
            if (m_frames == seen && seen > 0)
                break;
            seen = m_frames;
        }
        qor::checked_lock const hold(m_framesLock);
        if (last)
            *last = m_lastFrame;
        return m_frames;
    }

    testsupport::SavedFeedbackHooks hooks;
    testsupport::ScopedProductType m_type;
    // The application's sandbox sets a root prefix of its own: the
    // simulator's device directory goes over it, and the LCD finds its
    // device at its first changed frame.
    PanelApplication app;
    std::optional<testsupport::DeviceSimulator> m_simulator;
    testsupport::SimulatedNode* m_node = nullptr;

private:
    std::atomic<bool> m_stop{false};
    mutable qor::checked_mutex m_framesLock;
    std::size_t m_frames GUT_GUARDED_BY(m_framesLock) = 0;
    std::vector<std::uint8_t> m_lastFrame GUT_GUARDED_BY(m_framesLock);
    std::thread m_reader;
};

} // namespace rx5ktest
