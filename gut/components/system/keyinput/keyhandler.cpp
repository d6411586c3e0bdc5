#include "system/keyinput/keyhandler.h"

#include "system/application/gutapplication.h"
#include "system/keyinput/keypanelsettings.h"
#include "system/os/osthread.h"
#include "system/qorlib/text.h"

#include <vector>

Os::Log::Context const& KeyHandlerLogContext()
{
    static Os::Log::Context context("KeyHandler", Os::Log::AllButDebug);
    return context;
}

#define KH_LOG(severity, message) OS_LOG(KeyHandlerLogContext(), (severity), message)

namespace {

std::uint32_t MasterOf(std::uint32_t data1)
{
    return data1 & 0xFFFF;
}
FID FunctionOf(std::uint32_t data1)
{
    return static_cast<FID>(data1 >> 16);
}

bool HasRealMaster(KeyInstance master)
{
    return master != NoKeyInstance && !IsVirtualMasterId(master);
}

bool IsPlaybackFunction(FID fid)
{
    return fid == FID_TOKEN_UNATTACH || fid == FID_TOKEN_GOTO ||
           (fid >= FID_PLAYBACK_SETPAGE && fid <= FID_PLAYBACK_MASTER_BACK_UP);
}

// By range, unnamed ids included: tool keys, window openings and the shell
// to the desktop, playback to the critical program, the launcher's own to it,
// everything else to the program with the focus.
SystemObjectID TargetOf(FID fid)
{
    if (fid >= 47 && fid <= 221)
        return Desktop;
    if (fid >= FID_PLAYBACK_SETPAGE && fid <= FID_PLAYBACK_MASTER_BACK_UP)
        return Critical;
    if (fid >= FID_LAUNCHER_WORKLIGHT_TOGGLE && fid <= FID_LAUNCHER_OPENCOLOUR_CALIBRATE)
        return Launcher;
    return Focus_Window;
}

// The window openings, FID_OPEN_FIXTURE to FID_OPEN_BATCH and the unnamed
// id after it.
bool OpensWindow(FID fid)
{
    return fid >= FID_OPEN_FIXTURE && fid <= 188;
}

} // namespace

bool IsVirtualMasterId(unsigned int master)
{
    return (master & 0xF000) == 0xF000;
}

void KeyHandler::OnPress(KeyIdVector const&, KeyId) {}
void KeyHandler::OnFire(KeyIdVector const&, KeyId) {}
void KeyHandler::OnFireDouble(KeyIdVector const& held, KeyId key)
{
    OnFire(held, key);
}
void KeyHandler::OnFireRepeat(KeyIdVector const&, KeyId) {}
void KeyHandler::OnRelease(KeyIdVector const&, KeyId) {}

void FIDHandler::OnPress(KeyIdVector const&, KeyId key)
{
    PostFor(m_functions.press, key);
}
void FIDHandler::OnFire(KeyIdVector const&, KeyId key)
{
    PostFor(m_functions.fire, key);
}

void FIDHandler::OnFireDouble(KeyIdVector const& held, KeyId key)
{
    if (m_functions.doubleFire == FID_INVALID)
        OnFire(held, key);
    else
        PostFor(m_functions.doubleFire, key);
}

void FIDHandler::OnFireRepeat(KeyIdVector const&, KeyId key)
{
    PostFor(m_functions.repeat, key);
}
void FIDHandler::OnRelease(KeyIdVector const&, KeyId key)
{
    PostFor(m_functions.release, key);
}

void FIDHandler::PostFor(FID fid, KeyId key) const
{
    if (fid != FID_INVALID)
        Post(FunctionalMessage(fid, key.instance));
}

void FIDHandler::Post(FunctionalMessage const& message) const
{
    FunctionalMessage posted = message;
    FID const fid = FunctionOf(message.GetData1());
    if (OpensWindow(fid))
        posted.SetData2(0);
    if (MasterOf(message.GetData1()) == NoKeyInstance && IsPlaybackFunction(fid))
        posted.SetData1(message.GetData1() & 0xFFFF0000);
    if (Os::Post(posted, TargetOf(fid)))
        KH_LOG(Os::Log::Debug, "Posted " << KeyMapper::GetFidName(fid));
    else
        KH_LOG(Os::Log::Error, "Failed to post " << KeyMapper::GetFidName(fid));
}

SimpleFID::SimpleFID(FID fire, FID doubleFire) : FIDHandler(Functions{.fire = fire, .doubleFire = doubleFire}) {}

QuicknameFIDAction::QuicknameFIDAction() : SimpleFID(FID_TOKEN_SET, FID_INVALID) {}

void QuicknameFIDAction::OnFire(KeyIdVector const& held, KeyId key)
{
    std::uint32_t const object = KeyPanelSettings::Get().GetQuicknameObject();
    if (object == KeyPanelSettings::NoQuickname) {
        FIDHandler::OnFire(held, key);
        return;
    }
    Os::Post(Gut::MID_QUICKNAME, object >> 16, object & 0xFFFF, Desktop);
    KH_LOG(Os::Log::Debug, "Sending quickname message");
}

