#pragma once

#include "pellin/peg/PegMessage.h"
#include "pellin/peg/PegTypes.h"

#include <cstdint>

class PegScreen;
class PegPresentationManager;
class PegMessageQueue;

// One rectangle through which a thing and its children are seen. The spare
// pointer is the screen's: a multi-pane screen remembers the pane there.
struct PegViewport {
    PegRect mView;
    PegViewport* pNext = nullptr;
    void* pSpare = nullptr;
};

// The base of everything on the panel: a rectangle in a tree of things, with
// an id, a status, colours and the signals it sends its parent. A parent
// owns its children; the first child is the front one.
class PegThing {
public:
    // Status bits.
    static constexpr std::uint16_t Visible = 0x0001;
    // Has the input focus, or holds the thing that has it.
    static constexpr std::uint16_t Current = 0x0002;
    static constexpr std::uint16_t Selectable = 0x0004;
    // May draw outside its parent's client rectangle.
    static constexpr std::uint16_t NonClient = 0x0020;
    static constexpr std::uint16_t AcceptsFocus = 0x0040;
    // Runs its own message loop (PegWindow::Execute).
    static constexpr std::uint16_t Modal = 0x0800;
    // Keeps a list of viewports for itself and its children.
    static constexpr std::uint16_t ViewportOwner = 0x2000;

    // Style bits.
    static constexpr std::uint16_t CopiesText = 0x2000;
    static constexpr std::uint16_t Enabled = 0x8000;

    // Colour slots.
    enum ColorIndex : unsigned int {
        NormalColor,
        SelectedColor,
        NormalText,
        SelectedText,
        ColorCount
    };

    explicit PegThing(PegRect const& rect = {}, std::uint16_t id = 0, std::uint16_t style = 0);
    // Deletes the children, leaves the parent and takes the thing's messages
    // and timers out of the queue, so that nothing reaches it afterwards.
    virtual ~PegThing();
    PegThing(PegThing const&) = delete;
    PegThing& operator=(PegThing const&) = delete;

    // The message handler. Keys, key releases, signals and the program's own
    // messages that a thing does not use go on to its parent; focus
    // messages set and clear the Current status.
    virtual SIGNED Message(PegMessage const& msg);
    // Draws the thing and its children; called inside a drawing pass.
    virtual void Draw();

    // Puts `child` in front of the other children; it takes the parent's
    // visibility and the viewports of the tree are built again.
    virtual void Add(PegThing* child);
    // Puts `child` behind the other children.
    virtual void AddToEnd(PegThing* child);
    // Takes `child` out of the tree without deleting it. The destructor
    // calls the kit's own, whatever a derived class does.
    virtual PegThing* Remove(PegThing* child);
    // Brings `child` in front of its siblings.
    void MoveToFront(PegThing* child);
    // The first child with the id, looking into grandchildren when `recursive`.
    PegThing* Find(std::uint16_t id, bool recursive = true) const;
    // Hands the message to each child in order.
    void MessageChildren(PegMessage const& msg);
    // Takes the thing out of the tree and deletes it.
    static void Destroy(PegThing* thing);
    PegThing* Parent() const { return mpParent; }
    PegThing* First() const { return mpFirst; }
    PegThing* Next() const { return mpNext; }

    std::uint16_t Id() const { return mwId; }
    void SetId(std::uint16_t id) { mwId = id; }
    std::uint16_t Style() const { return mwStyle; }
    void Style(std::uint16_t style) { mwStyle = style; }
    std::uint16_t StatusBits() const { return mwStatus; }
    void AddStatus(std::uint16_t bits) { mwStatus |= bits; }
    void RemoveStatus(std::uint16_t bits) { mwStatus &= static_cast<std::uint16_t>(~bits); }
    bool IsVisible() const { return mwStatus & Visible; }
    bool KeepsViewports() const { return mwStatus & ViewportOwner; }

    std::uint8_t GetColor(ColorIndex index) const { return muColors[index]; }
    void SetColor(ColorIndex index, std::uint8_t value) { muColors[index] = value; }

    // Bit n of the mask lets signal n through to the parent.
    void SetSignals(std::uint16_t mask) { mwSignalMask = mask; }
    std::uint16_t GetSignals() const { return mwSignalMask; }
    // Queues signal `signal` for the parent when the thing has an id and the
    // mask lets the signal through: type FirstSignal + 16 x id + signal,
    // source this thing. Its parent hands a signal it does not take on up.
    bool CheckSendSignal(std::uint8_t signal);

    // Moves and resizes the thing; the clipping of the subtree follows.
    void Resize(PegRect const& rect);
    // The area of the thing to draw again in the next pass.
    void Invalidate(PegRect const& rect);
    void Invalidate() { Invalidate(mClip); }

    // The thing itself if it keeps viewports, else its nearest ancestor that does.
    PegThing* ViewportOwnerOf();
    // The clipping rectangles of this thing and its descendants, from the parent's.
    void UpdateClip();

    PegRect mReal;
    PegRect mClient;
    PegRect mClip;
    PegViewport* mpViewportList = nullptr;

    static PegScreen* mpScreen;
    static PegPresentationManager* mpPresentation;
    static PegMessageQueue* mpMessageQueue;

protected:
    void DrawChildren();

private:
    void Link(PegThing* child, bool atFront);
    void SetVisibleTree(bool visible);

    PegThing* mpParent = nullptr;
    PegThing* mpFirst = nullptr;
    PegThing* mpNext = nullptr;
    std::uint16_t mwId;
    std::uint16_t mwStyle;
    std::uint16_t mwStatus = 0;
    std::uint16_t mwSignalMask = 0;
    std::uint8_t muColors[ColorCount] = {};
};
