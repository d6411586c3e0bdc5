#include "lightinglayer/lumadex/basics/lumadex_directory.h"
#include "lightinglayer/lumadex/library/lumadex_bare_values.h"
#include "lightinglayer/lumadex/library/lumadex_func_value.h"
#include "lightinglayer/lumadex/misc/lumadex_ids.h"
#include "lightinglayer/lumadex/misc/lumadex_schema_table.h"
#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_cuelist.h"
#include "lightinglayer/lumadex/programming/lumadex_lkel.h"
#include "system/xtti/xtti.h"
#include "testsupport/lumadex/MiniShow.h"
#include "testsupport/lumadex/ShowItems.h"
#include "testsupport/lumadex/ShowServer.h"
#include "testsupport/system/ByteStream.h"
#include "testsupport/system/RecordingLogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace Lumadex;
using Ref = Comm::ObjectRef<Comm::Object>;
using testsupport::MiniShow;

constexpr unsigned int zones = 10;

class CueSchemaTest : public ::testing::Test {
protected:
    template <class T>
    T const* As(unsigned int array, unsigned int id) const
    {
        return m_show.As<T>(array, id);
    }

    // The functions the looks program.
    MiniShow const m_library;
    testsupport::ScopedLogRecorder m_log;
    // The cuelists' start-up files them in the directories.
    testsupport::ShowServer m_show{{Cue::GetSchema(), CueBody::GetSchema(), Cuelist::GetSchema(),
                                    Directory::GetSchema(), Lumadex::MakeShowSchema(zones),
                                    Lumadex::MakeShowSchema(31)}};
};

TEST_F(CueSchemaTest, ANewShowReceivesTheIndexOnce)
{
    ASSERT_TRUE(m_show.Open());
    auto const* index = As<CuePlotRefIndex>(3, 0);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->plotRefs.empty() && index->cueRefs.empty());
    ASSERT_TRUE(Cue::GetSchema()->Initialize(m_show.Server()));
    EXPECT_EQ(As<CuePlotRefIndex>(3, 0), index);
    Comm::object_reference at;
    ASSERT_TRUE(m_show.Array(3)->AddObject(at, Ref(new Cue), throw_off));
    EXPECT_EQ(at.id, 1u);
}

// A value element of an archive of version 6 or older on fixture 5: the
// value sequence with the full id after it.
void Version6Value(qor::ostream& s, std::uint32_t funcId)
{
    s << std::uint16_t{LkelBasicData::VALUE};
    SaveBare(s, FuncId(funcId));
    s << static_cast<unsigned char>(0);
    SaveBare(s, FixId(5));
    s << static_cast<unsigned char>(0) << static_cast<unsigned char>(0);
    s << std::uint32_t{funcId};
    SaveBare(s, FuncValue(funcId, false, 0, 0x8000));
    s << false;
    s << std::uint32_t{5};
}

// A cue body of that archive version on a plain stream, read for the show
// as the body of that cue; up to version 6 its look holds an intensity and
// a colour value without timing, later an empty look.
void ReadBodyFor(Comm::Server& server, unsigned int cue, int version)
{
    testsupport::ByteStream out;
    out.qor::ostream::m_version = version;
    out << false << false;
    xtti::type_reg const& typeId = xtti::TypeReg(144);
    TypeId const type(7);
    typeId.save(out, &type, typeId);
    std::uint32_t const elements = version <= 6 ? 2 : 0;
    out << elements;
    if (elements != 0) {
        Version6Value(out, MiniShow::Intensity);
        Version6Value(out, MiniShow::Cyan);
    }
    // The members after the look, as a body writes them: an empty body
    // without the empty look it starts with.
    auto saved = [version](auto const& object, xtti::type_code code) {
        testsupport::ByteStream stream;
        stream.qor::ostream::m_version = version;
        xtti::type_reg const& objectReg = xtti::TypeReg(code);
        objectReg.save(stream, &object, objectReg);
        return stream.Bytes();
    };
    std::vector<std::uint8_t> const emptyLook = saved(Look(), Look::TypeCode);
    std::vector<std::uint8_t> const emptyBody = saved(CueBody(), CueBody::TypeCode);
    EXPECT_TRUE(std::equal(emptyLook.begin(), emptyLook.end(), emptyBody.begin()));
    std::vector<std::uint8_t> bytes = out.Bytes();
    bytes.insert(bytes.end(), emptyBody.begin() + static_cast<std::ptrdiff_t>(emptyLook.size()), emptyBody.end());

    testsupport::ByteStream in(bytes);
    in.qor::istream::m_version = version;
    auto const* database = static_cast<Comm::Database const*>(&server);
    in.qor::istream::SetContext(0, database);
    in.qor::istream::SetContext(
        1, reinterpret_cast<void*>(static_cast<std::uintptr_t>(_ToArchiveId(database, CUE_ID_SPACE, cue))));
    xtti::type_reg const& reg = xtti::TypeReg(CueBody::TypeCode);
    CueBody back;
    reg.load(in, &back, reg);
    EXPECT_TRUE(in.igood());
    EXPECT_TRUE(in.Rest().empty());
}

