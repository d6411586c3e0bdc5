/*
 * Sends looks, goes and releases for a playback being edited, and tells new go and release
 * messages from stale ones by a sequence number. Go and Release build a timed message that
 * SendPlayMessage numbers under the lock before the base class sends it. An arriving one comes in
 * through OnProcessPlayMsg, and its handler accepts it if its number is above the stored one, so
 * sent and received commands share one counter. Looks bypass that numbering. The creators at the
 * end find or make the playback from a descriptor whose priority tells the kinds of editor apart.
 */
#include "playback/vantor/playbacks/pb_editor_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud_factory.h"
#include "lightinglayer/lumadex/programming/page/lumadex_playback_descriptor.h"
#include "system/qorlib/stream.h"

#include <memory>

namespace pb {

namespace {

cloud::StdObjectFactory<CEditorPlayback> editorFactory;

// Registers the factory while the program's statics are set up. Within one source file these run
// top to bottom, so editorFactory must stay defined above.
[[maybe_unused]] bool const editorRegistered = [] {
    __CLOUD_RegisterObjFactory_playback(ObjCEditorPlayback, &editorFactory);
    return true;
}();

constexpr std::uint32_t GoScene = 4;
constexpr std::uint32_t ReleaseCommand = 7;

// Keeps the low half for the item id: 0x12345 becomes 0x2345, and 0xFFFFFFFF stays all ones as
// 0xFFFF.
std::uint16_t Low16(unsigned int value)
{
    return value == 0xFFFFFFFF ? 0xFFFF : static_cast<std::uint16_t>(value & 0xFFFF);
}

cloud::HObject<CEditorPlayback> CreateEditorOf(Lumadex::PlayBackDescriptor const& descriptor)
{
    if (static_cast<std::uint32_t>(descriptor.logicalNodeId) == 0xFFFFFFFF)
        return {};
    return cloud::HObject<CEditorPlayback>(Playback::FindOrCreate(descriptor, true));
}

Lumadex::PlayBackDescriptor EditorDescriptor(unsigned int array, unsigned int index, std::int32_t priority)
{
    Lumadex::PlayBackDescriptor descriptor;
    descriptor.Init(Lumadex::PlayBackType_Editor);
    descriptor.item = Lumadex::ShowItemId(Low16(array), Low16(index));
    descriptor.priority.data = priority;
    return descriptor;
}

} // namespace

CEditorPlayback::CEditorPlayback(cloud::Cloud* owner, unsigned int group) : CPlayback(owner, group, ObjCEditorPlayback)
{}

CEditorPlayback::CEditorPlayback(PlaybackCreateStruct const& create) : CPlayback(create, ObjCEditorPlayback) {}

CEditorPlayback::CEditorPlayback(CEditorPlayback const& other) : CPlayback(other)
{
    // The base part is copied before this lock is taken, so the sequence needs a hold of its own.
    Os::Key hold(other);
    m_editorSequence = other.m_editorSequence;
}

void CEditorPlayback::Read(qor::istream& stream)
{
    CPlayback::Read(stream);
    stream >> m_editorSequence;
}

void CEditorPlayback::OnWrite(qor::ostream& stream) const
{
    CPlayback::OnWrite(stream);
    stream << m_editorSequence;
}

bool CEditorPlayback::OnProcessPlayMsg(PlayMessage const& message)
{
    // Both the type and the command must fit: a command 4 that is no Timed_PlayMessage falls
    // through to the base class, as the other commands do.
    auto const* const timed = dynamic_cast<Timed_PlayMessage const*>(&message);
    if (timed && message.command == GoScene)
        return HandlePMGoScene(*timed);
    if (timed && message.command == ReleaseCommand)
        return HandlePMRelease(*timed);
    return CPlayback::OnProcessPlayMsg(message);
}

bool CEditorPlayback::SendPlayMessage(PlayMessage& message)
{
    if (message.command == GoScene || message.command == ReleaseCommand) {
        Os::Key hold(*this);
        // Numbers step by 100: 500 becomes 600. Raising and stamping share one hold, so two
        // threads cannot stamp the same number.
        m_editorSequence = circ(static_cast<std::uint32_t>(m_editorSequence) + 100);
        message.sequence_number = m_editorSequence;
    }
    // Sent with the lock released: a reliable send waits on TCP.
    return CPlayback::SendPlayMessage(message);
}

bool CEditorPlayback::AddLook(LkelPack const& pack) const
{
    return SendLook(13, pack, 0xFFFFFFFF);
}

bool CEditorPlayback::UpdateLook(LkelPack const& pack, unsigned int cue) const
{
    return SendLook(18, pack, cue);
}

// outsidePack is built with an empty owner, so it points at the caller's pack and never deletes
// it; a pointer kept beyond the send could dangle.
bool CEditorPlayback::SendLook(std::uint32_t command, LkelPack const& pack, std::uint32_t cue) const
{
    AddLook_PlayMessage message(guid);
    message.command = command;
    message.cueId = cue;
    // The caller's pack, not a copy: the send ends before this returns.
    message.outsidePack = std::shared_ptr<LkelPack const>(std::shared_ptr<void>(), &pack);
    return TxPlayMessage(message);
}

void CEditorPlayback::Go(unsigned int time, bool flag)
{
    Timed_PlayMessage message(guid);
    message.command = GoScene;
    message.fade = time;
    message.data = 0;
    message.flags = flag ? 3 : 2;
    message.protocolType = 1;
    SendPlayMessage(message);
}

void CEditorPlayback::Release(unsigned int time, bool, unsigned int flags)
{
    Timed_PlayMessage message(guid);
    message.command = ReleaseCommand;
    // TaskTime stands for the playback's own release time, asked for with null because there is no
    // task data here.
    message.fade = time == TaskTime ? ReleaseTime(nullptr) : time;
    message.data = 0;
    // Starting from 2, bit 0 takes the 2 away and bit 1 adds 4: arguments 0, 1, 2 and 3 give 2, 0,
    // 6 and 4.
    message.flags = 2;
    if (flags & 1)
        message.flags -= 2;
    if (flags & 2)
        message.flags += 4;
    message.protocolType = 0;
    SendPlayMessage(message);
}

bool CEditorPlayback::HandlePMGoScene(Timed_PlayMessage const& message)
{
    return AdoptEditorSequence(message.sequence_number);
}

bool CEditorPlayback::HandlePMRelease(Timed_PlayMessage const& message)
{
    return AdoptEditorSequence(message.sequence_number);
}

bool CEditorPlayback::AdoptEditorSequence(circ sequence)
{
    Os::Key hold(*this);
    // Strictly newer: with 600 stored, 500 or a second 600 is refused and 700 is taken. As go and
    // release share the number, a late release cannot undo the go that followed it.
    if (!(sequence > m_editorSequence))
        return false;
    m_editorSequence = sequence;
    return true;
}

circ CEditorPlayback::EditorSequence() const
{
    Os::Key hold(*this);
    return m_editorSequence;
}

cloud::HObject<CEditorPlayback> CPlayback::CreateEditor(unsigned int array, unsigned int index)
{
    return CreateEditorOf(EditorDescriptor(array, index, CEditorPlayback::EditorPriority));
}

cloud::HObject<CEditorPlayback> CPlayback::CreateParkEditor(unsigned int array, unsigned int index)
{
    return CreateEditorOf(EditorDescriptor(array, index, CEditorPlayback::ParkPriority));
}

cloud::HObject<CEditorPlayback> CPlayback::CreateHighlight()
{
    // No item is set, and the descriptor goes straight to FindOrCreate, without the logical node
    // check of CreateEditorOf.
    Lumadex::PlayBackDescriptor descriptor;
    descriptor.Init(Lumadex::PlayBackType_Editor);
    descriptor.priority.data = CEditorPlayback::HighlightPriority;
    return cloud::HObject<CEditorPlayback>(Playback::FindOrCreate(descriptor, true));
}

} // namespace pb
