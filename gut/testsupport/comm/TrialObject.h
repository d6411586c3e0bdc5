#pragma once

// The stored object of the crash trials: which state of the writer's seeded
// stream it is, and a payload that the stream's seed determines, so that a
// reader of the disk can tell a state the writer made from a torn or mixed
// one without asking the writer.

#include "system/comm/object/comm_object.h"
#include "system/xtti/glue.h"

#include <cstdint>
#include <vector>

namespace testsupport::trials {

inline constexpr xtti::type_code TrialObjectCode = 60480;

// One object state: the key the writer knows the object by in its array,
// the run (one process's life) and the commit of that run that made the
// state, and the payload made from those and the run's seed.
struct ObjectState {
    std::uint32_t key = 0;
    std::uint32_t run = 0;
    std::uint32_t step = 0;

    bool operator==(ObjectState const&) const = default;
};

// The payload of a state: mostly a few words, now and then several
// kilobytes, so that an object file takes many writes.
std::vector<unsigned int> Payload(std::uint64_t seed, std::uint32_t array, ObjectState const& state);

struct TrialObject : Comm::Object {
    TrialObject();
    TrialObject(std::uint64_t seed, std::uint32_t array, ObjectState const& state);
    xtti::type_code GetTypeCode_private() const override { return TrialObjectCode; }

    ObjectState State() const { return {key, run, step}; }
    // Whether the payload is the one its state and the seed make.
    bool IsWhole(std::uint64_t seed, std::uint32_t array) const;

    unsigned int key = 0;
    unsigned int run = 0;
    unsigned int step = 0;
    std::vector<unsigned int> payload;

    static xtti::member_map const member_list;
};

} // namespace testsupport::trials

XTTI_DECLARE(testsupport::trials::TrialObject);
