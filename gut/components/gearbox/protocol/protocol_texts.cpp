/*
 * Converts Qt text, compares ids and reads tree nodes for code that works with server objects.
 */
#include "gearbox/protocol/protocol_texts.h"

#include "system/os/oslock.h"

namespace GearBox {

qor::cstring Latin1Text(QString const& text)
{
    return qor::cstring(text.toLatin1().toStdString());
}

bool IsSameObject(cloud::Guid const& a, cloud::Guid const& b)
{
    return (!a.IsValid() && !b.IsValid()) || a == b;
}

qor::cstring NodeText(Fixture& fixture, qor::cstring const& path)
{
    // Held until return, so lookup and read happen under one lock.
    Os::Key const hold(fixture.TreeLock());
    TreeNode::Ptr const node = fixture.GetRootNode()->Find(path);
    return node ? node->GetValueAsCString() : qor::cstring();
}

} // namespace GearBox
