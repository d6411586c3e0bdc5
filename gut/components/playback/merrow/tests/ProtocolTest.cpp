// The protocol factory makes a protocol by the record's kind through the
// maker its layer filled, and a device patches each record through the
// first protocol of its kind.

#include "playback/merrow/protocol.h"

#include "playback/merrow/device.h"
#include "playback/merrow/tests/EngineFixture.h"

#include "lightinglayer/lumadex/library/lumadex_drivers.h"
#include "lightinglayer/lumadex/library/lumadex_patch_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the recording protocols saw, in order.
std::vector<std::string> g_calls;

// The type code is a template argument, so each code gets a Make of its own that can be set as a
// maker with no further data. Every call goes to g_calls with its code, which gives one ordered
// list a test can compare whole.
template <xtti::type_code Code>
class RecordingProtocol : public Protocol {
public:
    bool MatchesPatchRecType(Lumadex::PatchRecord const& record) const override
    {
        return record.GetTypeCode_private() == Code;
    }
    void Refresh(std::vector<PlayParam>&) override { g_calls.push_back("refresh " + std::to_string(Code)); }
    void Patch(Lumadex::PatchRecord const&, std::uint32_t fixture) override
    {
        g_calls.push_back("patch " + std::to_string(Code) + " of " + std::to_string(fixture));
    }
    void Unpatch(Lumadex::PatchRecord const&, std::uint32_t fixture) override
    {
        g_calls.push_back("unpatch " + std::to_string(Code) + " of " + std::to_string(fixture));
    }

    static Protocol* Make(Lumadex::PatchRecord const&, Lumadex::Drivers const&) { return new RecordingProtocol; }
};

// The makers are static and outlive a test, so the constructor notes the maker of each kind and
// the destructor puts it back; a test may overwrite any of them without changing what later tests
// find. g_calls is global too and is emptied before each test.
class ProtocolFactoryTest : public ::testing::Test {
protected:
    ProtocolFactoryTest()
    {
        g_calls.clear();
        for (int kind = 0; kind < pb::ProtocolFactory::KindCount; ++kind)
            loaded[kind] = pb::ProtocolFactory::GetMaker(pb::ProtocolFactory::RecordKind(kind));
    }
    // The makers the output layers filled come back.
    ~ProtocolFactoryTest() override
    {
        for (int kind = 0; kind < pb::ProtocolFactory::KindCount; ++kind)
            pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::RecordKind(kind), loaded[kind]);
    }

    // Indexed by the RecordKind value, so the kinds have to run from 0 to KindCount - 1 without a
    // gap.
    pb::ProtocolFactory::Maker loaded[pb::ProtocolFactory::KindCount] = {};

    Lumadex::Drivers drivers;
};

TEST_F(ProtocolFactoryTest, TheRecordsKindChoosesTheMaker)
{
    Lumadex::DMXRecord dmx;
    Lumadex::PixelSourceRecord pixels;
    Lumadex::VideoRecord video;
    Lumadex::CitpRecord citp;
    pb::ProtocolFactory const factory;
    // Cleared first, since an output layer linked into the test may already have filled it.
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::DmxKind, nullptr);
    EXPECT_EQ(factory.createProtocol(dmx, drivers), nullptr) << "no layer filled the maker";
    // Each code has to be the type code of the record tested for that kind: if the factory took
    // another kind's maker, the protocol's code would differ from the record's and the
    // MatchesPatchRecType check below would fail.
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::DmxKind, &RecordingProtocol<257>::Make);
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::PixelSourceKind, &RecordingProtocol<1502>::Make);
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::VideoKind, &RecordingProtocol<1574>::Make);
    struct Case {
        Lumadex::PatchRecord const* record;
        bool made;
    };
    for (Case const c : {Case{&dmx, true}, Case{&pixels, true}, Case{&video, true}, Case{&citp, false}}) {
        SCOPED_TRACE(c.record->GetTypeCode_private());
        std::unique_ptr<Protocol> const protocol(factory.createProtocol(*c.record, drivers));
        ASSERT_EQ(protocol != nullptr, c.made);
        if (protocol) {
            EXPECT_TRUE(protocol->MatchesPatchRecType(*c.record));
        }
    }
}

TEST_F(ProtocolFactoryTest, ADeviceReusesTheProtocolOfTheKindAndUnpatchesEveryCopy)
{
    merrowtest::EngineClocks clocks;
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::DmxKind, &RecordingProtocol<257>::Make);
    PlayDevice device(7);
    Lumadex::DMXRecord first(Lumadex::OBId(), 0, 10);
    Lumadex::DMXRecord second(Lumadex::OBId(), 1, 20);
    device.DoProtocolPatch(first, drivers);
    device.DoProtocolPatch(second, drivers);
    EXPECT_EQ(device.m_protocols.size(), 1u);
    // The copies are added by hand because Unpatch works from this list: two copies give the two
    // unpatch lines expected below, both through the one shared protocol.
    device.m_patchCopies.push_back(first.Clone());
    device.m_patchCopies.push_back(second.Clone());
    device.Unpatch();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"patch 257 of 7", "patch 257 of 7", "unpatch 257 of 7", "unpatch 257 of 7"}));
    EXPECT_TRUE(device.m_protocols.empty());
    EXPECT_TRUE(device.m_patchCopies.empty());
}

TEST_F(ProtocolFactoryTest, OnlyAFrameWhoseTotalsChangedRefreshesTheProtocols)
{
    merrowtest::EngineClocks clocks;
    pb::ProtocolFactory::SetMaker(pb::ProtocolFactory::DmxKind, &RecordingProtocol<257>::Make);
    PlayDevice device(7);
    Lumadex::DMXRecord record(Lumadex::OBId(), 0, 10);
    device.DoProtocolPatch(record, drivers);
    g_calls.clear();
    device.m_params.resize(1);
    // A bare array that carries no length, so it has to be sized by hand to match m_params: one
    // state for one parameter.
    device.m_states = std::make_unique<ParamState[]>(1);
    // Nothing else is set on the parameter, so this flag is what makes the first Refresh reach the
    // protocol.
    device.m_params[0].m_statusFlags = PlayParam::StatusFresh;
    device.Refresh();
    device.Refresh();
    EXPECT_EQ(g_calls, std::vector<std::string>{"refresh 257"}) << "the fresh parameter's first frame only";
}

} // namespace
