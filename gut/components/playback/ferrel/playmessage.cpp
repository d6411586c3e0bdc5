/*
 * Gives the play messages their saved form, their storage and the node types they are reliably
 * sent to. A new message is stamped with the network time and lies in a block of one pool shared
 * by all the classes. The registry creates messages through the constructor functions near the end
 * and describes their members by the member lists, in which a derived class names PlayMessage
 * last. AddLook_PlayMessage has its own save and load instead, and these two must keep the same
 * order of fields.
 */
#include "playback/ferrel/playmessage.h"

#include "lightinglayer/lumadex/misc/lumadex_database.h"
#include "system/os/oslog.h"
#include "system/qorlib/exception.h"
#include "system/qorlib/memory_block.h"
#include "system/qorlib/stream.h"
#include "zubclock/zubclock_clock.h"

#include <atomic>

namespace {

// The codes that the member lists use for the same types, such as 66 for the cue ids.
// AddLook_PlayMessage needs them by name because its save and load look the types up themselves.
constexpr xtti::type_code BoolCode = 18;
constexpr xtti::type_code ObjectIdCode = 66;
constexpr xtti::type_code LkelPackCode = 454;

// Messages are made on every go and fader move: the clock is asked without
// a lock, and its absence is told once.
Os::TimeMs NetworkTime()
{
    ZubClock::Clock const& clock = ZubClock::Get();
    if (clock.IsInitialized()) [[likely]]
        return clock.GetTime();
    static std::atomic<bool> told{false};
    // exchange returns the old value, so exactly one caller sees false and logs, even when several
    // threads make their first message together.
    if (!told.exchange(true))
        OS_LOG(PlayMessageLogContext(), Os::Log::Warning, "No network clock: play messages are stamped 0");
    return Os::TimeMs(0);
}

// The LAN's engines and consoles, and the engines alone for looks.
SystemObjectID const AllEngineTypes[] = {Critical, OB, IOP, LocalVisualizer, Visualizer, Invalid};
// Only a pointer to the first entry is handed out, with no count, so Invalid has to stay last as
// the end mark.
SystemObjectID const LookEngineTypes[] = {OB, LocalVisualizer, Visualizer, Invalid};

} // namespace

// The context is built at the first call, so a message made while the program is still loading can
// already log.
Os::Log::Context const& PlayMessageLogContext()
{
    static Os::Log::Context const context("PlayMessage", *Lumadex::LumadexLogContext(), Os::Log::AllButDebug);
    return context;
}

// A call to this refers to this object file, so a linker taking it from a static library keeps it,
// and with it the registrations below that nothing else need name. It passes the call on for the
// object ids the messages contain.
void PlayMessageLinkControl()
{
    pb::ObjectIdLinkControl();
}

// The stamp is the time of construction. A message the registry makes for loading is stamped as
// well, and the loaded xtime then replaces it.
PlayMessage::PlayMessage(pb::ObjectId const& playset) : playsetId(playset), xtime(NetworkTime()) {}

SystemObjectID const* PlayMessage::ReliableTxNodeTypes() const
{
    return AllEngineTypes;
}

// Built at first use, so it does not matter which file's load-time code asks for it first. Every
// block has the size of the largest message allowed, so one pool serves all the classes.
qor::ProtectedMemoryBlock& PlayMessage::pool()
{
    // Never destroyed: a message released at exit still finds its pool.
    static qor::ProtectedMemoryBlock& blocks = *new qor::ProtectedMemoryBlock(MAX_PLAYMESSAGE_SIZE, 32, true);
    return blocks;
}

void* PlayMessage::operator new(std::size_t size)
{
    // The block's size does not follow the class. A message class grown beyond
    // MAX_PLAYMESSAGE_SIZE would otherwise be constructed past the end of its block.
    Trap(size > MAX_PLAYMESSAGE_SIZE);
    return pool().New();
}

void PlayMessage::operator delete(void* block)
{
    pool().Delete(block);
}

SystemObjectID const* AddLook_PlayMessage::ReliableTxNodeTypes() const
{
    return LookEngineTypes;
}

// Each step finds its type in the registry, so that a missing one raises
// xtti::unknown with its code.
void AddLook_PlayMessage::save(qor::ostream& s) const
{
    // The order written is the flag, the pack if there is one, the cue id, and the PlayMessage
    // members last. load reads by position, so a change here must be made there too.
    xtti::type_reg const& boolReg = xtti::TypeReg(BoolCode);
    bool const hasPack = outsidePack != nullptr;
    boolReg.save(s, &hasPack, boolReg);
    if (hasPack) {
        // Looked up only when there is a pack to write, so a look without one does not depend on
        // the pack's type being registered. The pack saved is outsidePack, while load fills
        // lkelPack.
        xtti::type_reg const& packReg = xtti::TypeReg(LkelPackCode);
        packReg.save(s, outsidePack.get(), packReg);
    }
    xtti::type_reg const& idReg = xtti::TypeReg(ObjectIdCode);
    idReg.save(s, &cueId, idReg);
    xtti::type_reg const& baseReg = xtti::TypeReg(PlayMessage::TypeCode);
    // The registry's save gets an address without its type, so the cast is needed to make it the
    // address of the PlayMessage part.
    baseReg.save(s, static_cast<PlayMessage const*>(this), baseReg);
}

