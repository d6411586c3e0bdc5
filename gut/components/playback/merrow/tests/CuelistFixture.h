/*
 * Turns a list of CueSpec values into a running PlayBackList and gives tests the means to drive
 * it. Build comes first: it stores and opens the show, points the library's static arrays at it,
 * and only then makes the devices and the playback. Go and Timed just fill in messages, which the
 * test hands to the playback itself. The edit helpers change the stored show under the running
 * playback, and Played steps engine time and local clock together. The static arrays and the raw
 * playback pointer are shared state, so TearDownShow releases them before the show goes.
 */
#pragma once

// A cuelist at run time on a show of three dimmers with a pan, on the
// test's clocks and Boss: cuelist 3 of the cues the test describes, the
// devices of the three fixtures, and frames run by hand.

#include "playback/merrow/playbacklist.h"

#include "playback/merrow/parttimer.h"
#include "playback/merrow/playels/fadeplayel.h"
#include "playback/merrow/tests/PlaybackShowFixture.h"

#include "lightinglayer/lumadex/library/lumadex_user_kind.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_state.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "playback/ferrel/playmessage.h"
#include "testsupport/lumadex/LookElements.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace merrowtest {

inline constexpr unsigned ListId = 3;
inline constexpr unsigned DimmerFunc = 1, PanFunc = 2;
// Engine time at which Build leaves the boss, and the default time of the messages, so a message
// sent right after Build is due at once.
inline constexpr std::uint32_t GoTime = 50000;

// One cue of the list. Ids follow the position, so the first spec is cue 1. A spec with only a
// fixture and a level gives an ordinary cue without fade, pan or mark.
struct CueSpec {
    unsigned fixture;
    unsigned level;
    // Used three times: for the cue's time in, its time out and the timing of its own elements.
    unsigned fade = 0;
    std::uint32_t trigger = 0;
    std::uint32_t wait = 0;
    bool pan = false;
    // Nonzero makes this a link cue to that cue id. Zero can mean no link because cue ids start at
    // 1.
    unsigned linkTo = 0;
    Lumadex::LinkLoopDurationType loop = Lumadex::LinkLoopDurationType_Forever;
    std::uint32_t loopData = 0;
    Lumadex::MarkType mark = Lumadex::MarkType_None;
    std::int32_t markTime = -1;
    // Elements after the cue's own.
    std::vector<Lumadex::Lkel> more = {};
};

