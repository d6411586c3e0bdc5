/*
 * Keeps a tree of rectangles in which a parent holds its children as a singly linked list, front
 * one first. Children come in through Link and go out through Remove, which keep the parent
 * pointer, visibility and viewports in step. Clips and visibility flow down from parent to child,
 * while unused keys and signals climb from child to parent. The screen, the presentation manager
 * and the queue are shared by all things and may be null, in which case their part is skipped.
 */
#include "pellin/peg/PegThing.h"

#include "pellin/peg/PegMessageQueue.h"
#include "pellin/peg/PegPresentationManager.h"
#include "pellin/peg/PegScreen.h"

PegScreen* PegThing::mpScreen = nullptr;
PegPresentationManager* PegThing::mpPresentation = nullptr;
PegMessageQueue* PegThing::mpMessageQueue = nullptr;

PegThing::PegThing(PegRect const& rect, std::uint16_t id, std::uint16_t style)
    : mReal(rect), mClient(rect), mClip(rect), mwId(id), mwStyle(style)
{
    muColors[NormalColor] = WHITE;
    muColors[SelectedColor] = BLACK;
    muColors[NormalText] = BLACK;
    muColors[SelectedText] = WHITE;
}

PegThing::~PegThing()
{
    // Remove clears the child's parent before the delete, so the child's own destructor does not
    // come back here and mpFirst has already moved on.
    while (mpFirst)
        delete Remove(mpFirst);
    if (mpParent)
        mpParent->Remove(this);
    if (mpScreen)
        mpScreen->FreeViewports(this);
    if (mpMessageQueue)
        mpMessageQueue->RemoveMessagesFor(this);
}

SIGNED PegThing::Message(PegMessage const& msg)
{
    switch (msg.wType) {
    case PegMessageType::Current:
        AddStatus(Current);
        return 0;
    case PegMessageType::NotCurrent:
        RemoveStatus(Current);
        return 0;
    case PegMessageType::KeyDown:
    case PegMessageType::KeyUp:
        return mpParent ? mpParent->Message(msg) : 0;
    default:
        // A type below FirstSignal that no case takes stops here with 0 instead of climbing.
        if (msg.wType >= PegMessageType::FirstSignal && mpParent)
            return mpParent->Message(msg);
        return 0;
    }
}

void PegThing::Draw()
{
    DrawChildren();
}

void PegThing::DrawChildren()
{
    for (PegThing* child = mpFirst; child; child = child->mpNext)
        if (child->IsVisible())
            child->Draw();
}

void PegThing::Add(PegThing* child)
{
    Link(child, true);
}

void PegThing::AddToEnd(PegThing* child)
{
    Link(child, false);
}

void PegThing::Link(PegThing* child, bool atFront)
{
    // This also covers a child that is already in this list, as in MoveToFront; linked twice, it
    // would spoil the chain.
    if (child->mpParent)
        child->mpParent->Remove(child);
    child->mpParent = this;
    // The walk holds the address of the pointer to change, so an empty list, the front and the end
    // are all linked alike.
    PegThing** link = &mpFirst;
    while (!atFront && *link)
        link = &(*link)->mpNext;
    child->mpNext = *link;
    *link = child;
    child->UpdateClip();
    child->SetVisibleTree(IsVisible());
    if (mpScreen)
        mpScreen->ResetViewports();
}

PegThing* PegThing::Remove(PegThing* child)
{
    for (PegThing** link = &mpFirst; *link; link = &(*link)->mpNext) {
        if (*link != child)
            continue;
        *link = child->mpNext;
        child->mpNext = nullptr;
        if (mpPresentation)
            mpPresentation->Forget(child);
        child->mpParent = nullptr;
        child->SetVisibleTree(false);
        if (mpScreen) {
            mpScreen->FreeViewportTree(child);
            mpScreen->ResetViewports();
        }
        return child;
    }
    return nullptr;
}

void PegThing::MoveToFront(PegThing* child)
{
    // The kit's own linking: a derived Add may do more than reorder.
    if (child->mpParent == this && mpFirst != child)
        Link(child, true);
}

PegThing* PegThing::Find(std::uint16_t id, bool recursive) const
{
    for (PegThing* child = mpFirst; child; child = child->mpNext) {
        if (child->mwId == id)
            return child;
        // Depth first: a child's whole subtree is searched before its next sibling.
        if (recursive)
            if (PegThing* found = child->Find(id, true))
                return found;
    }
    return nullptr;
}

void PegThing::MessageChildren(PegMessage const& msg)
{
    for (PegThing* child = mpFirst; child;) {
        // Read before the call, since a handler that takes its thing out of the tree clears
        // mpNext.
        PegThing* next = child->mpNext;
        child->Message(msg);
        child = next;
    }
}

void PegThing::Destroy(PegThing* thing)
{
    if (!thing)
        return;
    if (thing->mpParent)
        thing->mpParent->Remove(thing);
    delete thing;
}

void PegThing::SetVisibleTree(bool visible)
{
    if (visible)
        AddStatus(Visible);
    else
        RemoveStatus(Visible);
    for (PegThing* child = mpFirst; child; child = child->mpNext)
        child->SetVisibleTree(visible);
}

bool PegThing::CheckSendSignal(std::uint8_t signal)
{
    // Each id has 16 types to itself, so a signal of 16 or more would run into those of the next
    // id.
    if (signal >= 16 || !(mwSignalMask & (1u << signal)) || !mpParent || mwId == 0)
        return false;
    PegMessage msg;
    // Id 3 with signal 2 gives FirstSignal + 50.
    msg.wType = static_cast<std::uint16_t>(PegMessageType::FirstSignal + 16 * mwId + signal);
    msg.pTarget = mpParent;
    msg.pSource = this;
    // Without a queue the parent handles the signal at once, before this call returns.
    if (mpMessageQueue)
        mpMessageQueue->Push(msg);
    else
        mpParent->Message(msg);
    return true;
}

void PegThing::Resize(PegRect const& rect)
{
    mReal = rect;
    mClient = rect;
    UpdateClip();
    if (mpScreen && mpParent)
        mpScreen->ResetViewports();
}

void PegThing::UpdateClip()
{
    mClip = mReal;
    if (mpParent) {
        mClip &= mpParent->mClip;
        // A NonClient child is still cut to the parent's clip, just not to its client rectangle.
        if (!(mwStatus & NonClient))
            mClip &= mpParent->mClient;
    }
    for (PegThing* child = mpFirst; child; child = child->mpNext)
        child->UpdateClip();
}

void PegThing::Invalidate(PegRect const& rect)
{
    if (mpScreen)
        mpScreen->Invalidate(rect & mClip);
}

PegThing* PegThing::ViewportOwnerOf()
{
    PegThing* owner = this;
    while (owner && !owner->KeepsViewports())
        owner = owner->mpParent;
    return owner;
}
