#pragma once

#include "system/qorlib/chain.h"

#include <cstdint>

struct ParamState;
class PartTimer;
class PlayBack;
class PlayDevice;
class PlayParam;

namespace Lumadex {
class Lkel;
}

// A play element: what one playback does to one parameter of one fixture
// (a fade, an effect, a hold), linked into the playback's tier of the
// device. The device refreshes the tiers in order, newest playel first,
// and the playels write their claims into the parameters.
class Playel : public qor::chain<Playel>::node {
public:
    // m_flags
    static constexpr std::uint16_t FlagStarted = 0x0001;
    static constexpr std::uint16_t FlagInUse = 0x0002;
    static constexpr std::uint16_t FlagReleasing = 0x0004;
    static constexpr std::uint16_t FlagUpdated = 0x0010;
    static constexpr std::uint16_t FlagWrapXFade = 0x0020;
    static constexpr std::uint16_t FlagMarkTimer = 0x0100;
    static constexpr std::uint8_t NoParam = 255;
    static constexpr std::uint16_t NoFunction = 0xFFFF;

    Playel() = default;
    Playel(Playel const&) = delete;
    Playel& operator=(Playel const&) = delete;

    virtual ~Playel() = default;
    virtual void Refresh(PlayBack& playback, PlayDevice& device) = 0;
    virtual void ResolveCompound(PlayBack& playback, PlayDevice& device) = 0;
    virtual bool IsModifiable() { return true; }
    // The level the parameter shows instead of `b`.
    virtual unsigned Modify(unsigned a, unsigned b, unsigned unitId, Playel* asker, PlayParam& param, ParamState& state,
                            PlayBack* back) = 0;
    // Gives back what the playel holds, leaves its chain and deletes it.
    virtual void Remove() = 0;
    virtual bool CheckDoScan() const = 0;
    virtual void Scan(Playel* other) = 0;
    // The next playel of the chain, taken before the playel may go.
    virtual Playel* Release(PartTimer* timer, unsigned fadeMs, unsigned delayMs) = 0;
    virtual bool Complete() = 0;
    virtual void Update(Lumadex::Lkel const&, PartTimer*, unsigned, PlayDevice&) {}
    virtual bool IsAssert() const { return false; }
    virtual bool IsLtpFade() const { return false; }
    virtual bool IsHtpFade() const { return false; }
    virtual bool IsAbstractFade() const { return false; }
    virtual bool IsSlotFade() const { return false; }
    virtual bool IsEffect() const { return false; }
    virtual bool IsActive() const { return false; }
    virtual unsigned GetLayerId() const { return 0; }
    virtual unsigned GetCueId() const { return 0xFFFFFFFF; }

    bool Has(std::uint16_t flags) const { return (m_flags & flags) != 0; }
    // Written only when they change: a steady frame then leaves the playel's
    // memory clean, which spares the frame writing it back.
    void SetFlags(std::uint16_t flags)
    {
        if ((m_flags & flags) != flags)
            m_flags |= flags;
    }
    void ClearFlags(std::uint16_t flags)
    {
        if (m_flags & flags)
            m_flags &= static_cast<std::uint16_t>(~flags);
    }

    std::uint16_t m_flags = 0;
    std::uint8_t m_paramIdx = NoParam;
    // Whether ResolveCompound does anything: the frame calls it only then.
    bool m_compound = false;
    std::uint16_t m_funcId = NoFunction;
    PartTimer* m_timer = nullptr;
    std::uint32_t m_delay = 0;
    std::uint32_t m_fadeTime = 0;
};

// The playels of one playback on one device, newest first.
using PlayelChain = qor::chain<Playel>;
