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
    // the focus, anything else to the manager; the thing it reached, with
    // its handler's answer.
    PegThing* Deliver(PegMessage const& msg, SIGNED* result);
    // One step of the loop: waits up to `timeoutMs` (negative: no limit) for
    // a message, delivers it and draws the invalidated area. False when no
    // message came.
    bool DispatchOne(LONG timeoutMs);
    // Runs the steps until an exit message reaches the manager.
    void Execute();
    // Draws the invalid area of the screen, if any, in one pass.
    void Redraw();

    PegThing* GetCurrentThing() const { return mpInputThing; }
    // Gives the input focus to `thing`: the thing that loses it is told
    // first, then the thing that gains it and each of its ancestors.
    void MoveFocusTree(PegThing* thing);
    // A thing leaving the tree takes the focus with it when it or one of its
    // children has it.
    void Forget(PegThing* thing);
    bool ExitRequested() const { return mExit; }

private:
    PegThing* mpInputThing = nullptr;
    bool mExit = false;
};
