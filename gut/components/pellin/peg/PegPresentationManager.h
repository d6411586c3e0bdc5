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

    // One step of the loop: waits up to `timeoutMs` (negative: no limit) for
    // a message, delivers it and draws the invalidated area. False when no
    // message came.
    bool DispatchOne(LONG timeoutMs);
    // Runs the steps until an exit message reaches the manager.
    void Execute();
    // Draws the invalid area of the screen, if any, in one pass.
    void Redraw();

    PegThing* GetCurrentThing() const { return mpInputThing; }
    // Gives the input focus to `thing` (none: nothing has it).
    void SetFocus(PegThing* thing) { mpInputThing = thing; }
    bool ExitRequested() const { return mExit; }

private:
    PegThing* mpInputThing = nullptr;
    bool mExit = false;
};
