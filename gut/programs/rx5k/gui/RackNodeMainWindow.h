#pragma once

#include "pellin/widgets/TinyWindow.h"
#include "system/os/osfeedback.h"

#include <cstdint>
#include <string>

class TinyText;

// The screen the front panel always shows: the run state, the show server,
// the user number in large digits, the last information message and the
// three buttons of the node's menus. While it lives it is the process's
// information hook, so every Os::Info text lands on its status line.
class RackNodeMainWindow : public TinyMainWindow {
public:
    // Texts of other threads reach the run thread as this private message.
    static constexpr std::uint16_t InfoWaiting = 0x4020;
    // The status line keeps no more; joined texts would grow without end.
    static constexpr std::size_t StatusLimit = 1500;
    // The language text that labels the server's address.
    static constexpr unsigned int ServerLabelText = 1441;
    static constexpr std::uint16_t ToolbarId = 3;
    static constexpr std::uint16_t ControlPanelId = 4;
    static constexpr std::uint16_t NetworkId = 5;
    static constexpr std::uint16_t DmxId = 6;

    RackNodeMainWindow();
    ~RackNodeMainWindow() override;

    // The process's main window while one exists, else null.
    static RackNodeMainWindow* Get();

    SIGNED Message(PegMessage const& msg) override;

    // On the run thread only, as every setter.
    void ShowInfo(wchar_t const* text);
    void SetStateText(wchar_t const* text);
    void SetServerText(wchar_t const* text, bool connected);
    void SetUserNum(unsigned int n);
    unsigned int GetUserNum() const;
    // The menus' focus back on "Dmx", as the screen opens; the panel's lock
    // leaves it there for the technician who unlocks it.
    void ResetMenuFocus();

    TinyText* m_statusLine = nullptr;
    bool m_statusContinues = false;
    Os::InfoFunction m_savedInfo = nullptr;
    TinyText* m_userNumText = nullptr;
    TinyText* m_serverLine1 = nullptr;
    TinyText* m_serverLine2 = nullptr;
    TinyText* m_stateLine = nullptr;

private:
    void ShowWaitingInfo();
    // Only while the node is in a show: its output box is what the screen sets.
    void OpenDmx();
};

// The information hook while the main window exists. From any thread: off
// the run thread the text is copied and shown at the run thread's next turn.
void Main_Info(wchar_t const* text, unsigned int* result);