// Cuelist 3 lists cues 1 to 4; cue n sets its fixture's intensity (and,
// when asked, pan) fading in and out in its fade.
class CuelistTest : public PlaybackShowTest {
protected:
    // Takes any number of cues. A test may call it again to start over, but moreShow and
    // moreFixtures must be set before the call.
    void Build(std::vector<CueSpec> const& cues, std::uint32_t flags = 0,
               std::function<void(Lumadex::CuelistOptions&)> const& options = {})
    {
        // The old playback and its static references must be gone before `show` is replaced by a
        // new one.
        TearDownShow();
        show = std::make_unique<merrowtest::EngineShow>(
            std::vector<unsigned>{1, Lumadex::CUELIST_ID_SPACE, Lumadex::CUE_ID_SPACE, Lumadex::CueBody::ArrayId,
                                  Lumadex::UserKind::ArrayId});
        show->AddType(40, {{DimmerFunc, {WholeFeature(PercentUnit)}}, {PanFunc, {WholeFeature(DegreesUnit)}}});
        for (unsigned f = 1; f <= 3; ++f)
            show->AddFixture(f, 40);
        if (moreShow)
            moreShow(*show);
        testsupport::CurrentShow& s = show->Show();
        s.Store(Lumadex::CUE_ID_SPACE, Lumadex::CuePlotRefIndex::IndexObject, new Lumadex::CuePlotRefIndex);
        auto* list = new Lumadex::Cuelist;
        list->kindUsageI = 1;
        list->options.flags = flags;
        list->options.releaseTime = 2000;
        // Runs after the flags and the release time are set, so a test can override both.
        if (options)
            options(list->options);
        unsigned id = 0;
        for (CueSpec const& spec : cues) {
            ++id;
            auto* cue = spec.linkTo ? new Lumadex::Cue(Lumadex::CueType_LINK, spec.linkTo) : new Lumadex::Cue;
            cue->number = decimal(static_cast<std::uint16_t>(id), 0);
            cue->cuelistId = ListId;
            cue->trigger.type = Lumadex::TriggerType(spec.trigger);
            cue->trigger.data = Lumadex::TriggerUnion(spec.wait);
            cue->timing.totalTimeIn = Lumadex::Time(spec.fade);
            cue->timing.totalTimeOut = Lumadex::Time(spec.fade);
            cue->linkDuration.type = spec.loop;
            cue->linkDuration.data = Lumadex::LinkLoopDurationUnion(spec.loopData);
            cue->mark.type = spec.mark;
            cue->mark.markTime = Lumadex::MarkTime(spec.markTime);
            // Kept in step with the mark type, so a spec can't give a cue that has a mark but
            // isn't flagged as marked.
            cue->isMarked = spec.mark != Lumadex::MarkType_None;
            s.Store(Lumadex::CUE_ID_SPACE, id, cue);
            // The order in the pack is intensity, then pan if asked for, then the elements of
            // `more`.
            std::vector<Lumadex::Lkel> elements = {Element(spec.fixture, DimmerFunc, spec.level, spec.fade)};
            if (spec.pan)
                elements.push_back(Element(spec.fixture, PanFunc, 0x4000, spec.fade));
            elements.insert(elements.end(), spec.more.begin(), spec.more.end());
            auto* body = new Lumadex::CueBody;
            testsupport::BuildPack(body->look.progPack, elements);
            s.Store(Lumadex::CueBody::ArrayId, id, body);
            list->cues.m_list.push_back(Lumadex::ShowItemId(Lumadex::CUE_ID_SPACE, id));
        }
        s.Store(Lumadex::CUELIST_ID_SPACE, ListId, list);
        show->Open();
        // These references must be set before the playback is made, since it finds its cuelist and
        // cues by id.
        Lumadex::Cue::parray = s.Array(Lumadex::CUE_ID_SPACE);
        Lumadex::CueBody::parray = s.Array(Lumadex::CueBody::ArrayId);
        Lumadex::Cuelist::parray = s.Array(Lumadex::CUELIST_ID_SPACE);
        Lumadex::CueState::Initialise();
        std::vector<unsigned> fixtures = {1, 2, 3};
        fixtures.insert(fixtures.end(), moreFixtures.begin(), moreFixtures.end());
        AddDevices(fixtures);
        // Set before the playback exists, so that it starts at GoTime and Played begins its frames
        // there.
        boss.boss.m_now = GoTime;
        object = merrowtest::Replicated(Lumadex::PlayBackType_List, 7, 2, ListId);
        // `list_` and the base's `playback` are the same object; the first only saves tests a
        // cast.
        list_ = new PlayBackList(object);
        playback = list_;
    }
    // Called here while the members of this class are still alive. It does nothing if the test
    // never called Build.
    ~CuelistTest() override { TearDownShow(); }

    void TearDownShow()
    {
        if (!show)
            return;
        // The engine goes first, while the show and its arrays are still in place for the playback
        // and devices being taken down.
        ClearEngine();
        Lumadex::CueState::Cleanup();
        Lumadex::Cue::parray = Comm::ArrayRef();
        Lumadex::CueBody::parray = Comm::ArrayRef();
        Lumadex::Cuelist::parray = Comm::ArrayRef();
        list_ = nullptr;
        show.reset();
    }

public:
    static Lumadex::Lkel Element(unsigned fixture, unsigned function, unsigned level, unsigned fade)
    {
        Lumadex::Lkel const element = testsupport::ValueElement(fixture, function, 0, level);
        // A fade of 0 returns the plain element without any timing, not one timed at zero.
        return fade ? testsupport::TimedElement(element, fade) : element;
    }

protected:
    // Fills in a go message to `cue`. The caller picks the sequence number.
    GoCue_PlayMessage Go(unsigned cue, std::uint32_t sequence, std::uint32_t flags = 0x22, std::uint32_t at = GoTime)
    {
        GoCue_PlayMessage go(list_->m_guid);
        go.command = 2;
        go.xtime = at;
        go.sequence_number = sequence;
        // Read at the moment of the call, so make the message just before handing it over; one
        // made earlier would name an outdated cue.
        go.prevCueId = list_->m_cueId;
        go.cueId = cue;
        go.flags = flags;
        return go;
    }
    Timed_PlayMessage Timed(std::uint32_t command, std::uint32_t sequence, std::uint32_t fade = 0,
                            std::uint32_t at = GoTime)
    {
        Timed_PlayMessage message(list_->m_guid);
        message.command = command;
        message.xtime = at;
        message.sequence_number = sequence;
        message.fade = fade;
        message.flags = 0;
        return message;
    }

