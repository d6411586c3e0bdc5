#include "playback/playback/pb_playback_messages.h"

#include "playback/playback/pb_system.h"

#include "system/qorlib/memory_block.h"
#include "system/qorlib/stream.h"

namespace pb {

namespace {

// One pool per class, 8 messages a block, made on first use and kept for the
// process: messages go back on the delivery thread after the process's
// statics may have gone.
template <class T>
qor::ProtectedMemoryBlock& ClassPool()
{
    static qor::ProtectedMemoryBlock& pool = *new qor::ProtectedMemoryBlock(sizeof(T), 8, false);
    return pool;
}

cloud::StdMessageFactory<PlaybackResetOnReleaseMsg> resetOnReleaseFactory;
cloud::StdMessageFactory<AddRemoveRefMsg> addRemoveRefFactory;
cloud::StdMessageFactory<SetRefCountMsg> setRefCountFactory;
cloud::StdMessageFactory<PlaybackSetFaderPosMsg> faderPosFactory;
cloud::StdMessageFactory<PlaybackSetValueMsg> valueFactory;
cloud::StdMessageFactory<PlaybackSetUValueMsg> uvalueFactory;
cloud::StdMessageFactory<PlaybackSetLedStateMsg> ledStateFactory;

bool RegisterPlaybackMessages()
{
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackResetOnRelease, &resetOnReleaseFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgAddRemoveRef, &addRemoveRefFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgSetRefCount, &setRefCountFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackSetFaderPos, &faderPosFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackSetValue, &valueFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackSetUValue, &uvalueFactory);
    __CLOUD_RegisterMsgFactory_playback(MsgPlaybackSetLedState, &ledStateFactory);
    return true;
}

[[maybe_unused]] bool const playbackMessagesRegistered = RegisterPlaybackMessages();

} // namespace

#define PB_POOLED_MESSAGE(T)                                                                                           \
    void* T::operator new(std::size_t size)                                                                            \
    {                                                                                                                  \
        Trap(size != sizeof(T));                                                                                       \
        return ClassPool<T>().New();                                                                                   \
    }                                                                                                                  \
    void T::operator delete(void* p)                                                                                   \
    {                                                                                                                  \
        ClassPool<T>().Delete(p);                                                                                      \
    }

PB_POOLED_MESSAGE(AddRemoveRefMsg)
PB_POOLED_MESSAGE(SetRefCountMsg)
PB_POOLED_MESSAGE(PlaybackSetFaderPosMsg)
PB_POOLED_MESSAGE(PlaybackSetLedStateMsg)

#undef PB_POOLED_MESSAGE

void AddRemoveRefMsg::Read(qor::istream& stream)
{
    stream >> type >> guid >> add;
}

void AddRemoveRefMsg::Write(qor::ostream& stream) const
{
    stream << type << guid << add;
}

void SetRefCountMsg::Read(qor::istream& stream)
{
    stream >> type >> guid >> count;
}

void SetRefCountMsg::Write(qor::ostream& stream) const
{
    stream << type << guid << count;
}

// The wire order differs from the members': source, index, time, position,
// flag.
void PlaybackSetFaderPosMsg::Read(qor::istream& stream)
{
    stream >> source >> index >> stamp >> position >> flag;
}

void PlaybackSetFaderPosMsg::Write(qor::ostream& stream) const
{
    stream << source << index << stamp << position << flag;
}

void PlaybackSetValueMsg::Read(qor::istream& stream)
{
    stream >> kind >> value;
}

void PlaybackSetValueMsg::Write(qor::ostream& stream) const
{
    stream << kind << value;
}

void PlaybackSetUValueMsg::Read(qor::istream& stream)
{
    stream >> kind >> value;
}

void PlaybackSetUValueMsg::Write(qor::ostream& stream) const
{
    stream << kind << value;
}

void PlaybackSetLedStateMsg::Read(qor::istream& stream)
{
    stream >> ledState >> stamp;
}

void PlaybackSetLedStateMsg::Write(qor::ostream& stream) const
{
    stream << ledState << stamp;
}

} // namespace pb
