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

PegThing* PegPresentationManager::TargetOf(PegMessage const& msg)
{
    PegThing* target = msg.pTarget;
    if (!target && (msg.wType == PegMessageType::KeyDown || msg.wType == PegMessageType::KeyUp)) {
        // The focus left with its window: the window in front takes it, so
        // that the keys are never lost to the panel.
        if (!mpInputThing && First())
            MoveFocusTree(First());
        target = mpInputThing;
    }
    return target ? target : this;
}

PegThing* PegPresentationManager::Deliver(PegMessage const& msg, SIGNED* result)
{
    PegThing* target = TargetOf(msg);
    *result = target->Message(msg);
    return target;
}

bool PegPresentationManager::DispatchOne(LONG timeoutMs)
{
    PegMessage msg;
    if (!mpMessageQueue || !mpMessageQueue->Pop(&msg, timeoutMs))
        return false;
    SIGNED result = 0;
    Deliver(msg, &result);
    Redraw();
    return true;
}

void PegPresentationManager::MoveFocusTree(PegThing* thing)
{
    if (thing == mpInputThing)
        return;
    auto const holds = [](PegThing* ancestor, PegThing* thing) {
        for (; thing; thing = thing->Parent())
            if (thing == ancestor)
                return true;
        return false;
    };
    PegMessage msg;
    msg.wType = PegMessageType::NotCurrent;
    // An ancestor of both keeps the focus inside it and hears nothing of the
    // loss: a window told otherwise would hand the focus to its own choice.
    for (PegThing* level = mpInputThing; level && level != this; level = level->Parent())
        if (!holds(level, thing)) {
            msg.pTarget = level;
            level->Message(msg);
        }
    mpInputThing = thing;
    msg.wType = PegMessageType::Current;
    for (PegThing* level = thing; level && level != this; level = level->Parent()) {
        msg.pTarget = level;
        level->Message(msg);
    }
}

void PegPresentationManager::Forget(PegThing* thing)
{
    for (PegThing* level = mpInputThing; level; level = level->Parent())
        if (level == thing) {
            mpInputThing = nullptr;
            return;
        }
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

void PegPresentationManager::Show(PegThing* window)
{
    Add(window);
    PegMessage msg;
    msg.wType = PegMessageType::Show;
    msg.pTarget = window;
    window->Message(msg);
    window->Invalidate(window->mReal);
    Redraw();
}