    // The show's object replaced by an edited copy.
    template <class T>
    void Edit(unsigned array, unsigned id, std::function<void(T&)> const& change)
    {
        Replace(array, id, change);
        // As the show's change notice drops the cached tracked states.
        Lumadex::CueState::CleanList(1);
    }
    void EditLook(unsigned cue, std::vector<Lumadex::Lkel> const& elements)
    {
        // The look is replaced by an empty one before the pack is built, so none of the cue's
        // former elements remain.
        Edit<Lumadex::CueBody>(Lumadex::CueBody::ArrayId, cue, [&](Lumadex::CueBody& body) {
            body.look = Lumadex::Look();
            testsupport::BuildPack(body.look.progPack, elements);
        });
    }
    // Moves the cue to the attic zone. The object stays in its array and in the cuelist, so the
    // playback has to skip it by its zone.
    void Delete(unsigned cue)
    {
        Edit<Lumadex::Cue>(Lumadex::CUE_ID_SPACE, cue, [](Lumadex::Cue& read) {
            // The bit must exist before it can be set; the added bits are false, so the cue enters
            // no other zone.
            if (read.zoneset.size() <= Lumadex::ShowItem::AtticZone)
                read.zoneset.resize(Lumadex::ShowItem::AtticZone + 1, false);
            read.zoneset.set(Lumadex::ShowItem::AtticZone);
        });
    }
    // Frames every 20 ms to `t`, the local clock moving with them, and the
    // current cue each time it changed.
    std::vector<unsigned> Played(std::uint32_t t)
    {
        std::vector<unsigned> played;
        unsigned last = list_->m_cueId;
        // `t` itself is not played: from 50000 to 50060 the frames are at 50000, 50020 and 50040.
        for (std::uint32_t now = boss.boss.m_now; now < t; now += 20) {
            Frame(now);
            clocks.local.Advance(20);
            // Compared once after each frame, so of several changes within one frame only the last
            // is seen.
            if (list_->m_cueId != last)
                played.push_back(last = list_->m_cueId);
        }
        return played;
    }
    // The playels this cuelist has on the fixture, front to back, or an empty list if it has no
    // tier there. The pointers still belong to the device, and a later frame may remove them.
    std::vector<Playel*> Playels(unsigned fixture)
    {
        std::vector<Playel*> all;
        PlayDevice::TierIterator const tier = Device(fixture).FindPlayelTier(*list_);
        if (tier != PlayDevice::TierIterator())
            for (Playel* p = tier->m_playels.front(); p; p = p->next())
                all.push_back(p);
        return all;
    }
    // Gives the first timer that matches, or null. It points into the playback's own timers, so
    // don't keep it across a frame.
    PartTimer const* TimerOf(FadeType type, unsigned item)
    {
        for (PartTimer const& timer : list_->m_timers)
            if (timer.m_fadeType == type && timer.m_itemId == item)
                return &timer;
        return nullptr;
    }

    // Types and fixtures of the test's own, made before the show opens;
    // the fixtures get devices.
    std::function<void(merrowtest::EngineShow&)> moreShow;
    std::vector<unsigned> moreFixtures;

    // Null before Build and after TearDownShow; the helpers above use it unchecked.
    PlayBackList* list_ = nullptr;
};

} // namespace merrowtest
