// The console's control actions: a clone is the same kind with every field,
// and is freed through the base.

#include "playback/vantor/playbacks/pb_console_control_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

// Makes one object of each control data kind, clones it and compares the copy with the values the
// original was built from. Typed comes first in each block: it checks the clone's exact type, and
// only then are the fields read through the pointer it returns. The clones stay owned by
// unique_ptrs to the base class, so the typed pointers are only borrowed.
cloud::Guid const Forwarder{Gut::DeviceId({0x02, 0, 0, 0, 0, 0x11}), 77};

// The clone of exactly the class, else null; the test frees it through the base.
template <class T>
T const* Typed(std::unique_ptr<pb::ControlData> const& clone)
{
    // Dereferencing a null clone for typeid would throw, so null is answered first.
    if (!clone)
        return nullptr;
    pb::ControlData const& held = *clone;
    // A dynamic_cast would also accept a class derived from T; comparing typeid lets only T itself
    // through.
    return typeid(held) == typeid(T) ? static_cast<T const*>(clone.get()) : nullptr;
}

TEST(ConsoleControlDataTest, EachKindClonesAsItselfWithEveryField)
{
    pb::ButtonControlData button(Lumadex::PlayBackControl_MAIN_GO, 5, 0x1003, 9);
    // The target is no constructor argument, so a clone rebuilt from those arguments alone would
    // lose it.
    button.target = Forwarder;
    std::unique_ptr<pb::ControlData> const bClone(button.Clone());
    pb::ButtonControlData const* b = Typed<pb::ButtonControlData>(bClone);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->control, Lumadex::PlayBackControl_MAIN_GO);
    EXPECT_EQ(b->target, Forwarder);
    EXPECT_EQ(b->value, 5);
    EXPECT_EQ(b->m_masterId, 0x1003u);
    EXPECT_EQ(b->m_time, 9u);

    // Only value and master are given: value 0 goes with CLICK_UP, and the time left out must
    // still read NoTime in the clone.
    pb::FlashControlData const flash(0, 0x1002);
    std::unique_ptr<pb::ControlData> const fClone(flash.Clone());
    pb::FlashControlData const* f = Typed<pb::FlashControlData>(fClone);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->control, Lumadex::PlayBackControl_CLICK_UP);
    EXPECT_EQ(f->value, 0);
    EXPECT_EQ(f->m_masterId, 0x1002u);
    EXPECT_EQ(f->m_time, pb::ButtonControlData::NoTime);
    EXPECT_FALSE(f->target.IsValid());

    pb::ReleaseButtonControlData const release(2, -1, 0x2004, 3);
    std::unique_ptr<pb::ControlData> const rClone(release.Clone());
    pb::ReleaseButtonControlData const* r = Typed<pb::ReleaseButtonControlData>(rClone);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->control, Lumadex::PlayBackControl_RELEASE);
    EXPECT_EQ(r->m_flags, 2u);
    EXPECT_EQ(r->value, -1);
    EXPECT_EQ(r->m_masterId, 0x2004u);
    EXPECT_EQ(r->m_time, 3u);

    // Master and value are not passed, so the clone must carry their unset forms, NoMaster and -1.
    pb::GotoButtonControlData const jump(1500, 42);
    std::unique_ptr<pb::ControlData> const gClone(jump.Clone());
    pb::GotoButtonControlData const* g = Typed<pb::GotoButtonControlData>(gClone);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->control, Lumadex::PlayBackControl_GOTO);
    EXPECT_EQ(g->m_fadeTime, 1500);
    EXPECT_EQ(g->m_cue, 42u);
    EXPECT_EQ(g->m_masterId, pb::ButtonControlData::NoMaster);
    EXPECT_EQ(g->value, -1);

    // The two flags get opposite values so that a swap shows, and the last tap lies near the top
    // of the 32-bit range, hence the unsigned compare below.
    pb::TapSyncButtonControlData const tap(true, false, 0x33, Os::TimeMs(0xFFFFFFF7), 0x1005);
    std::unique_ptr<pb::ControlData> const tClone(tap.Clone());
    pb::TapSyncButtonControlData const* t = Typed<pb::TapSyncButtonControlData>(tClone);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->control, Lumadex::PlayBackControl_MAX);
    EXPECT_TRUE(t->m_armed);
    EXPECT_FALSE(t->m_first);
    EXPECT_EQ(t->m_learnedTime, 0x33u);
    EXPECT_EQ(static_cast<std::uint32_t>(t->m_lastTap), 0xFFFFFFF7u);
    EXPECT_EQ(t->m_masterId, 0x1005u);
    EXPECT_EQ(t->m_time, pb::ButtonControlData::NoTime);

    pb::DeltaControlData const delta(Lumadex::PlayBackControl_WHEEL2, -12);
    std::unique_ptr<pb::ControlData> const dClone(delta.Clone());
    pb::DeltaControlData const* d = Typed<pb::DeltaControlData>(dClone);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->control, Lumadex::PlayBackControl_WHEEL2);
    EXPECT_EQ(d->m_delta, -12);

    // 0x18000 needs more than 16 bits; cut to 16 it would come back as 0x8000.
    pb::ModalDeltaControlData const thruster(Lumadex::PlayBackControl_THRUSTER, 7, 2, 0x18000);
    std::unique_ptr<pb::ControlData> const mClone(thruster.Clone());
    pb::ModalDeltaControlData const* m = Typed<pb::ModalDeltaControlData>(mClone);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->control, Lumadex::PlayBackControl_THRUSTER);
    EXPECT_EQ(m->m_delta, 7);
    EXPECT_EQ(m->m_mode, 2u);
    EXPECT_EQ(m->m_sensitivity, 0x18000);
}

} // namespace
