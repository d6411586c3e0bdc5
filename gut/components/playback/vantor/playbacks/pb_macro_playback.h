#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"

#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "lightinglayer/lumadex/programming/lumadex_pack.h"

namespace pb {

// The playback of a macro: a control playback with nothing to play, so an
// assert and the looks of an editor do nothing.
class CMacroPlayback : public CPlayback {
public:
    using LkelPack = Lumadex::Pack<Lumadex::Lkel>;

    CMacroPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CMacroPlayback(PlaybackCreateStruct const& create);
    CMacroPlayback(CMacroPlayback const& other) = default;
    ~CMacroPlayback() override = default;

    void Assert(unsigned int) override {}
    virtual void AddLook(LkelPack const&) const {}
    virtual void UpdateLook(LkelPack const&, unsigned int) const {}
};

} // namespace pb
