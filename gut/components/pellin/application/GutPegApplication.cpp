/*
 * Joins the application framework to the panel's windowing kit by sending the traffic of both
 * through one message queue. Construction builds the screen, presentation manager and queue, which
 * kit objects share through static pointers, and installs the panel's feedback hooks; destruction
 * takes them down. A posted message or expired timer becomes a queue entry aimed at the
 * application, is popped by the main loop or by a pseudo-blocking step, and arrives in Message,
 * which rebuilds it and routes it to a handler. The event object uses the same queue for a delayed
 * post.
 */
#include "pellin/application/GutPegApplication.h"

#include "pellin/application/TinyMessageBoxes.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/queue/GutPegMessageQueue.h"
#include "pellin/screen/PegLCDMultiScreen.h"
#include "pellin/widgets/PanelLogContext.h"
#include "pellin/widgets/TinyHandlers.h"
#include "pellin/widgets/TinyKeys.h"
#include "system/os/osfeedback.h"
#include "system/os/osplatform.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

namespace {

// The queue timer that ends a pseudo-blocking step; no started timer has it.
constexpr std::uint16_t WakeTimerId = 0;

wchar_t const* TableText(unsigned int index)
{
    // A missing table, an index past its end and a null entry all give an empty text, so callers
    // can stream the result without a null check.
    wchar_t const* text = _string_table && index < _string_table_size ? _string_table[index] : nullptr;
    return text ? text : L"";
}

} // namespace

GutPegApplication::GutPegApplication(wchar_t const* name, int argc, char const* const* argv, SystemObjectID id,
                                     Os::MillisecondSource const& clock)
    : GutApplication(name, argc, argv, id), PegThing(PegRect(), 0, 1)
{
    startQtCore();
    Os::Info = Tiny_Info;
    Os::Dialogue = Tiny_Dialogue;
    Os::Error = Tiny_Error;
    Os::DetailedError = Tiny_DetailedError;
    Os::PseudoBlockEvent::RegisterHandler(*this);

    PegRect rect(0, 0, 160, 40);
    bool const device = Os::Platform().GetQorProductType() == Os::ProductRx5200;
    auto* screen = new PegLCDMultiScreen(rect, false, device);
    mpScreen = screen;
    screen->RecalcDesktop();
    // The corners are inclusive, hence the minus one: a 160 by 40 screen gives 0,0 to 159,39. The
    // screen must exist first because its resolution is read here.
    mpPresentation = new PegPresentationManager(PegRect(0, 0, screen->GetXRes() - 1, screen->GetYRes() - 1));
    screen->ResetViewports();
    mpMessageQueue = new GutPegMessageQueue(clock);
    screen->Invalidate(mpPresentation->mReal);
    TinyBacklightHandler::Create();
    TinyButtonHandler::Create();
}

GutPegApplication::~GutPegApplication()
{
    TinyButtonHandler::Destroy();
    TinyBacklightHandler::Destroy();
    // The queue refers to this object as timer owner and message target, so both ties are cut
    // while the queue still exists.
    mpMessageQueue->CancelTimer(this, WakeTimerId);
    mpMessageQueue->RemoveMessagesFor(this);
    delete mpMessageQueue;
    // The shared pointer is cleared because objects that outlive the application, such as a
    // GuiEvent, test it before they use the queue.
    mpMessageQueue = nullptr;
    delete mpPresentation;
    mpPresentation = nullptr;
    delete mpScreen;
    mpScreen = nullptr;
    Os::PseudoBlockEvent::UnregisterHandler();
    Os::Info = Default_Info;
    Os::Dialogue = Default_Dialogue;
    Os::Error = Default_Error;
    Os::DetailedError = Default_DetailedError;
    stopQtCore();
    m_timerHandlers.clear();
}

qor::string<wchar_t> GutPegApplication::GetUseageHelp() const
{
    return GutApplication::GetUseageHelp() + L"  -visible            show the GUI window\n";
}

bool GutPegApplication::IsPresent(SystemObjectID id) const
{
    return id == GetId() || id == Self;
}

qor::string<wchar_t> GutPegApplication::GetName(SystemObjectID id) const
{
    qor::string<char> const& name = Gut::SystemObjectIdToString(id);
    return qor::string<wchar_t>(name.begin(), name.end());
}

