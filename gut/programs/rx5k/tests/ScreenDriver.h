#pragma once

// The node's screens as a technician works them: the panel of PanelSandbox,
// the node's settings in a directory of the test's own, the alerts the
// screens raise kept, and the front-panel buttons pressed and released as
// the reader pushes them, each press handled whole before the next.

#include "lightinglayer/lumadex/library/lumadex_node_data.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/widgets/TinyKeys.h"
#include "pellin/widgets/TinyNumEdit.h"
#include "programs/rx5k/gui/RackNodeMainWindow.h"
#include "programs/rx5k/settings/NodeSettings.h"
#include "programs/rx5k/tests/PanelSandbox.h"
#include "system/comm/store/comm_object_file.h"
#include "testsupport/pellin/PanePicture.h"
#include "testsupport/system/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rx5ktest {

class ScreenDriver {
public:
    explicit ScreenDriver(bool withDevice = true) : panel(withDevice)
    {
        Node::persistentData = new Lumadex::PersistentNodeData;
        std::string const path = m_dir / "client_settings.%";
        Node::persistentDataFile = Comm::ObjectFile(std::wstring(path.begin(), path.end()));
        Alerts().clear();
        Os::Alert = [](wchar_t const* message, wchar_t const*, unsigned int*) {
            Alerts().push_back(message ? message : L"");
        };
    }
    ~ScreenDriver()
    {
        panel.Run({[] {
            // The unlock dialog is the lock's to close.
            SetNodeLocked(false);
            SetNodeWatchdogOn(false);
            while (PegThing* screen = PegThing::mpPresentation->First())
                PegThing::Destroy(screen);
        }});
        Node::persistentData = nullptr;
        Node::persistentDataFile = Comm::ObjectFile(qor::gstring());
    }

    static std::vector<std::wstring>& Alerts()
    {
        static std::vector<std::wstring> alerts;
        return alerts;
    }

    // The settings file as the next start reads it; empty when none was written.
    static Comm::ConstObjectRef<Lumadex::PersistentNodeData> Stored()
    {
        Comm::ObjectFile const& file = Node::persistentDataFile;
        return Comm::ObjectFile::ReadObject(file.GetPath(), nullptr, file.IsText(), file.GetArchiveId(), throw_off,
                                            Comm::ObjectFile::Dummy);
    }

    // Makes the settings file unwritable: its directory is a plain file.
    void BreakSettingsFile()
    {
        std::string const path = m_dir.WriteFile("not-a-directory", "") + "/client_settings.%";
        Node::persistentDataFile = Comm::ObjectFile(std::wstring(path.begin(), path.end()));
    }

    // Runs `body` on the run thread, then lets the queue empty.
    void Do(std::function<void()> const& body)
    {
        panel.Run({body});
        Settle();
    }
    // The main screen, as the application opens it.
    RackNodeMainWindow* OpenMain()
    {
        RackNodeMainWindow* window = nullptr;
        Do([&] {
            window = new RackNodeMainWindow;
            PegThing::mpPresentation->Show(window);
        });
        return window;
    }

    // Each button pressed and released, the next once the queue emptied.
    void Press(std::vector<std::uint16_t> const& buttons)
    {
        std::size_t next = 0;
        bool const done = panel.RunUntil([&] {
            if (Queue().QueuedCount() != 0)
                return false;
            if (next == buttons.size())
                return true;
            for (std::int16_t pressed : {1, 0}) {
                PegMessage msg;
                msg.wType = buttons[next];
                msg.iData = pressed;
                msg.pTarget = &panel.app;
                Queue().Push(msg);
            }
            ++next;
            return false;
        });
        EXPECT_TRUE(done) << "the panel did not take " << buttons.size() << " presses";
    }
    void Select() { Press({PANEL_BUTTON_SELECT}); }

    // Moves the focus up to the child with the id and selects it.
    void Choose(std::uint16_t id)
    {
        Focus(id);
        Select();
    }
    void Focus(std::uint16_t id)
    {
        for (int i = 0; i < 40 && FocusedId() != id; ++i)
            Press({PANEL_BUTTON_UP});
        ASSERT_EQ(FocusedId(), id);
    }
    static int FocusedId()
    {
        PegThing const* const current = PegThing::mpPresentation->GetCurrentThing();
        return current ? current->Id() : -1;
    }
    // Types the value into the editor, the last digit first (a digit steps
    // only through values in range, so lowering the right digits first
    // lets the left ones rise), then accepts it past the first digit; an
    // editor whose screen closes on the value is not looked at after.
    void Type(TinyNumEdit& edit, unsigned int value, bool closes = false)
    {
        Focus(edit.Id());
        Select();
        unsigned int const digits = edit.digitCount;
        for (unsigned int i = 1; i < digits; ++i)
            Press({PANEL_BUTTON_DOWN});
        for (unsigned int digit = digits; digit-- > 0;) {
            auto const power = static_cast<unsigned int>(std::pow(10, digits - 1 - digit));
            for (int step = 0; step < 10 && edit.value / power % 10 != value / power % 10; ++step)
                Select();
            if (digit == 0) {
                EXPECT_EQ(edit.value, value);
                if (closes) {
                    Press({PANEL_BUTTON_UP});
                    return;
                }
            }
            Press({PANEL_BUTTON_UP});
        }
        EXPECT_FALSE(edit.editing);
    }

    // The screen in front, when it is a T.
    template <class T>
    static T* Top()
    {
        return dynamic_cast<T*>(PegThing::mpPresentation->First());
    }

    void ExpectPicture(std::string const& name) const
    {
        testsupport::ExpectPaneMatchesReference(panel.Lcd(), std::string(GUT_RX5K_SOURCE) + "/gui", name);
    }

    PanelSandbox panel;

private:
    static GutPegMessageQueue& Queue() { return *static_cast<GutPegMessageQueue*>(PegThing::mpMessageQueue); }
    void Settle()
    {
        EXPECT_TRUE(panel.RunUntil([] { return Queue().QueuedCount() == 0; }));
    }

    testsupport::TempDir m_dir;
};

} // namespace rx5ktest
