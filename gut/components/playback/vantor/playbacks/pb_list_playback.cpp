#include "playback/vantor/playbacks/pb_list_playback.h"

#include "playback/playback/pb_ids.h"
#include "playback/playback/pb_system.h"

#include "cloud/cloud.h"
#include "cloud/cloud_factory.h"
#include "system/os/oscriticalsection.h"

namespace pb {

namespace {

cloud::StdObjectFactory<CListPlayback> listPlaybackFactory;

bool RegisterListPlayback()
{
    __CLOUD_RegisterObjFactory_playback(ObjCListPlayback, &listPlaybackFactory);
    return true;
}

[[maybe_unused]] bool const listPlaybackRegistered = RegisterListPlayback();

} // namespace

CListPlayback::CListPlayback(cloud::Cloud* owner, unsigned int group)
    : CPositionalPlayback(owner, group, ObjCListPlayback)
{}

CListPlayback::CListPlayback(PlaybackCreateStruct const& create) : CPositionalPlayback(create, ObjCListPlayback) {}

CListPlayback::ListTriggerMacroTask::ListTriggerMacroTask(cloud::HObject<CPlayback> const& playback,
                                                          Lumadex::CueId cueId,
                                                          Comm::ConstObjectRef<Lumadex::Cue> const& cue,
                                                          bool authorityOnly)
    : TriggerMacroTask(playback, cue->triggerMacros, authorityOnly), m_cueId(cueId), m_cue(cue)
{}

bool CListPlayback::ListTriggerMacroTask::Add()
{
    cloud::HObject<CListPlayback> const list(Playback());
    if (!list.IsValid())
        return false;
    Os::Key hold(*list);
    return list->m_macroCues.insert(m_cueId).second;
}

void CListPlayback::ListTriggerMacroTask::Remove()
{
    cloud::HObject<CListPlayback> const list(Playback());
    if (!list.IsValid())
        return;
    Os::Key hold(*list);
    list->m_macroCues.erase(m_cueId);
}

bool CListPlayback::ProcessTriggerMacros(Lumadex::CueId cueId, Comm::ConstObjectRef<Lumadex::Cue> const& cue,
                                         bool authorityOnly)
{
    if (!cue)
        return false;
    cloud::HObject<CPlayback> const self(cloud ? cloud->Object(guid) : cloud::HObject<cloud::Object>());
    return CPlayback::ProcessTriggerMacros(new ListTriggerMacroTask(self, cueId, cue, authorityOnly));
}

bool CListPlayback::MacrosPending(Lumadex::CueId cueId) const
{
    Os::Key hold(*this);
    return m_macroCues.count(cueId) != 0;
}

} // namespace pb