unsigned int GutPegApplication::GetGroups(SystemObjectID) const
{
    return 0;
}

bool GutPegApplication::Post(Gut::Message const& message, SystemObjectID)
{
    // The id travels in the PEG message's short data.
    Trap(message.GetMID() >= 0x8000);
    PegMessage msg;
    msg.wType = ApplicationMessage;
    // Ids below 0x8000 stay positive in the signed 16-bit field. 0x8000 itself would turn
    // negative, and Message would widen it to 0xFFFF8000, a different id.
    msg.iData = static_cast<std::int16_t>(message.GetMID());
    msg.pTarget = this;
    msg.lData = static_cast<std::int32_t>(message.GetData1());
    msg.lUserData = static_cast<std::int32_t>(message.GetData2());
    mpMessageQueue->Push(msg);
    return true;
}

bool GutPegApplication::Post(Gut::Message const&, unsigned int)
{
    return false;
}

void GutPegApplication::ClearQueue(SystemObjectID) {}

unsigned int GutPegApplication::StartTimer(unsigned int interval)
{
    return StartTimer(interval, *this);
}

unsigned int GutPegApplication::StartTimer(unsigned int interval, Gut::MessageHandler& handler)
{
    // Whole ticks, rounded down: 120 ms gives 2 ticks, so a period of 100 ms, and 30 ms gives 0.
    long const ticks = GutPegMessageQueue::MsToTicks(static_cast<long>(interval));
    // An id still running after the ids came round stays its handler's: the
    // next free one is taken instead.
    for (std::size_t tries = 1; tries < 0xFFFF && m_timerHandlers.count(m_nextTimerId); ++tries)
        AdvanceTimerId();
    std::uint16_t const id = m_nextTimerId;
    // The same count serves as first delay and as period. A count of 0 therefore means due at once
    // with no repeat.
    mpMessageQueue->ArmTimer(this, id, ticks, ticks);
    // The map keeps a bare pointer and does not own the handler, which must live until KillTimer
    // removes the entry.
    m_timerHandlers[id] = &handler;
    AdvanceTimerId();
    return id;
}

void GutPegApplication::AdvanceTimerId()
{
    // The 16-bit counter overflows from 65535 to 0, which is the wake-up timer's id, so it moves
    // on to 1.
    if (++m_nextTimerId == 0)
        m_nextTimerId = 1;
}

void GutPegApplication::KillTimer(unsigned int id)
{
    m_timerHandlers.erase(id);
    mpMessageQueue->CancelTimer(this, static_cast<std::uint16_t>(id));
}

void GutPegApplication::DoRun()
{
    mpPresentation->Execute();
}

void GutPegApplication::DoQuit()
{
    // Quitting is itself a queued message, addressed to the presentation manager whose loop DoRun
    // is in; nothing is torn down here.
    PegMessage msg;
    msg.wType = PegMessageType::Exit;
    msg.pTarget = mpPresentation;
    msg.pSource = this;
    mpMessageQueue->Push(msg);
}

bool GutPegApplication::DoRouteMessage(Gut::Message const& message)
{
    if (DespatchTargetted(message))
        return true;
    OS_LOG(GutPegApplicationLogContext(), Os::Log::Debug, "Failed to route message " << message);
    return false;
}

void GutPegApplication::PseudoBlockProcess(unsigned int ms)
{
    if (!IsRunThread())
        _FatalError("Trap: '!IsRunThread( )' is TRUE", __LINE__, GUT_SOURCE_FILE);
    // This one-shot timer bounds the wait: if nothing else arrives, Pop returns with its message,
    // which Message then drops.
    mpMessageQueue->ArmTimer(this, WakeTimerId, GutPegMessageQueue::MsToTicks(static_cast<long>(ms)), 0);
    PegMessage msg;
    if (!mpMessageQueue->Pop(&msg))
        return;
    if (msg.wType == PegMessageType::Exit) {
        // The loop outside must still end: the quit is asked for again, and
        // its exit waits in the queue for that loop.
        int const code = GetExitCode();
        // The code still reads running when the exit did not come through Quit, and 0 is used
        // then. An earlier Quit(7) is repeated as 7.
        Quit(code == running ? 0 : code);
        return;
    }
    SIGNED result = 0;
    mpPresentation->Deliver(msg, &result);
    // The main loop is held up in the handler that is waiting, so the step must repaint what the
    // delivered message changed.
    mpPresentation->Redraw();
}