void AddLook_PlayMessage::load(qor::istream& s)
{
    xtti::type_reg const& boolReg = xtti::TypeReg(BoolCode);
    // Starts false, so a flag that could not be read never counts as a pack.
    bool hasPack = false;
    boolReg.load(s, &hasPack, boolReg);
    // A failed stream ends the load here, before the flag decides what is read next. The message
    // is then only partly filled, and the caller learns this from the stream, as nothing is
    // returned or thrown here.
    if (!s.igood())
        return;
    if (hasPack) {
        // The pack checks its count against what the stream has left.
        xtti::type_reg const& packReg = xtti::TypeReg(LkelPackCode);
        packReg.load(s, &lkelPack, packReg);
        if (!s.igood())
            return;
    } else {
        // Empties what the message may have from earlier, so that a look loaded without a pack
        // does not keep an old one.
        lkelPack.Clean();
    }
    xtti::type_reg const& idReg = xtti::TypeReg(ObjectIdCode);
    idReg.load(s, &cueId, idReg);
    xtti::type_reg const& baseReg = xtti::TypeReg(PlayMessage::TypeCode);
    // Comes last, as in save. The stream's state after it is left for the caller to test.
    baseReg.load(s, static_cast<PlayMessage*>(this), baseReg);
}

void AddLook_PlayMessage::save_text(qor::file_ostream&) const
{
    // Both text functions refuse with an exception, so an attempt to use text is reported and does
    // not yield an empty look.
    throw xtti::cant_convert(L"AddLook_PlayMessage has no text form");
}

void AddLook_PlayMessage::load_text(qor::file_istream&)
{
    throw xtti::cant_convert(L"AddLook_PlayMessage has no text form");
}

// The second argument is the member's type code. The order matters to anything that reads the
// saved bytes by offset: the benchmark's hand decoder expects playsetId, command, xtime and
// sequence_number in this sequence, 22 bytes in all.
xtti::member_map const PlayMessage::member_list =
    XTTI_MEMBERS(PlayMessage, XTTI_MEMBER(playsetId, pb::ObjectIdTypeCode, 541), XTTI_MEMBER(command, 43, 542),
                 XTTI_MEMBER(xtime, 507, 543), XTTI_MEMBER(sequence_number, 32, 544));
xtti::member_map const GoCue_PlayMessage::member_list = XTTI_MEMBERS(
    GoCue_PlayMessage, XTTI_MEMBER(prevCueId, 66, 545), XTTI_MEMBER(cueId, 66, 546), XTTI_MEMBER(fade, 51, 547),
    XTTI_MEMBER(flags, 22, 2067), XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 549, L"PlayMessage"));
xtti::member_map const Rate_PlayMessage::member_list =
    XTTI_MEMBERS(Rate_PlayMessage, XTTI_MEMBER(newRate, 508, 550), XTTI_MEMBER(newRateMod, 508, 3011),
                 XTTI_MEMBER(newScale, 25, 3005), XTTI_MEMBER(id, 43, 551),
                 XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 552, L"PlayMessage"));
xtti::member_map const Manual_PlayMessage::member_list =
    XTTI_MEMBERS(Manual_PlayMessage, XTTI_MEMBER(manual_delta, 21, 553), XTTI_MEMBER(invertDeltas, 18, 888),
                 XTTI_MEMBER(isIPCB, 18, 2411), XTTI_MEMBER(bPeristPartTimer, 18, 2625),
                 XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 554, L"PlayMessage"));
xtti::member_map const Timed_PlayMessage::member_list =
    XTTI_MEMBERS(Timed_PlayMessage, XTTI_MEMBER(fade, 51, 555), XTTI_MEMBER(data, 22, 1891),
                 XTTI_MEMBER(flags, 22, 1985), XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 556, L"PlayMessage"));
// Has no entry for the flag that save puts before the pack, so the list alone does not describe
// the saved bytes.
xtti::member_map const AddLook_PlayMessage::member_list =
    XTTI_MEMBERS(AddLook_PlayMessage, XTTI_MEMBER(lkelPack, LkelPackCode, 557), XTTI_MEMBER(cueId, 66, 889),
                 XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 558, L"PlayMessage"));
// The fader's own members come before the base: value and time are at bytes 4 and 8 of a saved
// move, and the PlayMessage members start at byte 12.
xtti::member_map const Fader_PlayMessage::member_list =
    XTTI_MEMBERS(Fader_PlayMessage, XTTI_MEMBER(value, 45, 559), XTTI_MEMBER(time, 45, 2633),
                 XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 561, L"PlayMessage"));
