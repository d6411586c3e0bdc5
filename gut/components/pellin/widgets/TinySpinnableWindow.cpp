/*
 * Scrolls the content one step per spin message, and only while the scroll extent still reaches
 * beyond the client area on that side.
 */
#include "pellin/widgets/TinySpinnableWindow.h"

SIGNED TinySpinnableWindow::Message(PegMessage const& msg)
{
    if (msg.wType != TINY_SPIN_DOWN && msg.wType != TINY_SPIN_UP)
        return TinyWindow::Message(msg);
    PegScrollInfo extent;
    GetVScrollInfo(&extent);
    if (msg.wType == TINY_SPIN_DOWN && extent.wMax > mClient.wBottom)
        MoveClientObjects(0, -Step, true);
    else if (msg.wType == TINY_SPIN_UP && extent.wMin < mClient.wTop)
        MoveClientObjects(0, Step, true);
    return 0;
}
