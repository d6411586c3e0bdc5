/*
 * Makes the playback messages known to the cloud and defines their wire form. A factory for each
 * message is registered under its id while the program's statics are initialised, so that an
 * arriving id can be turned into an empty message, which Read then fills. Read and Write of a
 * class must name the same fields in the same order, because the stream carries no field names.
 */
#include "playback/playback/pb_playback_messages.h"

#include "playback/playback/pb_message_pool.h"
#include "playback/playback/pb_system.h"

#include "system/qorlib/stream.h"

namespace pb {

namespace {

// Statics of one file are initialised in the order of their definition, so the factories must stay
// above the flag whose initialiser hands out their addresses.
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

// One line for each class that declares its own operator new and delete; the value and reset
// messages declare none.
PB_POOLED_MESSAGE(AddRemoveRefMsg)
PB_POOLED_MESSAGE(SetRefCountMsg)
PB_POOLED_MESSAGE(PlaybackSetFaderPosMsg)
PB_POOLED_MESSAGE(PlaybackSetLedStateMsg)

void AddRemoveRefMsg::Read(qor::istream& stream)
{
    // 4 bytes of type, 10 of guid and 1 of flag make the 15.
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
    // Same layout as the signed form, so the message id alone tells them apart: a value of -1 read
    // here would be 4294967295.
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
