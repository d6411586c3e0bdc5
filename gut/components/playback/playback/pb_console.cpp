#include "playback/playback/pb_console.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_page.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"

namespace pb {

namespace {

// The first object of the group that this node made, as a T.
template <class T>
cloud::HObject<T> FirstLocal(cloud::HGroup const& group)
{
    if (!group)
        return {};
    for (cloud::HObject<cloud::Object> const& object : pb::Cloud()->ObjectsInGroup(group.Record(), nullptr, 0)) {
        cloud::HObject<T> typed(object);
        if (typed.IsValid() && cloud::Cloud::IsIdLocal(object->guid))
            return typed;
    }
    return {};
}

} // namespace

cloud::HGroup Console::parray;

Console::Console() : cloud::Object(pb::Cloud(), GroupConsole, ObjConsole) {}

Console::Console(cloud::Cloud* owner, unsigned int group) : cloud::Object(owner, group, ObjConsole) {}

cloud::HObject<Console> Console::Local(exception_action)
{
    return FirstLocal<Console>(pb::Cloud()->Group(GroupConsole));
}

bool Console::Interrupt()
{
    return false;
}

void Console::StaticTimerRefresh() {}

void Console::StaticNotifyChanged(cloud::HObject<Playback> const&, int, int, cloud::Guid const*, int) {}

cloud::HObject<Page> Console::GetPage() const
{
    return FirstLocal<Page>(pb::Cloud()->Group(GroupPage));
}

} // namespace pb