void GutPegApplication::PseudoBlockWakeup()
{
    // A delay of 0 makes the wake-up timer due immediately, which gives the waiting Pop a message
    // to return with.
    mpMessageQueue->ArmTimer(this, WakeTimerId, 0, 0);
}

void GutPegApplication::ShowNotice(unsigned int text) const
{
    Os::Info(L"\n", nullptr);
    Os::Info(TableText(text), nullptr);
}

void GutPegApplication::ShowLinkSpeed(bool fast, bool full) const
{
    Os::Info(L"\n", nullptr);
    qor::text_base<wchar_t> text(127, 0);
    text << TableText(LinkSpeedText);
    // Each call fills the lowest placeholder left, so speed must come before duplex: "%1/%2"
    // becomes "100BaseT/%2" and then "100BaseT/half".
    text.replace_lowest_placeholder(qor::text_base<wchar_t>(fast ? L"100BaseT" : L"10BaseT"));
    text.replace_lowest_placeholder(qor::text_base<wchar_t>(full ? L"full" : L"half"));
    Os::Info(text.c_str(), nullptr);
}

SIGNED GutPegApplication::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Timer: {
        // The unsigned cast restores ids above 32767, which are negative in a signed 16-bit field:
        // -25536 becomes 40000 again.
        auto const id = static_cast<std::uint16_t>(msg.iData);
        if (id == WakeTimerId)
            return 0;
        auto const found = m_timerHandlers.find(id);
        // An expiry whose id has no entry in the map, for instance one handled after KillTimer
        // erased it, falls back to the application's own handler.
        Gut::MessageHandler& handler = found != m_timerHandlers.end() ? *found->second : *this;
        RouteMessage(Gut::Message(Gut::MID_TIMER_EVENT, id, 0), handler);
        return 0;
    }
    case PANEL_BUTTON_SELECT:
    case PANEL_BUTTON_UP:
    case PANEL_BUTTON_DOWN:
        TinyButtonHandler::Get()->Process(msg.wType, msg.iData);
        return 0;
    case NoticeLinkDown:
        ShowNotice(LinkDownText);
        return 0;
    case NoticeLinkUp:
        ShowNotice(LinkUpText);
        return 0;
    case NoticeLinkSpeed:
        ShowLinkSpeed(msg.lData != 0, msg.lUserData != 0);
        return 0;
    case FlashBacklight:
        TinyBacklightHandler::Get()->Flash(msg.lData, msg.lUserData);
        return 0;
    case ApplicationMessage:
        RouteMessage(Gut::Message(static_cast<std::uint32_t>(static_cast<std::int32_t>(msg.iData)),
                                  static_cast<std::uint32_t>(msg.lData), static_cast<std::uint32_t>(msg.lUserData)),
                     *this);
        return 0;
    default:
        return PegThing::Message(msg);
    }
}

GuiEvent::~GuiEvent()
{
    // The pointer is null once the application is gone, and there is then no queue left to clean
    // up.
    if (mpMessageQueue) {
        mpMessageQueue->CancelTimer(this, WakeTimerId);
        mpMessageQueue->RemoveMessagesFor(this);
    }
}

SIGNED GuiEvent::Message(PegMessage const& msg)
{
    if (msg.wType == PegMessageType::Timer)
        UniquePost();
    return 0;
}

void GuiEvent::Wait(unsigned int ms)
{
    if (!GutApplication::Get()->IsRunThread())
        _FatalError("Trap: '!GutApplication::Get( ).IsRunThread( )' is TRUE", __LINE__, GUT_SOURCE_FILE);
    if (ms == 0xFFFFFFFF || !mpMessageQueue)
        return;
    // Timer id 0 does not clash with the application's wake-up timer, because the queue is given
    // the target along with the id.
    mpMessageQueue->ArmTimer(this, WakeTimerId, GutPegMessageQueue::MsToTicks(static_cast<long>(ms)), 0);
}
