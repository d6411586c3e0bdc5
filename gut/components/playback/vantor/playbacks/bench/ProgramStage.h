#pragma once

// The stages of this program's benchmarks. Each file's rows run on a rig of
// their own (a console in a playback cloud, a show, hooks, some a veth LAN),
// and a process holds one playback cloud at a time: the stage of the rows
// being run is made on first use, after the one before it has ended.

#include "zubnet/framework/zubnet.h"

#include <cstdlib>
#include <memory>

namespace playbacks_bench {

class ProgramStage {
public:
    virtual ~ProgramStage() = default;
};

namespace details {

// Never destroyed itself: the stage in it ends through EndStage.
inline std::unique_ptr<ProgramStage>& StageSlot()
{
    static auto* const slot = new std::unique_ptr<ProgramStage>;
    return *slot;
}

inline void EndStage()
{
    StageSlot().reset();
}

} // namespace details

// The stage of type `Stage`; rows of one file run together, so each is made
// once in a whole run.
template <typename Stage>
Stage& CurrentStage()
{
    std::unique_ptr<ProgramStage>& slot = details::StageSlot();
    if (auto* const current = dynamic_cast<Stage*>(slot.get()))
        return *current;
    slot.reset();
    slot = std::make_unique<Stage>();
    // At exit the stage ends before what its making built first, such as
    // the feedback collector its cloud unlinks from: registered after each
    // making, since a later stage may build statics of its own.
    std::atexit(&details::EndStage);
    return static_cast<Stage&>(*slot);
}

// The LAN framework's preferred adapter for the object's life, the one
// before it afterwards: a later stage's namespace has no such interface.
class PreferredAdapter {
public:
    PreferredAdapter() : m_saved(ZubNet::Get()->GetAdapter().GetPreferredAdapter()) {}
    ~PreferredAdapter() { ZubNet::Get()->GetAdapter().SetPreferredAdapter(m_saved); }
    PreferredAdapter(PreferredAdapter const&) = delete;
    PreferredAdapter& operator=(PreferredAdapter const&) = delete;

    void Use(wchar_t const* name)
    {
        Os::NetworkAdapter::Config lan;
        lan.name = name;
        ZubNet::Get()->GetAdapter().SetPreferredAdapter(Os::NetworkAdapter(lan));
    }

private:
    Os::NetworkAdapter const m_saved;
};

} // namespace playbacks_bench
