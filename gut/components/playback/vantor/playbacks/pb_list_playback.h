#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "system/comm/object/comm_object_ref.h"

#include <cstdint>
#include <set>

namespace pb {

// A cuelist's playback of the cloud, in least form: it carries the
// playback's state and the id that play messages address, and its class is
// registered for the replicas every node of the show makes of it. It acts on
// no command of its own: the engines play the cuelist from the play messages.
class CListPlayback : public CPositionalPlayback {
public:
    CListPlayback(cloud::Cloud* owner, unsigned int group);
    explicit CListPlayback(PlaybackCreateStruct const& create);
    CListPlayback(CListPlayback const& other) = default;

    // The trigger macros of one cue: at most one task per cue is pending in
    // a playback; the task keeps the cue, and so its macros, alive.
    class ListTriggerMacroTask : public TriggerMacroTask {
    public:
        ListTriggerMacroTask(cloud::HObject<CPlayback> const& playback, Lumadex::CueId cueId,
                             Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly);
        ~ListTriggerMacroTask() override = default;

        bool Add() override;
        void Remove() override;

    private:
        Lumadex::CueId m_cueId;
        Comm::ConstObjectRef<Lumadex::Cue> m_cue;
    };

    // Queues a task that runs the cue's trigger macros on the task list's
    // process; false when there is no cue, this is not that process, or the
    // cue's macros are pending already.
    bool ProcessTriggerMacros(Lumadex::CueId cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue, bool authorityOnly);
    // Whether the cue's macros are pending.
    bool MacrosPending(Lumadex::CueId cueId) const;

private:
    // The cues whose trigger-macro task is pending, under the playback's lock.
    std::set<std::uint32_t> m_macroCues;
};

} // namespace pb