TEST_F(CueSchemaTest, BodiesOfOldArchivesFillTheirCuesAndCountThemOnce)
{
    ASSERT_TRUE(m_show.Open());
    ASSERT_TRUE(m_show.Add(2, 1, new testsupport::TestCuelist(decimal(1, 0))));
    struct Stored {
        unsigned int id;
        unsigned int kind;
        unsigned int cuelist;
    };
    // Cue 5 has its kind already; cue 7's cuelist is gone.
    for (Stored const& s :
         {Stored{3, 0, 1}, Stored{4, 0, 1}, Stored{5, Kind::Beam, 1}, Stored{6, 0, 1}, Stored{7, 0, 2}}) {
        auto* cue = new Cue;
        cue->kind = Kind(s.kind);
        cue->cuelistId = CuelistId(s.cuelist);
        cue->timing.totalTimeIn = Time(700);
        ASSERT_TRUE(m_show.Add(3, s.id, cue));
    }
    for (unsigned int id : {3u, 4u, 5u, 7u, 9u})
        ReadBodyFor(m_show.Server(), id, 6);
    ReadBodyFor(m_show.Server(), 6, 7);
    ASSERT_TRUE(CueBody::GetSchema()->postInit(m_show.Server()));

    unsigned int const filled = Kind::Intensity | Kind::Colour;
    struct Expected {
        unsigned int id;
        unsigned int kind;
        unsigned int totalIn;
        std::size_t fades;
    };
    // A look without timing gives one pair of zero times.
    for (Expected const& e : {Expected{3, filled, 0, 1}, Expected{4, filled, 0, 1}, Expected{5, Kind::Beam, 700, 0},
                              Expected{6, 0, 700, 0}, Expected{7, 0, 700, 0}}) {
        SCOPED_TRACE(e.id);
        auto const* cue = As<Cue>(3, e.id);
        ASSERT_TRUE(cue);
        EXPECT_EQ(cue->kind.data, e.kind);
        EXPECT_EQ(cue->timing.totalTimeIn.data, e.totalIn);
        EXPECT_EQ(cue->timing.fadeTimes.size(), e.fades);
    }
    auto counters = [&] {
        auto const* cuelist = As<Cuelist>(2, 1);
        return std::vector<int>{cuelist->kindUsageI, cuelist->kindUsageP, cuelist->kindUsageC, cuelist->kindUsageB,
                                cuelist->kindUsageE};
    };
    EXPECT_EQ(counters(), (std::vector<int>{2, 0, 2, 0, 0}));
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "The body of cue 9 has no cue: its kind and timing are not set"), 1u);
    EXPECT_EQ(m_log->Count(Os::Log::Warning, "Cue 7 has no cuelist 2: its kind and timing are not set"), 1u);

    // A body read again for a cue that has its kind counts nothing more.
    ReadBodyFor(m_show.Server(), 3, 6);
    ASSERT_TRUE(CueBody::GetSchema()->postInit(m_show.Server()));
    EXPECT_EQ(counters(), (std::vector<int>{2, 0, 2, 0, 0}));
}

} // namespace
