#pragma once

#include "playback/merrow/playels/ltpfadeplayel.h"

#include "playback/merrow/slot_utils.h"

namespace Lumadex {
class ParamFeature;
}

// A fade of a wheel: the slot parameter and the offset parameter after it,
// faded as one position in stretched offset space, so that a fade from slot
// 2 to slot 5 turns the wheel through 3 and 4. Its start and end values are
// positions; the slot parameter shows the slot the fade starts from and its
// direction, the offset parameter the position, which the totals turn back
// into a slot and an offset.
class SlotFadePlayel : public LtpFadePlayel {
public:
    // The slot unit.
    static constexpr std::uint16_t SlotUnitId = 13;

    // Without an element (null) the playel has no slot and removes itself
    // at its first refresh.
    void Init(PlayDevice& device, unsigned paramIdx, unsigned short funcId, PartTimer* timer,
              Lumadex::Lkel const* element, bool backwards, unsigned ms, unsigned cueId, bool fixedTime);
    void SetupSlotMetrics();
    void SetupStartVal(PlayParam& slotParam, PlayDevice& device);
    // The offset element of the same cue.
    void InitOffset(Lumadex::Lkel const& element);
    void CalculateCurrentValues(PlayParam& param, ParamState& state, PlayBack& back, unsigned short& slot,
                                unsigned& pos);

    void Refresh(PlayBack& playback, PlayDevice& device) override;
    void DoUnusedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device) override;
    void DoAlreadyUsedRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device) override;
    void DoReleasingRefresh(PlayParam& param, ParamState& state, PlayBack& back, PlayDevice& device) override;
    void Update(Lumadex::Lkel const& element, PartTimer* timer, unsigned timeMs, PlayDevice& device) override;
    unsigned Modify(unsigned, unsigned b, unsigned, Playel*, PlayParam&, ParamState&, PlayBack*) override { return b; }
    bool IsSlotFade() const override { return true; }

    bool HasSlot() const { return m_endSlotIdx != wheel::NoSlot; }

    std::uint16_t m_endSlotIdx = wheel::NoSlot;
    std::uint16_t m_stretchedEndOffsetVal = wheel::Centre;
    std::uint16_t m_startSlotIdx = 0;
    std::uint16_t m_fadeSlots = 0;
    bool m_increasing = false;
    Lumadex::ParamFeature const* m_slotFeature = nullptr;

private:
    // The slot of a value of the slot feature; NoSlot for none.
    std::uint16_t SlotOf(unsigned value) const;
    // The delay and fade of the element's In timing for a changed target.
    void RetimeForUpdate(Lumadex::Lkel const& element, PartTimer* timer);
};

// "SlotFadePlayel" below the playback libraries' root.
Os::Log::Context const& SlotFadePlayelLogContext();
