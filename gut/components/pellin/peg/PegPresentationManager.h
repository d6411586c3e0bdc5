#pragma once

#include "pellin/peg/PegWindow.h"

// The root of the panel's tree, covering the whole screen: it takes the
// messages from the queue, hands each to its target (key messages without
// one to the thing with the input focus) and draws what they invalidated.
class PegPresentationManager : public PegWindow {
public:
    explicit PegPresentationManager(PegRect const& rect);
    ~PegPresentationManager() override;

    SIGNED Message(PegMessage const& msg) override;

    // Hands a message to its target, a key without one to the thing with
    // the focus (the window in front takes the focus first when nothing has
    // it), anything else to the manager; the thing it reached, with its
    // handler's answer.
    PegThing* Deliver(PegMessage const& msg, SIGNED* result);
    // The thing that Deliver would hand the message to.
    PegThing* TargetOf(PegMessage const& msg);
    // One step of the loop: waits up to `timeoutMs` (negative: no limit) for
    // a message, delivers it and draws the invalidated area. False when no
    // message came.
    bool DispatchOne(LONG timeoutMs);
    // Runs the steps until an exit message reaches the manager.
    void Execute();
    // Draws the invalid area of the screen, if any, in one pass.
    void Redraw();
    // Puts `window` in front of the others, tells it that it is shown (a
    // message of type Show, so that it can give the focus to its child) and
    // draws it.
    void Show(PegThing* window);

    PegThing* GetCurrentThing() const { return mpInputThing; }
    // Gives the input focus to `thing`: the thing that loses it and each of
    // its ancestors that does not hold `thing` are told first, then the
    // thing that gains it and each of its ancestors.
    void MoveFocusTree(PegThing* thing);
    // A thing leaving the tree takes the focus with it when it or one of its
    // children has it.
    void Forget(PegThing* thing);
    bool ExitRequested() const { return mExit; }

private:
    PegThing* mpInputThing = nullptr;
    bool mExit = false;
};
