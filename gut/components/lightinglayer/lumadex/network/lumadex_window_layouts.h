#pragma once

#include "lightinglayer/lumadex/misc/lumadex_window_factory.h"
#include "lightinglayer/lumadex/network/lumadex_preference_enums.h"
#include "system/qorlib/ptr.h"
#include "system/qorlib/static_vector.h"
#include "system/xtti/glue.h"

namespace Lumadex {

// One window factory or none.
using WindowFactorySlot = qor::ptr<WindowFactory>;

// A stored layout: up to N slots of window factories. Copies hold clones of
// the factories, so that no two layouts share one.
template <unsigned N>
class WindowSlots : public qor::static_vector<WindowFactorySlot, N> {
    using Base = qor::static_vector<WindowFactorySlot, N>;

public:
    WindowSlots() = default;
    WindowSlots(WindowSlots const& other) : Base() { CloneFrom(other, other.size()); }
    WindowSlots& operator=(WindowSlots const& other)
    {
        if (this != &other) {
            this->clear();
            CloneFrom(other, other.size());
        }
        return *this;
    }

    // Every slot, each holding a clone of the other's factory where it
    // holds one.
    void AssignFull(WindowSlots const& other)
    {
        this->clear();
        CloneFrom(other, N);
    }
    // Empty slots added up to the capacity; false where it was full.
    bool GrowToCapacity()
    {
        if (this->size() == N)
            return false;
        this->resize(N);
        return true;
    }

private:
    void CloneFrom(WindowSlots const& other, unsigned length)
    {
        this->resize(length);
        for (unsigned i = 0; i < length && i < other.size(); ++i)
            if (other[i])
                (*this)[i].reset(other[i]->Clone());
    }
};

inline constexpr unsigned int N_WINDOWS = 51;
// One playback bar per surface a wing can report.
inline constexpr unsigned int MAX_NUM_SURFACES = 255;

// The windows, by window number.
class StaticWindowData : public WindowSlots<N_WINDOWS> {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 816; }
};

// The toolbars, by ToolbarId.
class StaticToolbarData : public WindowSlots<NUM_TOOLBARIDS> {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 950; }
};

// The playback bars, by surface.
class StaticPlaybackBarData : public WindowSlots<MAX_NUM_SURFACES> {
public:
    static xtti::member_map const member_list;

    unsigned GetTypeCode_private() const { return 959; }
};

} // namespace Lumadex

using Lumadex_WindowSlots = Lumadex::WindowSlots<Lumadex::N_WINDOWS>;
using Lumadex_ToolbarSlots = Lumadex::WindowSlots<Lumadex::NUM_TOOLBARIDS>;
using Lumadex_PlaybackBarSlots = Lumadex::WindowSlots<Lumadex::MAX_NUM_SURFACES>;

XTTI_DECLARE(Lumadex::WindowFactorySlot);
XTTI_DECLARE(Lumadex_WindowSlots);
XTTI_DECLARE(Lumadex::StaticWindowData);
XTTI_DECLARE(Lumadex_ToolbarSlots);
XTTI_DECLARE(Lumadex::StaticToolbarData);
XTTI_DECLARE(Lumadex_PlaybackBarSlots);
XTTI_DECLARE(Lumadex::StaticPlaybackBarData);
