/*
 * Shows the node's state on the front panel and collects information texts from all threads on one
 * status line. The constructor installs Main_Info as the Os::Info hook and the destructor puts the
 * former hook back. A text from the run thread goes straight to ShowInfo; one from another thread
 * is queued under mainWindowLock and announced by an InfoWaiting message, which makes Message call
 * ShowWaitingInfo. The widgets are thus touched on the run thread, and the lock covers just the
 * window pointer, the hook change and the queue.
 */
#include "programs/rx5k/gui/RackNodeMainWindow.h"

#include "lightinglayer/lumadex/network/lumadex_logical_node_array.h"
#include "pellin/fonts/PegFonts.h"
#include "pellin/peg/PegMessageQueue.h"
#include "pellin/widgets/TinyText.h"
#include "pellin/widgets/TinyTextButton.h"
#include "pellin/widgets/TinyToolbar.h"
#include "programs/rx5k/gui/RXDmxConfigWindow.h"
#include "programs/rx5k/gui/RackNodeControlPanelWin.h"
#include "programs/rx5k/gui/RackNodeZubNetConfigWindow.h"
#include "programs/rx5k/gui/ScreenSupport.h"
#include "system/application/gutapplication.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/thread_safety.h"

#include <cwchar>
#include <vector>

namespace {

using screens::TextLeft;
using screens::TextRight;

// The window and the texts waiting for the run thread, under one lock, so
// that a text of another thread never meets a window being destroyed.
// Taken before the message queue's lock; nothing logs while it is held.
qor::checked_mutex mainWindowLock;
RackNodeMainWindow* mainWindow GUT_GUARDED_BY(mainWindowLock) = nullptr;
std::vector<std::wstring> waitingInfo GUT_GUARDED_BY(mainWindowLock);

// Without an application object the answer is false, so Main_Info then takes the queued path.
bool OnRunThread()
{
    GutApplication* const application = GutApplication::Get();
    return application && application->IsRunThread();
}

} // namespace

RackNodeMainWindow::RackNodeMainWindow() : TinyMainWindow(0, PegRect(0, 0, 159, 39), 1)
{
    m_statusLine = new TinyText(0, PegRect(0, 24, 159, 31), L"", &arial5, TextLeft);
    Add(m_statusLine);
    m_userNumText = new TinyText(0, PegRect(110, -2, 159, 22), L"", &hex18, TextRight);
    Add(m_userNumText);
    m_stateLine = new TinyText(0, PegRect(0, 0, 108, 7), L"", &arialb5, TextLeft);
    Add(m_stateLine);
    m_serverLine1 = new TinyText(1, PegRect(0, 8, 108, 15), L"", &arialb5, TextLeft);
    Add(m_serverLine1);
    m_serverLine2 = new TinyText(2, PegRect(7, 16, 108, 23), L"", &arialb5, TextLeft);
    Add(m_serverLine2);
    auto* toolbar = new TinyToolbar(ToolbarId, PegRect(0, 32, 159, 39));
    Add(toolbar);
    toolbar->AddToEnd(screens::Button(ControlPanelId, L"Control panel"));
    toolbar->AddToEnd(screens::Button(NetworkId, L"Network"));
    toolbar->AddToEnd(screens::Button(DmxId, L"Dmx"));

    // The hook comes last: once it is set a text can arrive at once, and ShowInfo writes to
    // m_statusLine, which must exist by then.
    qor::checked_lock const hold(mainWindowLock);
    mainWindow = this;
    m_savedInfo = Os::Info;
    Os::Info = Main_Info;
}

RackNodeMainWindow::~RackNodeMainWindow()
{
    {
        // Clearing the pointer under the lock means that a thread entering Main_Info afterwards
        // finds no window and drops its text.
        qor::checked_lock const hold(mainWindowLock);
        if (m_savedInfo)
            Os::Info = m_savedInfo;
        m_savedInfo = nullptr;
        mainWindow = nullptr;
        waitingInfo.clear();
    }
    // Runs after the pointer is cleared, so no new InfoWaiting can be pushed for this window, and
    // those still queued do not reach a destroyed target.
    if (mpMessageQueue)
        mpMessageQueue->RemoveMessagesFor(this);
    Trap(Os::Info == Main_Info);
}

// The lock covers reading the pointer, not its later use, so callers use the result on the run
// thread.
RackNodeMainWindow* RackNodeMainWindow::Get()
{
    qor::checked_lock const hold(mainWindowLock);
    return mainWindow;
}

