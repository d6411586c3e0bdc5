#pragma once

#include "gearbox/model/fixture.h"

namespace GearBox {

// A Kestrine media server, polled over HTTP: group and type code 259.
class KestrineFixture : public Fixture {
public:
    static constexpr std::uint32_t CloudGroupId = 259;
    static constexpr std::uint16_t TypeId = 259;

    KestrineFixture(cloud::Cloud* cloud, unsigned int groupId);
    // In group 259 of the model's store, but replicated with type code 257:
    // the other nodes hold it as a plain Fixture in that group.
    explicit KestrineFixture(qor::gstring const& name);
    KestrineFixture(KestrineFixture const&) = default;
    ~KestrineFixture() override;

    bool HandleMessage(cloud::HMessage<cloud::Message> const& message) override;

    static void Initialize();
    static void Uninitialize();
    static FixtureList EnumerateFixtures();
    static TreeNodeList Enumerate();

private:
    static inline cloud::HGroup parray;
};

} // namespace GearBox
