#pragma once

#include "playback/vantor/playbacks/pb_cplayback.h"
#include "playback/vantor/playbacks/pb_positional_playback.h"

#include "lightinglayer/lumadex/programming/lumadex_scene.h"
#include "playback/ferrel/playmessage.h"
#include "system/comm/object/comm_object_ref.h"
#include "system/qorlib/decimal.h"

#include <cstdint>

namespace pb {

// The playback of one show scene: a single look that goes in, is halted or
// released whole, with no cues. The engine holds whether it fades, runs,
// pauses or runs effects; this copy learns that from its feedback only. The
// scene's stored rates follow the playback's masters both ways.
class CScenePlayback : public CPositionalPlayback {
public:
    static constexpr std::int32_t NoScene = -1;
    static constexpr unsigned int NoTime = 0xFFFFFFFF;
    // Option bits of the played scene.
    enum Option : unsigned int {
        Htp = 0x2,
        ReleaseOnOtherGo = 0x10000,
        GoReleasesActive = 0x20000,
        IgnoresMsc = 0x80000,
        SilentMsc = 0x100000,
    };
    // Play messages a scene sends and takes.
    static constexpr std::uint32_t GoScene = 4;
    static constexpr std::uint32_t GoManualCommand = 9;
    static constexpr std::uint32_t Pause = 15;
    static constexpr std::uint32_t Resume = 16;
    static constexpr std::uint32_t SyncResponse = 23;
    static constexpr std::uint32_t PauseFx = 26;
    static constexpr std::uint32_t ResumeFx = 27;
    // Bit 0 of a go-scene message: fade in the message's time, not the
    // scene's own.
    static constexpr std::uint32_t GoFlags = 2;
    static constexpr std::uint32_t TimedGoFlags = 3;

    CScenePlayback(cloud::Cloud* owner, unsigned int group);
    explicit CScenePlayback(PlaybackCreateStruct const& create);
    CScenePlayback(CScenePlayback const& other);
    ~CScenePlayback() override = default;

    // The scene's trigger macros: the task keeps the scene, and so the
    // list it walks, alive.
    class SceneTriggerMacroTask : public TriggerMacroTask {
    public:
        SceneTriggerMacroTask(cloud::HObject<CPlayback> const& playback,
                              Comm::ConstObjectRef<Lumadex::Scene> const& scene, bool authorityOnly);
        ~SceneTriggerMacroTask() override = default;

    private:
        Comm::ConstObjectRef<Lumadex::Scene> m_scene;
    };

    // After the positional playback's part: the scene id.
    void Read(qor::istream& stream) override;
    void OnWrite(qor::ostream& stream) const override;
    void OnRebind(bool rebound) override;
    bool CheckSourceOptions(int mask) const override;
    // The scales always; intensity and fader too unless an HTP scene sits
    // at fader 0.
    ActivityRecord ActivityMacroPrefs() const override;
    void Assert(unsigned int time) override;
    unsigned int AssertTime(Lumadex::PlayBackData const* data) override;
    unsigned int ReleaseTime(Lumadex::PlayBackData const* data) override;
    bool OnProcessPlayMsg(PlayMessage const& message) override;
    bool HandlePMSync(PlayMessage const& message) override;
    void Go(unsigned int time, bool timed, unsigned int learned) override;
    void Halt(Lumadex::PlayBackData const* data, unsigned int time, bool force, bool noHaltedAction) override;
    void Release(unsigned int time, bool keep, unsigned int flags) override;
    void UpdateSourceRate() override;
    void UpdateSourceFxRate() override;
    void UpdateSourceFxSize() override;
    void RebindRate() override;
    void RebindFxRate() override;
    void RebindFxSize() override;
    void ProcessOscCommand(unsigned int address, decimal value) override;
    void ProcessMscCommand(unsigned int command, decimal value) override;
    bool IsReleaseOnOtherGo() const override;
    void GoManual(bool invert, bool second, bool enter) override;

    // Stores all three effective masters in the scene at once and clears
    // their modifiers.
    virtual void UpdateSourceOptions();

    void SendMSC(unsigned int command) const;
    void SendOSC(unsigned int address) const;
    // Queues the scene's trigger macros; `go` limits them to the authority.
    void ProcessTriggerMacros(bool go);
    // A go from the engine side: true when its number is newer than the
    // cue sequence, which it then becomes.
    bool HandlePMGoScene(Timed_PlayMessage const& message);

    std::int32_t SceneId() const { return m_sceneId; }
    // The played scene; empty when it cannot be read.
    Comm::ConstObjectRef<Lumadex::Scene> Scene() const;

private:
    // Which stored master of the scene follows which of the playback's.
    enum class Stored : std::uint32_t {
        Rate,
        FxRate,
        FxSize
    };

    static std::uint32_t Lumadex::SceneOptions::*StoredField(Stored which);
    std::int32_t Effective(Stored which) const;
    void SetStored(Stored which, std::int32_t value);
    void UpdateSource(Stored which);
    void Rebind(Stored which);
    // Writes the changed scene back; a refusal is logged with the scene.
    void WriteBack(Comm::ObjectRef<Lumadex::Scene> const& scene, char const* what) const;
    std::uint32_t FeedbackFlags() const;
    void SendTimed(std::uint32_t command, unsigned int time);
    void SendResume();
    // The scene's time, else the show's default, else 2000 ms.
    unsigned int OptionTime(Lumadex::PlayBackData const* data, std::uint32_t Lumadex::SceneOptions::*time) const;

    std::int32_t m_sceneId = NoScene;
};

// The scene playbacks' log, under "PB".
Os::Log::Context const& CScenePlaybackLogContext();

} // namespace pb
