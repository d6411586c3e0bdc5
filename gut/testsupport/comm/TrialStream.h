#pragma once

// The crash trials' writer, as a seeded model: the arrays it writes, the
// states of their objects, and the stream of commits that one run of the
// writer makes from the states it starts on. The writer and the checker of
// the disk draw the same stream from the same seed and starting states, so
// the checker knows every state the writer may have made.

#include "testsupport/comm/TrialObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport::trials {

// How an array is kept on the server's disk.
enum class Store {
    // One object file per object; every object loaded at the start.
    DirectoryCached,
    // One object file per object, read when first asked for.
    DirectoryUncached,
    // The whole array in one file, rewritten at each commit.
    File,
};

struct TrialArray {
    std::uint32_t id;
    wchar_t const* name;
    Store store;
};

// The arrays of every trial, ascending by id.
std::vector<TrialArray> const& TrialArrays();

// Per array, the objects by key.
using ArrayState = std::map<std::uint32_t, ObjectState>;
using TrialState = std::map<std::uint32_t, ArrayState>;

struct Op {
    enum Kind {
        Add,
        Update,
        Remove
    };
    std::uint32_t array;
    std::uint32_t key;
    Kind kind;
};

// One commit of a run: its step (1 for the first) and its changes, at most
// one per object, ascending by array and key.
struct TrialCommit {
    std::uint32_t step = 0;
    std::vector<Op> ops;

    bool Touches(std::uint32_t array) const;
    // Whether it changes more than one array.
    bool SpansArrays() const;
};

// Applies the commit of run `run` to the state.
void Apply(TrialState& state, std::uint32_t run, TrialCommit const& commit);

// The commits of one run: single changes, several in one array, and changes
// across arrays; adds of absent keys, updates and removals of present ones.
class TrialStream {
public:
    // Keys per array: few enough that the stream keeps coming back to them.
    static constexpr std::uint32_t KeySpace = 24;

    TrialStream(std::uint64_t seed, std::uint32_t run, TrialState start);

    // The next commit, which the stream's state then holds.
    TrialCommit Next();
    TrialState const& State() const { return m_state; }

private:
    std::uint64_t Draw();

    std::uint32_t m_run;
    std::uint64_t m_rng;
    std::uint32_t m_step = 0;
    TrialState m_state;
};

// The first `count` commits of a run.
std::vector<TrialCommit> RunCommits(std::uint64_t seed, std::uint32_t run, TrialState const& start, unsigned count);

std::string Text(ObjectState const& state);
std::string Text(ArrayState const& state);

} // namespace testsupport::trials
