#pragma once

#include "playback/playback/pb_master_id.h"

#include "cloud/cloud_handles.h"
#include "cloud/cloud_object.h"
#include "system/ids/gutdeviceid.h"

#include <cstdint>
#include <vector>

namespace qor {
template <class T>
class text_base;
}

namespace pb {

class Playback;

// A fader surface of a console: its own panel (number 1), a wing (2 to 14)
// or its virtual surface (15), shared by every node. So far the identity a
// console attaches: the owner's device id, the number and the flags; its
// masters are not there yet, so it maps no playback.
class Surface : public cloud::Object, public Os::LockBase {
public:
    static constexpr std::uint8_t ConsoleNumber = 1;
    static constexpr std::uint8_t VirtualNumber = 15;

    // Group 259, set by the library's start.
    static cloud::HGroup parray;

    // The factory's: joins the group, state left to Read.
    Surface(cloud::Cloud* owner, unsigned int group, std::uint16_t type = 257);
    // A new surface of this node in the playback cloud.
    Surface(int surfaceNumber, int masterCount, bool noVirtualFaderMoves, bool motorized, bool hasGrandMaster,
            std::uint16_t type);

    // Least form: device id, number, master count, then the four flags.
    void Read(qor::istream& stream) override;
    void Write(qor::ostream& stream) const override;

    // The console lock of the process, as every console takes it.
    void Lock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    void Unlock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;
    bool TryLock() const override GUT_NO_THREAD_SAFETY_ANALYSIS;

    int SurfaceNumber() const;
    int NumMasters() const;
    bool HasGrandMaster() const;
    Gut::DeviceId DeviceId() const;
    // Masters are not mapped yet: empty for every index.
    cloud::HObject<pb::Playback> Playback(int index) const;
    // The ids of the masters the playback sits on: none yet.
    std::vector<MasterId> MasterIds(cloud::HObject<pb::Playback> const& playback) const;

protected:
    Gut::DeviceId m_deviceId;
    std::uint8_t m_surfaceNumber = 0;
    std::uint8_t m_masterCount = 0;
    bool m_gmDown = false;
    bool m_noVirtualFaderMoves = false;
    bool m_motorized = false;
    bool m_hasGrandMaster = false;
};

// The virtual surface of a console: number 15, no masters yet.
class VSurface : public Surface {
public:
    VSurface(cloud::Cloud* owner, unsigned int group);
    VSurface();

    // Gives the playback a master here when `add`; the index, or -1. Masters
    // are not there yet: always -1.
    int FindMaster(cloud::HObject<pb::Playback> const& playback, bool add);
};

using HSurface = cloud::HObject<Surface>;
using HVSurface = cloud::HObject<VSurface>;

// "Console", "Virtual" or "Wing", then " surface, index " and the number.
qor::text_base<char>& operator<<(qor::text_base<char>& text, Surface const& surface);

} // namespace pb
