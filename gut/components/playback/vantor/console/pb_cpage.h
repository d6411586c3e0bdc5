#pragma once

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "lightinglayer/lumadex/programming/page/lumadex_page.h"
#include "lightinglayer/lumadex/programming/trigger/lumadex_trigger_macro.h"
#include "playback/playback/pb_console.h"
#include "playback/playback/pb_page.h"
#include "system/os/oslog.h"

#include <cstddef>
#include <list>
#include <vector>

namespace pb {

struct Hooks;

// Message 277: replay the page's activity. It carries nothing but its head.
class RestoreActivityMsg : public cloud::Message {
public:
    explicit RestoreActivityMsg(cloud::Cloud* owner = nullptr);

    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p);
};

// The console's own page: on its owner's critical process it draws the
// playback-bar cells on every page and entry change, applies the virtual
// fader preferences, tells the desktop of master changes, follows the
// tracking consoles, sends the page change as MIDI Show Control, and
// captures and replays the page's activity as trigger macros.
class CPage : public Page {
public:
    CPage() = default;
    CPage(cloud::Cloud* owner, unsigned int group) : Page(owner, group) {}
    CPage(CPage const& other) : Page(other) {}
    ~CPage() override = default;

    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;
    void OnPageChange(unsigned int pageId, bool changed, bool propagate) override;
    void OnPageEntryChanged(PageEntry const& entry, int mask) override;
    void OnTimerRefreshPageEntryChangedSignal(HPage const& page, PageEntry const& entry, int mask) override;
    void ReleaseFlashState(cloud::HObject<Playback>& playback) override;
    void SendMscPageChangeCommand() override;

    void OnMasterRefreshSignal(HConsole const& console, cloud::HObject<Playback> const& playback, unsigned int masterId,
                               int mask);
    // Under the page lock, into the show page, which is written back.
    void CaptureActivity() const;
    void CaptureActivity(Lumadex::PageEntry const& entry, std::list<Lumadex::TriggerMacro>& macros) const;
    void RestoreActivity() const;
    std::vector<HPage> TrackingPages() const;
    // At shut-down: every bar's cells empty.
    static void ClearXWingPage();

    // The page's number for a master: its index plus ten a bar.
    static int MasterNumber(unsigned int surfaceCode, unsigned int masterIndex);
    // The page and message entries of the playback state's hook table.
    static void FillHooks(Hooks& table);

private:
    // This console's page, in the console's critical process.
    bool IsOwnCritical() const;
    std::uint32_t ShownPageId() const;
};

using HCPage = cloud::HObject<CPage>;

Os::Log::Context const& CPageLogContext();
// "Manager" under "CPage".
Os::Log::Context const& CPagePostsLogContext();

} // namespace pb
