#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"
#include "playback/ferrel/playmessage.h"
#include "system/qorlib/circ.h"

#include <cstdint>

namespace pb {

// The playback of looks being edited (the programmer, the park and the
// highlight): it sends whole looks and their updates to the engines and
// starts and releases them as a scene would, without positional masters.
// Its lock guards the editor sequence, the number of the latest go or
// release sent or received.
class CEditorPlayback : public CPlayback {
public:
    using LkelPack = Lumadex::Pack<Lumadex::Lkel>;

    static constexpr std::int32_t EditorPriority = 200;
    static constexpr std::int32_t ParkPriority = 300;
    static constexpr std::int32_t HighlightPriority = 250;

    CEditorPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CEditorPlayback(PlaybackCreateStruct const& create);
    CEditorPlayback(CEditorPlayback const& other);
    ~CEditorPlayback() override = default;

    // After the control playback's part: the editor sequence.
    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    bool OnProcessPlayMsg(PlayMessage const& message) override;
    bool SendPlayMessage(PlayMessage& message) override;
    // Solo never suppresses what is being edited.
    void DoSuppress(bool) override {}

    // Looks go straight to the engines, reliably and unstamped: they are
    // not part of the go and release sequence.
    virtual bool AddLook(LkelPack const& pack) const;
    virtual bool UpdateLook(LkelPack const& pack, unsigned int cue) const;
    virtual void Go(unsigned int time, bool flag);
    // Bit 0 of the flags keeps the state off the release, bit 1 releases
    // as a reference goes.
    virtual void Release(unsigned int time, bool flag, unsigned int flags);
    virtual bool HandlePMGoScene(Timed_PlayMessage const& message);
    virtual bool HandlePMRelease(Timed_PlayMessage const& message);

    circ EditorSequence() const;

private:
    bool SendLook(std::uint32_t command, LkelPack const& pack, std::uint32_t cue) const;
    bool AdoptEditorSequence(circ sequence);

    circ m_editorSequence;
};

} // namespace pb