RepeatFID::RepeatFID(FID fid) : FIDHandler(Functions{.fire = fid, .repeat = fid}) {}

ToggleFID::ToggleFID(FID press, FID release) : FIDHandler(Functions{.press = press, .release = release}) {}

ToggleFID::ToggleFID(FID press, FID fire, FID release)
    : FIDHandler(Functions{.press = press, .fire = fire, .release = release})
{}

ChooseAction::ChooseAction()
    : FIDHandler(Functions{
          .press = FID_PLAYBACK_CHOOSE_DOWN, .doubleFire = FID_TOKEN_CHOOSE_DOUBLE, .release = FID_PLAYBACK_CHOOSE_UP})
{}

void ChooseAction::OnFire(KeyIdVector const& held, KeyId key)
{
    // The masters of the held choose keys, then the key's own; one master
    // may come twice.
    std::vector<std::uint32_t> masters;
    for (KeyId const& down : held)
        if (down.code == PHYS_FP_CHOOSE && HasRealMaster(down.instance))
            masters.push_back(down.instance);
    if (HasRealMaster(key.instance))
        masters.push_back(key.instance);
    if (masters.empty())
        return;

    std::uint32_t flag = 0;
    if (m_lastChosen == NoKeyInstance || masters.size() == 1 || masters.front() != m_lastChosen) {
        m_lastChosen = masters.front();
        flag = 1;
    }
    for (std::size_t i = masters.size(); i-- > 0;) {
        Post(FunctionalMessage(FID_TOKEN_CHOOSE, masters[i], flag));
        flag = 0;
    }
}

void ChooseAction::OnFireDouble(KeyIdVector const&, KeyId key)
{
    if (HasRealMaster(key.instance))
        Post(FunctionalMessage(FID_TOKEN_CHOOSE_DOUBLE, key.instance));
}

UnAttachChooseAction::UnAttachChooseAction() : FIDHandler(Functions{.fire = FID_TOKEN_UNATTACH}) {}

void UnAttachChooseAction::OnFire(KeyIdVector const& held, KeyId key)
{
    for (KeyId const& down : held) {
        if (down.code == PHYS_FP_CHOOSE && HasRealMaster(down.instance)) {
            Post(FunctionalMessage(m_functions.fire, down.instance));
            // The receiving program takes one unattach at a time.
            Os::Thread::Sleep(PauseMs);
        }
    }
    if (HasRealMaster(key.instance))
        Post(FunctionalMessage(m_functions.fire, key.instance));
}

MainPlaybackAction::MainPlaybackAction(FID fid) : FIDHandler(Functions{.fire = fid}) {}

void MainPlaybackAction::OnFire(KeyIdVector const&, KeyId)
{
    Post(FunctionalMessage(m_functions.fire, 0));
}

HeldPlaybackAction::HeldPlaybackAction(FID fid) : FIDHandler(Functions{.fire = fid}) {}

void HeldPlaybackAction::OnFire(KeyIdVector const& held, KeyId)
{
    bool posted = false;
    for (KeyId const& down : held) {
        if (down.instance != NoKeyInstance) {
            Post(FunctionalMessage(m_functions.fire, down.instance));
            posted = true;
        }
    }
    if (!posted)
        Post(FunctionalMessage(m_functions.fire, 0));
}

void WheelButtonHandler::OnPress(KeyIdVector const&, KeyId)
{
    Send(true);
}
void WheelButtonHandler::OnRelease(KeyIdVector const&, KeyId)
{
    Send(false);
}

void WheelButtonHandler::Send(bool pressed) const
{
    Gut::Message message(Gut::MID_WHEEL_BUTTON, m_wheel, 0);
    message.SetData2_24(m_button);
    message.SetData2_8(pressed ? 1 : 0);
    Os::Post(message, Focus_Window);
}

void LogHandler::OnPress(KeyIdVector const& held, KeyId key)
{
    Log(QStringLiteral("OnPress"), held, key);
}
void LogHandler::OnFire(KeyIdVector const& held, KeyId key)
{
    Log(QStringLiteral("OnFire"), held, key);
}
void LogHandler::OnFireDouble(KeyIdVector const& held, KeyId key)
{
    Log(QStringLiteral("OnFireDouble"), held, key);
}
void LogHandler::OnFireRepeat(KeyIdVector const& held, KeyId key)
{
    Log(QStringLiteral("OnFireRepeat"), held, key);
}
void LogHandler::OnRelease(KeyIdVector const& held, KeyId key)
{
    Log(QStringLiteral("OnRelease"), held, key);
}

void LogHandler::Log(QString const& event, KeyIdVector const& held, KeyId key) const
{
    if (!KeyHandlerLogContext().IsEnabled(Os::Log::Debug))
        return;
    QString keys;
    for (KeyId const& down : held)
        keys += QLatin1Char(' ') + KeyMapper::GetPhysName(down.code);
    keys += QLatin1Char(' ') + KeyMapper::GetPhysName(key.code);
    KH_LOG(Os::Log::Debug, event << " " << keys);
}