xtti::member_map const SyncResponse_PlayMessage::member_list =
    XTTI_MEMBERS(SyncResponse_PlayMessage, XTTI_MEMBER(currentCueId, 66, 2475), XTTI_MEMBER(nextCueId, 66, 2481),
                 XTTI_MEMBER(isIPCB, 18, 2476), XTTI_MEMBER(invertDeltas, 18, 2477), XTTI_MEMBER(isManual, 18, 2478),
                 XTTI_MEMBER(fader, 32, 2479), XTTI_BASE(PlayMessage, PlayMessage::TypeCode, 2480, L"PlayMessage"));

// The registry's messages come from the pool (class-level new, which gives
// the block back when the constructor throws), addressed to no playback.
#define FERREL_REGISTRY_CTOR(Kind)                                                                                     \
    void* Kind##_ctor(xtti::type_reg const&)                                                                           \
    {                                                                                                                  \
        return new Kind(cloud::Guid::Invalid);                                                                         \
    }

// A class registered below with user_ctor needs its line here as well. The invalid id is a
// placeholder until loading fills in playsetId.
FERREL_REGISTRY_CTOR(PlayMessage)
FERREL_REGISTRY_CTOR(GoCue_PlayMessage)
FERREL_REGISTRY_CTOR(Rate_PlayMessage)
FERREL_REGISTRY_CTOR(Manual_PlayMessage)
FERREL_REGISTRY_CTOR(Timed_PlayMessage)
FERREL_REGISTRY_CTOR(AddLook_PlayMessage)
FERREL_REGISTRY_CTOR(Fader_PlayMessage)
FERREL_REGISTRY_CTOR(SyncResponse_PlayMessage)

XTTI_CLASS(PlayMessage, PlayMessage, PlayMessage::TypeCode, "PlayMessage", PlayMessage::member_list, user_ctor, dtor,
           cpyctor);
XTTI_CLASS(GoCue_PlayMessage, GoCue_PlayMessage, GoCue_PlayMessage::TypeCode, "GoCue_PlayMessage",
           GoCue_PlayMessage::member_list, user_ctor, dtor, cpyctor);
XTTI_CLASS(Rate_PlayMessage, Rate_PlayMessage, Rate_PlayMessage::TypeCode, "Rate_PlayMessage",
           Rate_PlayMessage::member_list, user_ctor, dtor, cpyctor);
XTTI_CLASS(Manual_PlayMessage, Manual_PlayMessage, Manual_PlayMessage::TypeCode, "Manual_PlayMessage",
           Manual_PlayMessage::member_list, user_ctor, dtor, cpyctor);
XTTI_CLASS(Timed_PlayMessage, Timed_PlayMessage, Timed_PlayMessage::TypeCode, "Timed_PlayMessage",
           Timed_PlayMessage::member_list, user_ctor, dtor, cpyctor);
// The one class registered with stream and text_stream, which go with the save, load, save_text
// and load_text it defines itself.
XTTI_CLASS(AddLook_PlayMessage, AddLook_PlayMessage, AddLook_PlayMessage::TypeCode, "AddLook_PlayMessage",
           AddLook_PlayMessage::member_list, user_ctor, dtor, cpyctor, stream, text_stream);
XTTI_CLASS(Fader_PlayMessage, Fader_PlayMessage, Fader_PlayMessage::TypeCode, "Fader_PlayMessage",
           Fader_PlayMessage::member_list, user_ctor, dtor, cpyctor);
XTTI_CLASS(SyncResponse_PlayMessage, SyncResponse_PlayMessage, SyncResponse_PlayMessage::TypeCode,
           "SyncResponse_PlayMessage", SyncResponse_PlayMessage::member_list, user_ctor, dtor, cpyctor);

// The texts go by position, so one inserted in the middle shifts all that follow. StringCount
// fixes the length: more entries than that do not compile, and missing ones at the end would be
// default-constructed without a word from the compiler.
qor::text_base<wchar_t> PlayMessage::playMessageString[PlayMessage::StringCount] = {
    "Invalid",
    "Debug Go",
    "Go Cue",
    "Jump Go",
    "Go Scene",
    "Fade Scene",
    "Assert",
    "Release",
    "Change Fade Rate",
    "Change All Rate",
    "Go Manual",
    "Increment Manual",
    "Release Manual",
    "Change All Fx Rate",
    "Change Fx Rate",
    "Add Look",
    "Fader",
    "Pause",
    "Resume",
    "Sync",
    "Update Look",
    "Reupdate",
    "Change Chase Xfade",
    "Activate",
    "Deactivate",
    "Sync Response",
    qor::text_base<wchar_t>(127u),
    qor::text_base<wchar_t>(127u),
    qor::text_base<wchar_t>(127u),
};

namespace {

// The first 32 blocks at load, after the types and texts.
[[maybe_unused]] qor::ProtectedMemoryBlock& loadedPool = PlayMessage::pool();

} // namespace
