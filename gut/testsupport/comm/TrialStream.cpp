/*
 * Produces a repeatable stream of commits from a seed, a run number and a start state. Next draws
 * a commit that fits the current state and applies it at once, so each commit depends on those
 * before it. Apply is also what a checker replays, which keeps both views of a run the same.
 */
#include "testsupport/comm/TrialStream.h"

#include <algorithm>
#include <set>
#include <utility>

namespace testsupport::trials {

std::vector<TrialArray> const& TrialArrays()
{
    static std::vector<TrialArray> const arrays{
        {1, L"Cached", Store::DirectoryCached},
        {2, L"Uncached", Store::DirectoryUncached},
        {3, L"Whole", Store::File},
    };
    return arrays;
}

bool TrialCommit::Touches(std::uint32_t array) const
{
    return std::any_of(ops.begin(), ops.end(), [array](Op const& op) { return op.array == array; });
}

bool TrialCommit::SpansArrays() const
{
    // An empty commit is ruled out first, as front() needs an element.
    return !ops.empty() &&
           !std::all_of(ops.begin(), ops.end(), [this](Op const& op) { return op.array == ops.front().array; });
}

void Apply(TrialState& state, std::uint32_t run, TrialCommit const& commit)
{
    for (Op const& op : commit.ops) {
        // Add and update both store the new state under the key; removing an absent key changes
        // nothing.
        ArrayState& array = state[op.array];
        if (op.kind == Op::Remove)
            array.erase(op.key);
        else
            array[op.key] = {op.key, run, commit.step};
    }
}

TrialStream::TrialStream(std::uint64_t seed, std::uint32_t run, TrialState start)
    : m_run(run), m_rng(seed * 0x2545F4914F6CDD1Dull ^ (std::uint64_t(run) << 20 | 1)), m_state(std::move(start))
{}

std::uint64_t TrialStream::Draw()
{
    // xorshift64*: the same numbers on every machine.
    m_rng ^= m_rng >> 12;
    m_rng ^= m_rng << 25;
    m_rng ^= m_rng >> 27;
    return (m_rng * 0x2545F4914F6CDD1Dull) >> 16;
}

TrialCommit TrialStream::Next()
{
    std::vector<TrialArray> const& arrays = TrialArrays();
    // 0 to 54 makes one change, 55 to 79 two to four in one array, and 80 to 99 two to four with
    // arrays drawn anew.
    std::uint64_t const shape = Draw() % 100;
    // Most commits change one object; some several in one array; some span arrays.
    std::size_t const changes = shape < 55 ? 1 : 2 + Draw() % 3;
    bool const spans = shape >= 80;
    std::uint32_t const first = arrays[Draw() % arrays.size()].id;
    // The set sorts the changes and drops repeats, so (2,7), (1,3), (2,7) becomes (1,3), (2,7). A
    // commit may thus end up smaller than drawn, or within one array.
    std::set<std::pair<std::uint32_t, std::uint32_t>> chosen;
    for (std::size_t i = 0; i < changes; ++i) {
        std::uint32_t const array = spans && i > 0 ? arrays[Draw() % arrays.size()].id : first;
        chosen.emplace(array, static_cast<std::uint32_t>(Draw() % KeySpace));
    }
    TrialCommit commit;
    commit.step = ++m_step;
    for (auto const& [array, key] : chosen) {
        bool const present = m_state[array].count(key) != 0;
        // Only a present key costs another draw, so the numbers used depend on the state. Two
        // streams stay in step only if they began on equal states.
        Op::Kind const kind = !present ? Op::Add : Draw() % 10 < 7 ? Op::Update : Op::Remove;
        commit.ops.push_back({array, key, kind});
    }
    Apply(m_state, m_run, commit);
    return commit;
}

std::vector<TrialCommit> RunCommits(std::uint64_t seed, std::uint32_t run, TrialState const& start, unsigned count)
{
    TrialStream stream(seed, run, start);
    std::vector<TrialCommit> commits;
    for (unsigned i = 0; i < count; ++i)
        commits.push_back(stream.Next());
    return commits;
}

std::string Text(ObjectState const& state)
{
    return std::to_string(state.key) + "@" + std::to_string(state.run) + "." + std::to_string(state.step);
}

std::string Text(ArrayState const& state)
{
    std::string text = "{";
    for (auto const& [key, object] : state) {
        if (text.size() > 1)
            text += ' ';
        text += Text(object);
    }
    return text + "}";
}

} // namespace testsupport::trials