SIGNED RackNodeMainWindow::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case InfoWaiting:
        ShowWaitingInfo();
        return 0;
    case TinySignalType(ControlPanelId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeControlPanelWin);
        return 0;
    case TinySignalType(NetworkId, TinyTextButton::SignalClicked):
        screens::Open(new RackNodeZubNetConfigWindow);
        return 0;
    case TinySignalType(DmxId, TinyTextButton::SignalClicked):
        OpenDmx();
        return 0;
    default:
        return TinyWindow::Message(msg);
    }
}

void RackNodeMainWindow::ResetMenuFocus()
{
    // Both levels need setting: the toolbar's current child and the window's own. If the toolbar
    // is not found the focus stays as it was.
    if (auto* const toolbar = dynamic_cast<TinyWindow*>(Find(ToolbarId, false))) {
        toolbar->currentChildId = DmxId;
        currentChildId = ToolbarId;
    }
}

void RackNodeMainWindow::OpenDmx()
{
    qor::counted_ref<Lumadex::LogicalNodeArray> const array = Lumadex::LogicalNodeArray::GetArray();
    if (array && array->GetMyNodeId() != screens::NotInShow)
        screens::Open(new RXDmxConfigWindow);
    else
        screens::Alert(L"Must connect to show to change DMX");
}

void RackNodeMainWindow::ShowWaitingInfo()
{
    std::vector<std::wstring> texts;
    {
        qor::checked_lock const hold(mainWindowLock);
        // The swap empties the queue in one step and lets the texts be shown without the lock. A
        // text arriving meanwhile finds the queue empty and announces itself again.
        texts.swap(waitingInfo);
    }
    for (std::wstring const& text : texts)
        ShowInfo(text.c_str());
}

void RackNodeMainWindow::ShowInfo(wchar_t const* text)
{
    std::wstring copy = text ? text : L"";
    // Must be read before the newlines become spaces. A text without a final newline leaves the
    // line open: "Loading " and then "done\n" show "Loading done ", and the next text starts
    // afresh.
    bool const ends = !copy.empty() && copy.back() == L'\n';
    for (wchar_t& c : copy)
        if (c == L'\n')
            c = L' ';
    std::wstring line = m_statusContinues ? std::wstring(m_statusLine->DataGet()) + copy : copy;
    if (line.size() > StatusLimit)
        line.resize(StatusLimit);
    m_statusLine->DataSet(line.c_str());
    m_statusContinues = !ends;
}

void RackNodeMainWindow::SetStateText(wchar_t const* text)
{
    m_stateLine->DataSet(text ? text : L"");
}

// When connected, the label goes on the first line and the text below it; otherwise the text
// itself takes the first line and the second is emptied.
void RackNodeMainWindow::SetServerText(wchar_t const* text, bool connected)
{
    wchar_t const* const given = text ? text : L"";
    if (connected) {
        // A missing table, one too short for the index or a null entry gives an empty label.
        wchar_t const* label =
            _string_table && ServerLabelText < _string_table_size ? _string_table[ServerLabelText] : nullptr;
        m_serverLine1->DataSet(label ? label : L"");
        m_serverLine2->DataSet(given);
    } else {
        m_serverLine1->DataSet(given);
        m_serverLine2->DataSet(L"");
    }
}

void RackNodeMainWindow::SetUserNum(unsigned int n)
{
    m_userNumText->DataSet(std::to_wstring(n).c_str());
}

// The displayed text is the only store of the number; before the first SetUserNum it is empty and
// reads as 0.
unsigned int RackNodeMainWindow::GetUserNum() const
{
    return static_cast<unsigned int>(std::wcstoul(m_userNumText->DataGet(), nullptr, 10));
}

void Main_Info(wchar_t const* text, unsigned int*)
{
    if (OnRunThread()) {
        if (RackNodeMainWindow* const window = RackNodeMainWindow::Get())
            window->ShowInfo(text);
        return;
    }
    // Held until the message is pushed, so the window cannot be destroyed between the check and
    // the push.
    qor::checked_lock const hold(mainWindowLock);
    if (!mainWindow)
        return;
    // One message serves a whole batch: three texts queued before the run thread's turn cause one
    // InfoWaiting, sent for the first.
    bool const first = waitingInfo.empty();
    waitingInfo.emplace_back(text ? text : L"");
    if (first && PegThing::mpMessageQueue) {
        PegMessage msg;
        msg.wType = RackNodeMainWindow::InfoWaiting;
        msg.pTarget = mainWindow;
        PegThing::mpMessageQueue->Push(msg);
    }
}
