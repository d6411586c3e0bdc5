// The repair of a clean cue plot reference index in a show of 10,000 cues
// whose looks each refer to 3 of 1,000 plots: CheckIndex, which finds
// nothing to do, beside hand-written code doing the same job: fetching the
// same plots, cues and bodies through the same edit session (each tested for
// its class) and looking each indexed plot up among its body's look plots.

#include "lightinglayer/lumadex/programming/lumadex_cue.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_body.h"
#include "lightinglayer/lumadex/programming/lumadex_cue_plot_ref_index.h"
#include "lightinglayer/lumadex/programming/lumadex_plot.h"
#include "lightinglayer/lumadex/programming/lumadex_plot_ref_check.h"
#include "system/comm/database/comm_edit_session.h"
#include "testsupport/lumadex/CurrentShow.h"
#include "testsupport/lumadex/LookElements.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <set>

namespace {

// Compares two ways of verifying an in-memory cue plot index against a show. Each benchmark builds
// its own CheckCueShow, opens one edit session on its database, and then runs every timed pass
// over the index the show object returns. Set-up therefore stays outside the measurement. Both
// report cues as items, so their rates compare directly.
constexpr unsigned int CheckCues = 10000;
constexpr unsigned int CheckPlotsPerCue = 3;
constexpr unsigned int CheckPlots = 1000;

class CheckCueShow {
public:
    CheckCueShow()
    {
        // Two indexes receive the same pairs: this one is stored in the show, while m_index stays
        // owned by the class and is what Index() hands to the benchmarks.
        auto* index = new Lumadex::CuePlotRefIndex;
        m_index = std::make_unique<Lumadex::CuePlotRefIndex>();
        for (unsigned int plot = 1; plot <= CheckPlots; ++plot)
            m_show.Store(Lumadex::Plot::ArrayId, plot, new Lumadex::Plot);
        for (unsigned int cue = 1; cue <= CheckCues; ++cue) {
            m_show.Store(Lumadex::CuePlotRefIndex::ArrayId, cue, new Lumadex::Cue);
            auto* body = new Lumadex::CueBody;
            Lumadex::PackBuilder<Lumadex::Lkel> builder;
            for (unsigned int i = 0; i < CheckPlotsPerCue; ++i) {
                // Cue 1 gets plots 8, 339 and 670. The offsets 0, 331 and 662 differ modulo 1,000,
                // so a cue's plots are distinct, and the leading 1 keeps them within the stored
                // ids 1 to 1,000.
                unsigned int const plot = 1 + (cue * 7 + i * 331) % CheckPlots;
                builder.Append(testsupport::PlotElement(i, 2, plot));
                index->Pair(cue, plot);
                m_index->Pair(cue, plot);
            }
            builder.Finish(body->look.progPack);
            m_show.Store(Lumadex::CueBody::ArrayId, cue, body);
        }
        m_show.Store(Lumadex::CuePlotRefIndex::ArrayId, Lumadex::CuePlotRefIndex::IndexObject, index);
        m_show.Open();
    }

    Comm::Database& Database() const { return m_show.Database(); }
    Lumadex::CuePlotRefIndex& Index() const { return *m_index; }

private:
    // Three arrays are enough for four kinds of object, because cues and the index object share
    // one array.
    testsupport::CurrentShow m_show{
        {Lumadex::CuePlotRefIndex::ArrayId, Lumadex::CueBody::ArrayId, Lumadex::Plot::ArrayId}};
    std::unique_ptr<Lumadex::CuePlotRefIndex> m_index;
};

void CheckIndexGut(benchmark::State& state)
{
    CheckCueShow show;
    // Declared after the show, so the session is destroyed while the database still exists.
    Comm::EditControl session(show.Database());
    for (auto _ : state)
        benchmark::DoNotOptimize(show.Index().CheckIndex(&session));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * CheckCues);
}

void CheckIndexReference(benchmark::State& state)
{
    CheckCueShow show;
    Comm::EditControl session(show.Database());
    Lumadex::CuePlotRefIndex const& index = show.Index();
    for (auto _ : state) {
        // Summing the results gives each look-up a use. If everything is found, a pass adds 1,000
        // plots, 10,000 cues and 30,000 pairs, 41,000 in all.
        unsigned int live = 0;
        for (auto const& entry : index.plotRefs)
            live += Lumadex::IsLiveInSession<Lumadex::Plot>(session, Lumadex::Plot::ArrayId, entry.first.id);
        for (auto const& entry : index.cueRefs) {
            live += Lumadex::IsLiveInSession<Lumadex::Cue>(session, Lumadex::CuePlotRefIndex::ArrayId, entry.first.id);
            auto const body =
                Lumadex::SessionObjectOf<Lumadex::CueBody>(session, Lumadex::CueBody::ArrayId, entry.first.id);
            // A cue without a body has still been counted above; only its plot look-ups are
            // skipped.
            if (!body)
                continue;
            std::set<Lumadex::PlotId> inLook;
            body->look.GetAllPlots(inLook);
            for (Lumadex::PlotId const plot : entry.second)
                live += inLook.count(plot);
        }
        benchmark::DoNotOptimize(live);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * CheckCues);
}

} // namespace

BENCHMARK(CheckIndexGut)->Name("CuePlotRefCheck/gut")->Unit(benchmark::kMillisecond);
BENCHMARK(CheckIndexReference)->Name("CuePlotRefCheck/reference")->Unit(benchmark::kMillisecond);
