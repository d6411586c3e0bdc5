#include "pellin/peg/PegPresentationManager.h"

#include "pellin/peg/PegMessageQueue.h"
#include "pellin/peg/PegScreen.h"

PegPresentationManager::PegPresentationManager(PegRect const& rect) : PegWindow(rect)
{
    AddStatus(Visible);
}

PegPresentationManager::~PegPresentationManager()
{
    if (mpPresentation == this)
        mpPresentation = nullptr;
}

SIGNED PegPresentationManager::Message(PegMessage const& msg)
{
    if (msg.wType == PegMessageType::Exit)
        mExit = true;
    return 0;
}

bool PegPresentationManager::DispatchOne(LONG timeoutMs)
{
    PegMessage msg;
    if (!mpMessageQueue || !mpMessageQueue->Pop(&msg, timeoutMs))
        return false;
    PegThing* target = msg.pTarget;
    if (!target && (msg.wType == PegMessageType::KeyDown || msg.wType == PegMessageType::KeyUp))
        target = mpInputThing;
    (target ? target : this)->Message(msg);
    Redraw();
    return true;
}

void PegPresentationManager::Execute()
{
    mExit = false;
    Redraw();
    while (!mExit)
        DispatchOne(-1);
}

void PegPresentationManager::Redraw()
{
    if (!mpScreen || mpScreen->InvalidCount() == 0)
        return;
    mpScreen->BeginDraw(this);
    Draw();
    mpScreen->EndDraw();
}
